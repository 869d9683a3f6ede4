/*
 * Drives the NFB processor over the session and keeps a small local picture of it: how far
 * initialisation has come and whether the model is trained. Commands are checked against that
 * picture and then sent; their return value tells only about the check and the send. Results
 * arrive later in OnDataReceived, which updates the picture first and then raises a private event.
 * The public class passes calls to the private one, and each event getter links the public event
 * to its private counterpart.
 */
#include "client/classification_nfb.h"

#include "client/classification_nfb_private.h"
#include "client/classification_wire.h"
#include "client/nfb_calibrator.h"
#include "nfb_generated.h"

namespace kestrel::client {

namespace {

namespace nfb_wire = transport::nfb;

// Command and reply codes are separate number spaces that share only the reset code, 3. Initialize
// goes out as 5 and is answered by 6. The values are wire protocol and must match the processor.
enum NFBCommand : std::int32_t { kNFBTrain = 2, kNFBReset = 3, kNFBInitialize = 5, kNFBAddFeedback = 7 };
enum NFBReply : std::int32_t { kNFBStateUpdate = 1, kNFBResetReply = 3, kNFBUserState = 4, kNFBInitializeReply = 6 };

// An absent string and an empty one give the same result, so callers need only test for empty to
// learn that there is no message.
std::string TextOf(const flatbuffers::String* text) { return text != nullptr ? text->str() : std::string(); }

}  // namespace

// ---- ClassificationNFBPrivate ----------------------------------------------------

ClassificationNFBPrivate::ClassificationNFBPrivate(SessionPrivate& session, ClassificationNFB* handle)
    : ClassificationPrivate(session, handle) {}

ClassificationNFBPrivate::~ClassificationNFBPrivate() = default;

ClassificationNFBPrivate::CallResult ClassificationNFBPrivate::Initialize(float period) {
  // Covers Requested as well as Initialized, so a second call before the reply sends nothing.
  // After Initialize(0.5f), a call of Initialize(1.0f) answers success, but its period is dropped.
  if (state_ != State::NotInitialized) {
    return CallResult::success;
  }
  state_ = State::Requested;
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(nfb_wire::CreateInitializeRequestData(builder, period));
  if (!SendCommand(*this, kNFBInitialize, builder)) {
    // Nothing went out: a later Initialize must send again.
    state_ = State::NotInitialized;
    return CallResult::failedToSendData;
  }
  return CallResult::success;
}

ClassificationNFBPrivate::CallResult ClassificationNFBPrivate::Train() {
  // Being Requested is not enough: the command is refused until the initialise reply has been
  // handled.
  if (!IsInitialized()) {
    return CallResult::notInitialized;
  }
  // The flag changes only when replies are handled, so two Train calls made before the next state
  // update both go out.
  if (modelTrained_) {
    return CallResult::modelIsTrained;
  }
  return SendEmptyCommand(*this, kNFBTrain) ? CallResult::success : CallResult::failedToSendData;
}

ClassificationNFBPrivate::CallResult ClassificationNFBPrivate::Reset(bool reset) {
  if (!IsInitialized()) {
    return CallResult::notInitialized;
  }
  // The local trained flag is left alone here. After Reset(true), Train keeps answering
  // modelIsTrained until a state update with trained false has been handled.
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(nfb_wire::CreateResetRequestData(builder, reset));
  return SendCommand(*this, kNFBReset, builder) ? CallResult::success : CallResult::failedToSendData;
}

ClassificationNFBPrivate::CallResult ClassificationNFBPrivate::AddFeedback(const std::string& formula) {
  if (!IsInitialized()) {
    return CallResult::notInitialized;
  }
  // The processor reads the formula from a function table inside the request.
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // FlatBuffers does not allow nested building, so the children come first: the string, then the
  // function table that refers to it, then the request that holds the function.
  const auto expression = builder.CreateString(formula);
  const auto function = nfb_wire::CreateFeedbackFunctionData(builder, expression);
  builder.Finish(nfb_wire::CreateAddFeedbackRequestData(builder, function));
  return SendCommand(*this, kNFBAddFeedback, builder) ? CallResult::success : CallResult::failedToSendData;
}

void ClassificationNFBPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  const auto code = ReadReplyCode(*this, reply);
  if (!code) {
    return;
  }
  switch (*code) {
    case kNFBInitializeReply: {
      const auto* table = ReadReplyTable<nfb_wire::InitializeRepData>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // State and flag are set before any event fires, so a handler of the initialised event can
      // call Train or AddFeedback straight away.
      state_ = State::Initialized;
      modelTrained_ = false;
      const auto message = TextOf(table->message());
      if (message.empty()) {
        onInitializedPrivate(*this);
      } else {
        onErrorPrivate(*this, message);
      }
      return;
    }
    case kNFBStateUpdate: {
      const auto* table = ReadReplyTable<nfb_wire::StateUpdateData>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // The old flag is kept to detect the change from untrained to trained. For message-free
      // updates carrying false, true, true, the trained event fires once, on the second. A later
      // false arms it again.
      const bool wasTrained = modelTrained_;
      modelTrained_ = table->trained();
      const auto message = TextOf(table->message());
      if (!message.empty()) {
        onErrorPrivate(*this, message);
      } else if (!wasTrained && modelTrained_) {
        onModelTrainedPrivate(*this);
      }
      return;
    }
    case kNFBResetReply: {
      // The reply has the same table layout as the request, so the request type is used to read
      // it. Only the event is raised; the trained flag follows from state updates.
      const auto* table = ReadReplyTable<nfb_wire::ResetRequestData>(*this, reply, *code);
      if (table != nullptr) {
        onResetPrivate(*this, table->reset());
      }
      return;
    }
    case kNFBUserState: {
      const auto* table = ReadReplyTable<nfb_wire::UserStateData>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      NFBValue value;
      // The wire carries the time as a count of microseconds.
      value.time = utils::FromMicroseconds(table->time());
      // Each of the three lists is optional on the wire, and a missing one stays empty. Their
      // lengths are not compared, so a handler should check each list's size before indexing.
      if (const auto* values = table->values()) {
        value.values.assign(values->begin(), values->end());
      }
      if (const auto* artifacts = table->artifacts()) {
        value.artifacts.assign(artifacts->begin(), artifacts->end());
      }
      if (const auto* quality = table->quality()) {
        value.quality.assign(quality->begin(), quality->end());
      }
      onUserStateChangedPrivate(*this, value);
      return;
    }
    default: return;
  }
}

// ---- ClassificationNFB -----------------------------------------------------------

ClassificationNFB::ClassificationNFB(Session& session)
    : Classification(std::make_unique<ClassificationNFBPrivate>(SessionOf(session), this)) {}

ClassificationNFB::ClassificationNFB(NFBCalibrator& calibrator)
    : Classification(std::make_unique<ClassificationNFBPrivate>(CalibratorSession(calibrator), this)) {
  // Runs after the base has been built on the calibrator's session. If it throws, C++ destroys the
  // finished Classification base, but the destructor of ClassificationNFB does not run.
  RequireCalibrated(calibrator);
}

// Returns the pointer unchecked, unlike getImpl. The cast holds because both constructors give the
// base a ClassificationNFBPrivate.
ClassificationNFBPrivate* ClassificationNFB::GetImpl() const { return static_cast<ClassificationNFBPrivate*>(impl_); }

ClassificationNFBPrivate& ClassificationNFB::getImpl() {
  // Must come before the dereference below, and every public operation and event getter reaches
  // the implementation through this check.
  CheckValid();
  return static_cast<ClassificationNFBPrivate&>(*impl_);
}

const ClassificationNFBPrivate& ClassificationNFB::getImpl() const {
  CheckValid();
  return static_cast<const ClassificationNFBPrivate&>(*impl_);
}

// The public operations hold no logic of their own; state checks and sending are done in the
// private class.
ClassificationNFB::CallResult ClassificationNFB::Initialize(float period) { return getImpl().Initialize(period); }
ClassificationNFB::CallResult ClassificationNFB::Train() { return getImpl().Train(); }
ClassificationNFB::CallResult ClassificationNFB::Reset(bool reset) { return getImpl().Reset(reset); }
ClassificationNFB::CallResult ClassificationNFB::AddFeedback(const std::string& formula) {
  return getImpl().AddFeedback(formula);
}
bool ClassificationNFB::IsInitialized() const { return getImpl().IsInitialized(); }
bool ClassificationNFB::IsModelTrained() const { return getImpl().IsModelTrained(); }

// Replies raise only the private event. The forwarder installed here carries it on to the public
// one, so handlers are to be added through this getter; the other event getters work the same way.
Delegate<void(ClassificationNFB&)>& ClassificationNFB::GetOnInitializedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationNFBPrivate::onInitializedPrivate, &ClassificationNFBPrivate::onInitialized);
  return impl.onInitialized;
}

Delegate<void(ClassificationNFB&)>& ClassificationNFB::GetOnModelTrainedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationNFBPrivate::onModelTrainedPrivate, &ClassificationNFBPrivate::onModelTrained);
  return impl.onModelTrained;
}

Delegate<void(ClassificationNFB&, bool)>& ClassificationNFB::GetOnResetEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationNFBPrivate::onResetPrivate, &ClassificationNFBPrivate::onReset);
  return impl.onReset;
}

Delegate<void(ClassificationNFB&, const NFBValue&)>& ClassificationNFB::GetOnUserStateChangedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationNFBPrivate::onUserStateChangedPrivate,
                   &ClassificationNFBPrivate::onUserStateChanged);
  return impl.onUserStateChanged;
}

// Fed by two replies, the initialise answer and the state update, when they carry text. The string
// is a local of OnDataReceived, so a handler must copy it to keep it.
Delegate<void(ClassificationNFB&, const std::string&)>& ClassificationNFB::GetOnErrorEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationNFBPrivate::onErrorPrivate, &ClassificationNFBPrivate::onError);
  return impl.onError;
}

}  // namespace kestrel::client
