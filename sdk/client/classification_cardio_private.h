#pragma once

#include "Include/Core/export.h"
#include "client/classification_cardio.h"
#include "client/classification_private.h"

namespace kestrel::client {

// The implementation of ClassificationCardio (InterfaceID 4), owned by its
// session. Replies: 1 indexes, 2 metrics, 3 calibrated; other codes are ignored.
// A reply without two frames or whose table fails verification is dropped with a log line.
class KESTREL_EXPORT ClassificationCardioPrivate : public ClassificationPrivate {
 public:
  ClassificationCardioPrivate(SessionPrivate& session, ClassificationCardio* handle);

  transport::InterfaceID GetID() const override { return transport::InterfaceID::Cardio; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  Delegate<void(ClassificationCardio&, const cardio::CardioData&)> onIndexesUpdate;
  Delegate<void(ClassificationCardio&, const cardio::CardioMetrics&)> onMetricsUpdate;
  Delegate<void(ClassificationCardio&)> onCalibrated;
  Delegate<void(ClassificationCardioPrivate&, const cardio::CardioData&)> onIndexesUpdatePrivate;
  Delegate<void(ClassificationCardioPrivate&, const cardio::CardioMetrics&)> onMetricsUpdatePrivate;
  Delegate<void(ClassificationCardioPrivate&)> onCalibratedPrivate;

  ClassificationCardio* GetHandle() const { return static_cast<ClassificationCardio*>(handle_); }
};

}  // namespace kestrel::client
