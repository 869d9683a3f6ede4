#pragma once

#include <zmq_addon.hpp>

#include "Source/Session/message_types.h"

namespace kestrel::session {

// Something that takes the session-data messages of the interface ids it has
// registered for with a SessionDataProvider (the spectral data source and the
// processor proxies). Called on the session's thread.
class SessionDataReceiver {
 public:
  // `message` holds the frames after the interface id: the command frame
  // (checked to be exactly 4 bytes) and the payload frame (not verified: the
  // receiver reads it with transport::ReadTable and drops what fails). Several
  // receivers of one id get the same message. An exception thrown here ends the
  // provider's current Update; the provider logs it.
  virtual void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) = 0;
  virtual ~SessionDataReceiver() = default;
};

}  // namespace kestrel::session
