#pragma once

#include <cstdint>

#include "Include/Core/export.h"
#include "Include/Core/physiological_states_records.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationPhysiologicalStatesPrivate;
class Session;

// Physiological states and their baselines, computed by the session server from
// EEG spectra, as events inside the client's Update.
class KESTREL_EXPORT ClassificationPhysiologicalStates : public Classification {
 public:
  enum class CallResult : std::int32_t { success = 0, failedToSendData = 2 };

  explicit ClassificationPhysiologicalStates(Session& session);

  // Starts the processor with this calculation period (seconds).
  CallResult Initialize(float calculationPeriod);
  // Asks for the baseline calibration; Calibrated follows with the baselines.
  CallResult StartCalibration();

  Delegate<void(ClassificationPhysiologicalStates&)>& GetOnInitializedEvent();
  Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::PhysiologicalStates&)>&
  GetOnPhysiologicalStatesUpdateEvent();
  Delegate<void(ClassificationPhysiologicalStates&, const physiological_states::Baselines&)>& GetOnCalibratedEvent();

  ClassificationPhysiologicalStatesPrivate* GetImpl() const;

 private:
  ClassificationPhysiologicalStatesPrivate& getImpl();
};

}  // namespace kestrel::client
