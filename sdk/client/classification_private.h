#pragma once

#include <span>

#include <zmq_addon.hpp>

#include "Include/Core/export.h"
#include "Source/Session/message_types.h"
#include "client/classification.h"
#include "client/core_private.h"

namespace kestrel::client {

class SessionPrivate;

// The implementation of a classifier: talks to its processor on the server over
// the session channel, under its InterfaceID. On the client's Update thread.
class KESTREL_EXPORT ClassificationPrivate : public CorePrivate<Classification> {
 public:
  ClassificationPrivate(SessionPrivate& session, Classification* handle);
  // Detaches the handle.
  ~ClassificationPrivate() override;

  virtual transport::InterfaceID GetID() const = 0;
  // One reply from the processor: [reply code][table]. Readers verify the table first.
  virtual void OnDataReceived(const zmq::multipart_t& reply) = 0;

  // Puts the InterfaceID in front of [command][table] and hands it to the
  // session's channel. False when the session is not active, when the channel
  // cannot take it now or when sending raises.
  bool SendData(zmq::multipart_t&& message);
  SessionPrivate& GetSession() const { return session_; }

 protected:
  SessionPrivate& session_;
};

// Sends command 0 with an empty table; the result is not looked at.
KESTREL_EXPORT void Initialize(ClassificationPrivate& classifier);

}  // namespace kestrel::client
