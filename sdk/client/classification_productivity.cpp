/*
 * Turns the calls of the productivity handle into [command][table] messages and the processor's
 * replies into events. A request reports only whether it was handed to the session channel; its
 * answer arrives later in OnDataReceived, which verifies the table, copies it into a plain record
 * and fires a delegate typed on the implementation. The handle's event getters ask for a forwarder
 * from that delegate to the public one. Both layers share the implementation object, which the
 * handle reaches through a checked accessor for its operations and events.
 */
#include "client/classification_productivity.h"

#include "client/classification_productivity_private.h"
#include "client/classification_wire.h"
#include "productivity_generated.h"

namespace kestrel::client {

namespace {

namespace productivity_wire = transport::productivity;

// Commands and replies draw on one number range without overlapping: 0, 3, 5 and 7 go out, 1, 2, 4
// and 6 come back. A new message needs a number that neither enum uses.
enum ProductivityCommand : std::int32_t {
  kProductivityInitialize = 0,
  kProductivityRequestIndexesState = 3,
  kProductivityStartBaseline = 5,
  kProductivityResetFatigue = 7
};
enum ProductivityReply : std::int32_t {
  kProductivityInitialized = 1,
  kProductivityUserState = 2,
  kProductivityIndexesState = 4,
  kProductivityBaselines = 6
};

// Seconds since 1970 as the processor sends them, times 10 000 000, truncated.
utils::TimePoint FromSeconds(double seconds) {
  // For example 1.5 seconds become 15 000 000 ticks. A present-day time of about 1.7e9 seconds
  // gives about 1.7e16 ticks, which is above 2^53, so the product is exact only to 2 ticks and the
  // last digit carries no meaning.
  return utils::FromTicks(static_cast<std::int64_t>(seconds * static_cast<double>(utils::kTicksPerSecond)));
}

// The false of SendData covers an inactive session, a channel that cannot take the message now and
// a send that raised; the caller gets the same failedToSendData for each. Success says nothing
// about what the processor did with the request.
ClassificationProductivityPrivate::CallResult ResultOf(bool sent) {
  return sent ? ClassificationProductivityPrivate::CallResult::success
              : ClassificationProductivityPrivate::CallResult::failedToSendData;
}

}  // namespace

// ---- ClassificationProductivityPrivate ---------------------------------------------

ClassificationProductivityPrivate::ClassificationProductivityPrivate(SessionPrivate& session,
                                                                     ClassificationProductivity* handle)
    : ClassificationPrivate(session, handle) {}

// The members go in reverse order: the implementation events, then the public
// ones, each group from BaselineCalibrated back to Initialized; nothing is sent.
ClassificationProductivityPrivate::~ClassificationProductivityPrivate() = default;

// The address is copied into the builder as a C string, so it ends at its first zero character.
ClassificationProductivityPrivate::CallResult ClassificationProductivityPrivate::Initialize(
    const std::string& platformAddress) {
  // Set before the send and kept when the send fails, so Requested means asked for, not delivered.
  // A repeated call takes an initialised object back to Requested until the next reply 1.
  state_ = State::Requested;
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(productivity_wire::CreateInitializeRequestDataDirect(builder, platformAddress.c_str()));
  return ResultOf(SendCommand(*this, kProductivityInitialize, builder));
}

// The answer is reply 4, which may come in a later Update; nothing here ties a reply to the
// request that caused it.
ClassificationProductivityPrivate::CallResult ClassificationProductivityPrivate::RequestIndexesState() {
  return ResultOf(SendEmptyCommand(*this, kProductivityRequestIndexesState));
}

// The baselines come back as reply 6.
ClassificationProductivityPrivate::CallResult ClassificationProductivityPrivate::StartBaselineCalibration() {
  return ResultOf(SendEmptyCommand(*this, kProductivityStartBaseline));
}

// No reply code is set aside for this command, so the returned CallResult is its only direct
// feedback.
ClassificationProductivityPrivate::CallResult ClassificationProductivityPrivate::ResetAccumulatedFatigue() {
  return ResultOf(SendEmptyCommand(*this, kProductivityResetFatigue));
}

// Reads the code first, because that step also establishes that there are two frames, which
// ReadReplyTable needs before it takes the second. The table points into the reply's memory, so
// its fields are copied into a local record before an event fires. Each case returns straight
// after firing and reads no member again.
void ClassificationProductivityPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  const auto code = ReadReplyCode(*this, reply);
  if (!code) {
    return;
  }
  switch (*code) {
    // The state changes before the event, so a handler that asks for it already sees Initialized.
    // The table of this reply is not read.
    case kProductivityInitialized:
      state_ = State::Initialized;
      onInitializedPrivate(*this);
      return;
    case kProductivityUserState: {
      const auto* table = ReadReplyTable<productivity_wire::UserStateData>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      productivity::ProductivityValue value;
      value.time = FromSeconds(table->time());
      value.fatigue = table->fatigue();
      value.reverseFatigue = table->reverseFatigue();
      value.alphaGravity = table->alphaGravity();
      value.relaxation = table->relaxation();
      value.concentration = table->concentration();
      value.productivityInput = table->productivityInput();
      value.productivity = table->productivity();
      value.alpha = table->alpha();
      value.reserved = table->reserved();
      value.accumulatedFatigue = table->accumulatedFatigue();
      value.concentrationLevel = table->concentrationLevel();
      // A vector the sender left out reads as null; the record's artifacts then stay as they were
      // constructed.
      if (const auto* artifacts = table->artifacts()) {
        value.artifacts.assign(artifacts->begin(), artifacts->end());
      }
      onUserStateChangedPrivate(*this, value);
      return;
    }
    case kProductivityIndexesState: {
      const auto* table = ReadReplyTable<productivity_wire::IndexesState>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      productivity::IndexesState state;
      state.time = FromSeconds(table->time());
      // The wire numbers are cast as they come, so the wire's state numbers and those of the
      // record enums have to stay equal.
      state.state = static_cast<productivity::UserState>(table->state());
      state.stressState = static_cast<productivity::StressState>(table->stressState());
      // Filled by position: gravity, productivity, fatigue, reverse fatigue, relaxation,
      // concentration. Reordering the fields of the record would swap baselines without a compile
      // error.
      state.baselines = {table->gravityBaseline(),    table->productivityBaseline(),
                         table->fatigueBaseline(),    table->reverseFatigueBaseline(),
                         table->relaxationBaseline(), table->concentrationBaseline()};
      state.artifacts = table->artifacts();
      onIndexesStatePrivate(*this, state);
      return;
    }
    case kProductivityBaselines: {
      const auto* table = ReadReplyTable<productivity_wire::BaselineCalibrationFinished>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // The same positional order as in the index state above; change both together.
      const productivity::ProductivityBaselineState baselines{
          table->gravityBaseline(),        table->productivityBaseline(), table->fatigueBaseline(),
          table->reverseFatigueBaseline(), table->relaxationBaseline(),   table->concentrationBaseline()};
      onBaselineCalibratedPrivate(*this, baselines);
      return;
    }
    default: return;
  }
}

// ---- ClassificationProductivity ----------------------------------------------------

ClassificationProductivity::ClassificationProductivity(Session& session)
    : Classification(std::make_unique<ClassificationProductivityPrivate>(SessionOf(session), this)) {}

// The session is looked up before the calibration check, so a detached calibrator raises the
// "detached" error rather than "not calibrated". When the check in the body throws, the base is
// already built and its destructor runs.
ClassificationProductivity::ClassificationProductivity(NFBCalibrator& calibrator)
    : Classification(std::make_unique<ClassificationProductivityPrivate>(CalibratorSession(calibrator), this)) {
  RequireCalibrated(calibrator);
}

// Unchecked: a null implementation comes back as null. The cast holds because both constructors
// create exactly this implementation type.
ClassificationProductivityPrivate* ClassificationProductivity::GetImpl() const {
  return static_cast<ClassificationProductivityPrivate*>(impl_);
}

// CheckValid has to run before the dereference; the operations and event getters come through here
// for that reason.
ClassificationProductivityPrivate& ClassificationProductivity::getImpl() {
  CheckValid();
  return static_cast<ClassificationProductivityPrivate&>(*impl_);
}

const ClassificationProductivityPrivate& ClassificationProductivity::getImpl() const {
  CheckValid();
  return static_cast<const ClassificationProductivityPrivate&>(*impl_);
}

ClassificationProductivity::CallResult ClassificationProductivity::Initialize(const std::string& platformAddress) {
  return getImpl().Initialize(platformAddress);
}
ClassificationProductivity::CallResult ClassificationProductivity::RequestIndexesState() {
  return getImpl().RequestIndexesState();
}
ClassificationProductivity::CallResult ClassificationProductivity::StartBaselineCalibration() {
  return getImpl().StartBaselineCalibration();
}
ClassificationProductivity::CallResult ClassificationProductivity::ResetAccumulatedFatigue() {
  return getImpl().ResetAccumulatedFatigue();
}

// OnDataReceived fires the delegate typed on the implementation, so a handler added to the
// returned one depends on the forwarder installed here. InstallForwarder runs on each call of the
// getter and must cope with being repeated.
Delegate<void(ClassificationProductivity&)>& ClassificationProductivity::GetOnInitializedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationProductivityPrivate::onInitializedPrivate,
                   &ClassificationProductivityPrivate::onInitialized);
  return impl.onInitialized;
}

// The record handed to the handler is a local of OnDataReceived; a handler that wants it later
// must copy it.
Delegate<void(ClassificationProductivity&, const productivity::ProductivityValue&)>&
ClassificationProductivity::GetOnUserStateChangedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationProductivityPrivate::onUserStateChangedPrivate,
                   &ClassificationProductivityPrivate::onUserStateChanged);
  return impl.onUserStateChanged;
}

Delegate<void(ClassificationProductivity&, const productivity::IndexesState&)>&
ClassificationProductivity::GetOnIndexesStateEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationProductivityPrivate::onIndexesStatePrivate,
                   &ClassificationProductivityPrivate::onIndexesState);
  return impl.onIndexesState;
}

// The returned reference points into the implementation, so it must not be kept beyond that
// object's life.
Delegate<void(ClassificationProductivity&, const productivity::ProductivityBaselineState&)>&
ClassificationProductivity::GetOnBaselineCalibratedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationProductivityPrivate::onBaselineCalibratedPrivate,
                   &ClassificationProductivityPrivate::onBaselineCalibrated);
  return impl.onBaselineCalibrated;
}

}  // namespace kestrel::client
