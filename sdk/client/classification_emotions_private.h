#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "Include/Core/export.h"
#include "client/classification_emotions.h"
#include "client/classification_private.h"

namespace kestrel::client {

// The implementation of ClassificationEmotions (InterfaceID 2), owned by its
// session. Replies: 1 initialised, 2 one emotion, 3 all five, 5 calibrated,
// 6 error; other codes, and emotions outside 0 to 4, are ignored. A reply without
// two frames or whose table fails verification is dropped with a log line.
class KESTREL_EXPORT ClassificationEmotionsPrivate : public ClassificationPrivate {
 public:
  using CallResult = ClassificationEmotions::CallResult;
  enum class State : std::int32_t { NotInitialized = 0, Requested = 1, Initialized = 2 };
  using PublicEmotionEvent = Delegate<void(ClassificationEmotions&, float)>;
  using EmotionEvent = Delegate<void(ClassificationEmotionsPrivate&, float)>;

  ClassificationEmotionsPrivate(SessionPrivate& session, ClassificationEmotions* handle);
  ~ClassificationEmotionsPrivate() override;

  transport::InterfaceID GetID() const override { return transport::InterfaceID::Emotions; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  CallResult Initialize(std::string_view platformAddress);
  CallResult StartCalibration();
  State GetState() const { return state_; }
  // The implementation event of one emotion; throws std::out_of_range for a value that is no Emotion.
  EmotionEvent& GetOnEmotionUpdateEvent(emotions::Emotion emotion);

  Delegate<void(ClassificationEmotions&)> onInitialized;
  Delegate<void(ClassificationEmotions&)> onCalibrated;
  Delegate<void(ClassificationEmotions&, const emotions::EmotionalStates&)> onEmotionalStatesUpdate;
  std::array<PublicEmotionEvent, emotions::kEmotionCount> onEmotionUpdate;
  Delegate<void(ClassificationEmotions&, std::string_view)> onError;
  Delegate<void(ClassificationEmotionsPrivate&)> onInitializedPrivate;
  Delegate<void(ClassificationEmotionsPrivate&)> onCalibratedPrivate;
  Delegate<void(ClassificationEmotionsPrivate&, const emotions::EmotionalStates&)> onEmotionalStatesUpdatePrivate;
  std::array<EmotionEvent, emotions::kEmotionCount> onEmotionUpdatePrivate;
  Delegate<void(ClassificationEmotionsPrivate&, std::string_view)> onErrorPrivate;

  ClassificationEmotions* GetHandle() const { return static_cast<ClassificationEmotions*>(handle_); }

 private:
  State state_ = State::NotInitialized;
};

}  // namespace kestrel::client
