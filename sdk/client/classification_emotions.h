#pragma once

#include <cstdint>
#include <string_view>

#include "Include/Core/emotions_records.h"
#include "Include/Core/export.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationEmotionsPrivate;
class NFBCalibrator;
class Session;

// The client side of the session server's emotions processor: five emotion
// values, one by one and as a set, plus calibration and error notices, as events
// inside the client's Update. No operation looks at the state.
class KESTREL_EXPORT ClassificationEmotions : public Classification {
 public:
  enum class CallResult : std::int32_t { success = 0, failedToSendData = 2 };

  // The two reals are accepted and not used.
  ClassificationEmotions(Session& session, double, double);
  // On the calibrator's session; throws std::runtime_error "NFB has not been
  // calibrated" unless the calibrator is calibrated.
  ClassificationEmotions(NFBCalibrator& calibrator, double, double);

  // The data platform's address for the processor's uploads; empty: no uploads.
  CallResult Initialize(std::string_view platformAddress);
  // Calibrated fires when the processor's calibration has finished; values follow.
  CallResult StartCalibration();

  Delegate<void(ClassificationEmotions&)>& GetOnInitializedEvent();
  Delegate<void(ClassificationEmotions&)>& GetOnCalibratedEvent();
  Delegate<void(ClassificationEmotions&, const emotions::EmotionalStates&)>& GetOnEmotionalStatesUpdateEvent();
  // The event of one emotion; throws std::out_of_range for a value that is no Emotion.
  Delegate<void(ClassificationEmotions&, float)>& GetOnEmotionUpdateEvent(emotions::Emotion emotion);
  // The text is valid only during the call.
  Delegate<void(ClassificationEmotions&, std::string_view)>& GetOnErrorEvent();

  ClassificationEmotionsPrivate* GetImpl() const;

 private:
  ClassificationEmotionsPrivate& getImpl();
  const ClassificationEmotionsPrivate& getImpl() const;
};

}  // namespace kestrel::client
