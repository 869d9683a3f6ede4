#pragma once

#include <cstdint>
#include <string>

#include "Include/Core/export.h"
#include "Include/Core/productivity_records.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationProductivityPrivate;
class NFBCalibrator;
class Session;

// The client side of the session server's productivity processor: starts it,
// asks for its baseline calibration and its index states and resets the
// accumulated fatigue. Its results come as events inside the client's Update.
// No operation looks at the state; each reports only whether its request went out.
class KESTREL_EXPORT ClassificationProductivity : public Classification {
 public:
  enum class CallResult : std::int32_t { success = 0, failedToSendData = 2 };

  explicit ClassificationProductivity(Session& session);
  // On the calibrator's session; throws std::runtime_error "NFB has not been
  // calibrated" unless the calibrator is calibrated.
  explicit ClassificationProductivity(NFBCalibrator& calibrator);

  // The data platform's address for the processor's uploads; empty: no uploads.
  CallResult Initialize(const std::string& platformAddress);
  // One new index-state calculation, answered by one IndexesState event.
  CallResult RequestIndexesState();
  // Switches the processing on; the baselines come once as BaselineCalibrated.
  CallResult StartBaselineCalibration();
  CallResult ResetAccumulatedFatigue();

  Delegate<void(ClassificationProductivity&)>& GetOnInitializedEvent();
  Delegate<void(ClassificationProductivity&, const productivity::ProductivityValue&)>& GetOnUserStateChangedEvent();
  Delegate<void(ClassificationProductivity&, const productivity::IndexesState&)>& GetOnIndexesStateEvent();
  Delegate<void(ClassificationProductivity&, const productivity::ProductivityBaselineState&)>&
  GetOnBaselineCalibratedEvent();

  ClassificationProductivityPrivate* GetImpl() const;

 private:
  ClassificationProductivityPrivate& getImpl();
  const ClassificationProductivityPrivate& getImpl() const;
};

}  // namespace kestrel::client
