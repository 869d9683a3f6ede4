/*
 * Sends the emotion classifier's commands and turns its replies into events. Initialize sends the
 * platform address, and the matching reply moves the state on to Initialized. Replies fire private
 * events first, and forwarders installed by the public getters carry them to the handle's own
 * events. Single emotions have one event per emotion, held in arrays under the emotion's number. A
 * malformed or unknown reply fires nothing.
 */
#include "client/classification_emotions.h"

#include <stdexcept>

#include "client/classification_emotions_private.h"
#include "client/classification_wire.h"
#include "emotions_generated.h"

namespace kestrel::client {

namespace {

namespace emotions_wire = transport::emotions;

// Commands and replies share one run of numbers: 0 and 4 go out, while 1, 2, 3, 5 and 6 come in.
enum EmotionsCommand : std::int32_t { kEmotionsInitialize = 0, kEmotionsStartCalibration = 4 };
enum EmotionsReply : std::int32_t {
  kEmotionsInitialized = 1,
  kEmotionsEmotion = 2,
  kEmotionsStates = 3,
  kEmotionsCalibrated = 5,
  kEmotionsError = 6
};

// Turns an emotion into an array index. The range check is done on the signed value, so a cast
// such as Emotion(-1) throws std::out_of_range instead of becoming a huge index; kEmotionCount
// itself is refused as well.
std::size_t IndexOf(emotions::Emotion emotion) {
  const auto index = static_cast<std::int32_t>(emotion);
  if (index < 0 || index >= static_cast<std::int32_t>(emotions::kEmotionCount)) {
    throw std::out_of_range("Emotion out of range");
  }
  return static_cast<std::size_t>(index);
}

}  // namespace

// ---- ClassificationEmotionsPrivate -------------------------------------------------

ClassificationEmotionsPrivate::ClassificationEmotionsPrivate(SessionPrivate& session, ClassificationEmotions* handle)
    : ClassificationPrivate(session, handle) {}

ClassificationEmotionsPrivate::~ClassificationEmotionsPrivate() = default;

ClassificationEmotionsPrivate::CallResult ClassificationEmotionsPrivate::Initialize(std::string_view platformAddress) {
  // Set before the send, so that it cannot overwrite the Initialized state that the reply brings.
  // A repeated call puts the state back to Requested.
  state_ = State::Requested;
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // FlatBuffers needs a string finished before the table that refers to it is begun. The explicit
  // size means the address need not end in a null character.
  const auto address = builder.CreateString(platformAddress.data(), platformAddress.size());
  builder.Finish(emotions_wire::CreateInitializeRequestData(builder, address));
  return SendCommand(*this, kEmotionsInitialize, builder) ? CallResult::success : CallResult::failedToSendData;
}

ClassificationEmotionsPrivate::CallResult ClassificationEmotionsPrivate::StartCalibration() {
  return SendEmptyCommand(*this, kEmotionsStartCalibration) ? CallResult::success : CallResult::failedToSendData;
}

// Gives the private event, whose listeners receive the implementation rather than the handle. It
// throws for an emotion out of range.
ClassificationEmotionsPrivate::EmotionEvent& ClassificationEmotionsPrivate::GetOnEmotionUpdateEvent(
    emotions::Emotion emotion) {
  return onEmotionUpdatePrivate[IndexOf(emotion)];
}

void ClassificationEmotionsPrivate::OnDataReceived(const zmq::multipart_t& reply) {
  const auto code = ReadReplyCode(*this, reply);
  if (!code) {
    return;
  }
  switch (*code) {
    case kEmotionsInitialized:
      // The state changes before the event, so a listener that looks at it already finds
      // Initialized.
      state_ = State::Initialized;
      onInitializedPrivate(*this);
      return;
    case kEmotionsEmotion: {
      const auto* table = ReadReplyTable<emotions_wire::EmotionsValue>(*this, reply, *code);
      // The number comes from the wire and is used as an index below, so it is checked at both
      // ends. Here a bad value drops the reply, where IndexOf would throw out of the receive path.
      if (table == nullptr || table->emotion() < 0 ||
          table->emotion() >= static_cast<std::int32_t>(emotions::kEmotionCount)) {
        return;
      }
      onEmotionUpdatePrivate[static_cast<std::size_t>(table->emotion())](*this, table->value());
      return;
    }
    case kEmotionsStates: {
      const auto* table = ReadReplyTable<emotions_wire::EmotionsUpdate>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      // Filled by position, so the order must stay that of the fields in EmotionalStates.
      const emotions::EmotionalStates states{table->focus(), table->chill(), table->stress(), table->anger(),
                                             table->selfControl()};
      onEmotionalStatesUpdatePrivate(*this, states);
      return;
    }
    case kEmotionsCalibrated: onCalibratedPrivate(*this); return;
    case kEmotionsError: {
      const auto* table = ReadReplyTable<emotions_wire::Error>(*this, reply, *code);
      if (table == nullptr) {
        return;
      }
      const auto* message = table->message();
      // An absent message becomes an empty view, and the event still fires. The view points into
      // the reply's buffer, so a listener that keeps the text must copy it.
      onErrorPrivate(*this, message != nullptr ? message->string_view() : std::string_view());
      return;
    }
    default: return;
  }
}

// ---- ClassificationEmotions --------------------------------------------------------

ClassificationEmotions::ClassificationEmotions(Session& session, double, double)
    : Classification(std::make_unique<ClassificationEmotionsPrivate>(SessionOf(session), this)) {}

ClassificationEmotions::ClassificationEmotions(NFBCalibrator& calibrator, double, double)
    : Classification(std::make_unique<ClassificationEmotionsPrivate>(CalibratorSession(calibrator), this)) {
  // The base is already built and registered here. If this throws, the base's destructor takes the
  // classifier out of the session again.
  RequireCalibrated(calibrator);
}

ClassificationEmotionsPrivate* ClassificationEmotions::GetImpl() const {
  return static_cast<ClassificationEmotionsPrivate*>(impl_);
}

// The checked way in for the public methods: a detached handle throws here before impl_ is
// dereferenced. GetImpl returns null instead.
ClassificationEmotionsPrivate& ClassificationEmotions::getImpl() {
  CheckValid();
  return static_cast<ClassificationEmotionsPrivate&>(*impl_);
}

const ClassificationEmotionsPrivate& ClassificationEmotions::getImpl() const {
  CheckValid();
  return static_cast<const ClassificationEmotionsPrivate&>(*impl_);
}

ClassificationEmotions::CallResult ClassificationEmotions::Initialize(std::string_view platformAddress) {
  return getImpl().Initialize(platformAddress);
}
ClassificationEmotions::CallResult ClassificationEmotions::StartCalibration() { return getImpl().StartCalibration(); }

Delegate<void(ClassificationEmotions&)>& ClassificationEmotions::GetOnInitializedEvent() {
  auto& impl = getImpl();
  // Installed on request, since OnDataReceived fires only onInitializedPrivate. A caller should
  // therefore fetch this event before calling Initialize, or the reply may pass unheard.
  InstallForwarder(impl, &ClassificationEmotionsPrivate::onInitializedPrivate,
                   &ClassificationEmotionsPrivate::onInitialized);
  return impl.onInitialized;
}

Delegate<void(ClassificationEmotions&)>& ClassificationEmotions::GetOnCalibratedEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationEmotionsPrivate::onCalibratedPrivate,
                   &ClassificationEmotionsPrivate::onCalibrated);
  return impl.onCalibrated;
}

Delegate<void(ClassificationEmotions&, const emotions::EmotionalStates&)>&
ClassificationEmotions::GetOnEmotionalStatesUpdateEvent() {
  auto& impl = getImpl();
  InstallForwarder(impl, &ClassificationEmotionsPrivate::onEmotionalStatesUpdatePrivate,
                   &ClassificationEmotionsPrivate::onEmotionalStatesUpdate);
  return impl.onEmotionalStatesUpdate;
}

Delegate<void(ClassificationEmotions&, float)>& ClassificationEmotions::GetOnEmotionUpdateEvent(
    emotions::Emotion emotion) {
  auto& impl = getImpl();
  // Checked before either array is touched, so a bad emotion throws and leaves the events as they
  // were.
  const auto index = IndexOf(emotion);
  // The forwarder carries the emotion it was made for.
  impl.onEmotionUpdatePrivate[index].Set([index](ClassificationEmotionsPrivate& object, float value) {
    // The handle is looked up at delivery, so a handle moved since then still gets its events and
    // a detached one is skipped. A reply for emotion 2 fires onEmotionUpdatePrivate[2], and this
    // passes the value to onEmotionUpdate[2].
    if (auto* handle = object.GetHandle()) {
      object.onEmotionUpdate[index](*handle, value);
    }
  });
  return impl.onEmotionUpdate[index];
}

Delegate<void(ClassificationEmotions&, std::string_view)>& ClassificationEmotions::GetOnErrorEvent() {
  auto& impl = getImpl();
  // The text passes through as a view, so the limit on its lifetime holds for listeners on the
  // public event too.
  InstallForwarder(impl, &ClassificationEmotionsPrivate::onErrorPrivate, &ClassificationEmotionsPrivate::onError);
  return impl.onError;
}

}  // namespace kestrel::client
