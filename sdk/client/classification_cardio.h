#pragma once

#include "Include/Core/cardio_records.h"
#include "Include/Core/export.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationCardioPrivate;
class NFBCalibrator;
class Session;

// Heart indexes and metrics that the session server computes from the device's
// PPG signal, as events inside the client's Update.
class KESTREL_EXPORT ClassificationCardio : public Classification {
 public:
  explicit ClassificationCardio(Session& session);
  // On the calibrator's session; the calibrator need not be calibrated.
  explicit ClassificationCardio(NFBCalibrator& calibrator);

  // Starts the processor's deliveries. On an inactive session nothing is sent
  // and nothing is reported.
  void Initialize();

  // The averages since the previous IndexesUpdate (at most every 0.1 s).
  Delegate<void(ClassificationCardio&, const cardio::CardioData&)>& GetOnIndexesUpdateEvent();
  Delegate<void(ClassificationCardio&, const cardio::CardioMetrics&)>& GetOnMetricsUpdateEvent();
  Delegate<void(ClassificationCardio&)>& GetOnCalibratedEvent();

  ClassificationCardioPrivate* GetImpl() const;

 private:
  ClassificationCardioPrivate& getImpl();
};

}  // namespace kestrel::client
