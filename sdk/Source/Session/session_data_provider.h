#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include <spdlog/logger.h>
#include <zmq_addon.hpp>

#include "Source/Session/message_types.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_receiver.h"

namespace kestrel::session {

// Routes a session channel's data messages to the receivers registered for
// their InterfaceID, and sends the receivers' messages with the id in front.
//
// It owns neither the connection nor the receivers: a receiver unregisters
// before it is destroyed, and the connection outlives the provider. No lock:
// every operation runs on the thread that owns the session (its queue on the
// server). Logs to the "SessionDataProvider" log of the session's folder.
class SessionDataProvider {
 public:
  // sessionFolderName is the session's UUID, the folder that receives the log.
  SessionDataProvider(SessionConnection& connection, std::string_view sessionFolderName);
  SessionDataProvider(const SessionDataProvider&) = delete;
  SessionDataProvider& operator=(const SessionDataProvider&) = delete;

  // Adds the receiver for the id; registering it twice for one id keeps one
  // entry. A receiver may register for several ids.
  void Register(SessionDataReceiver* receiver, transport::InterfaceID id);
  // Removes the receiver from the id; nothing happens when it is not there.
  void Unregister(SessionDataReceiver* receiver, transport::InterfaceID id);

  // Puts a 4-byte id frame in front of `message` ([command][payload]) and sends
  // it without waiting. The frames are consumed when the send succeeds and left
  // as they were when it fails. Returns
  // false when the connection is closed or the message cannot be queued now
  // (the connection logs it); nothing is retried. Throws zmq::error_t when the
  // frame cannot be allocated.
  bool SendData(transport::InterfaceID id, zmq::multipart_t& message);

  // Messages (heartbeats included) that one Update reads at most; the rest wait
  // for the next call, so a client sending without pause cannot starve the
  // session's other work (heartbeats, spectrum steps).
  static constexpr std::size_t kMaxMessagesPerUpdate = 64;

  // Drains the channel, reading at most kMaxMessagesPerUpdate messages: each data
  // message is handed to every receiver registered for its id, in no particular
  // order. A message for an id nobody registered for is dropped silently. A
  // malformed message (not three frames, or an id or command frame that is not
  // 4 bytes) is dropped with a warning.
  // An exception from receiving or from a receiver ends this call (logged);
  // the remaining messages wait for the next call.
  void Update();

 private:
  void Dispatch(zmq::multipart_t& message);

  std::unordered_map<transport::InterfaceID, std::unordered_set<SessionDataReceiver*>> receivers_;
  SessionConnection* connection_;
  spdlog::logger logger_;
};

}  // namespace kestrel::session
