#pragma once

#include "Include/Core/export.h"
#include "client/classification.h"
#include "client/client_types.h"
#include "client/core_private.h"

namespace kestrel::client {

class ClassificationMEMSPrivate;
class NFBCalibrator;
class Session;

// The device's motion samples (accelerometer and gyroscope) relayed by the
// session server's motion processor, as events inside the client's Update.
class KESTREL_EXPORT ClassificationMEMS : public Classification {
 public:
  explicit ClassificationMEMS(Session& session);
  // On the calibrator's session; the calibrator need not be calibrated.
  explicit ClassificationMEMS(NFBCalibrator& calibrator);

  // Starts the forwarding. On an inactive session nothing is sent and nothing is reported.
  void Initialize();

  // One motion block; time points in microseconds since 1970, as the processor sent them.
  Delegate<void(ClassificationMEMS&, const mems::MEMSTimedData&)>& GetOnMEMSDataUpdateEvent();

  ClassificationMEMSPrivate* GetImpl() const;

 private:
  ClassificationMEMSPrivate& getImpl();
};

}  // namespace kestrel::client
