#pragma once

#include "Include/Core/export.h"
#include "client/classification_mems.h"
#include "client/classification_private.h"

namespace kestrel::client {

// The implementation of ClassificationMEMS (InterfaceID 5), owned by its
// session. Only reply 1 (a motion block) is handled. A reply without two frames
// or whose table fails verification is dropped with a log line.
class KESTREL_EXPORT ClassificationMEMSPrivate : public ClassificationPrivate {
 public:
  ClassificationMEMSPrivate(SessionPrivate& session, ClassificationMEMS* handle);

  transport::InterfaceID GetID() const override { return transport::InterfaceID::MEMS; }
  void OnDataReceived(const zmq::multipart_t& reply) override;

  Delegate<void(ClassificationMEMS&, const mems::MEMSTimedData&)> onMEMSDataUpdate;
  Delegate<void(ClassificationMEMSPrivate&, const mems::MEMSTimedData&)> onMEMSDataUpdatePrivate;

  ClassificationMEMS* GetHandle() const { return static_cast<ClassificationMEMS*>(handle_); }
};

}  // namespace kestrel::client
