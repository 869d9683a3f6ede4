#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <spdlog/logger.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Include/Utils/time.h"

namespace kestrel::session {

// Closes `socket`, first unbinding the address it was last bound to. Closing
// alone gives an address back only once the context's reaper gets to the
// socket; unbinding gives it back now, so it can be bound again at once.
void UnbindAndClose(zmq::socket_t& socket) noexcept;
// As above, and for a TCP address also waits (at most `limit`) until the
// context's I/O thread has closed the listening socket, so the port itself is
// free when this returns; an in-process address is free at once. `context` is
// the one the socket was made in. Runs on the thread that uses the socket.
// Returns false when the listener's close could not be seen within the limit
// (the port is then given back a little later), true otherwise.
bool UnbindAndClose(zmq::context_t& context, zmq::socket_t& socket,
                    std::chrono::milliseconds limit = std::chrono::seconds(2)) noexcept;

// Binds `socket` to `endpoint`; when that fails, logs which endpoint could not
// be bound and why (at error), then throws the zmq::error_t on.
void BindLogged(zmq::socket_t& socket, const std::string& endpoint, spdlog::logger& logger);

// One end of a session channel: a DEALER socket (linger 0) whose sends and
// receives never block, with heartbeats by which each end notices that the
// other has gone. The server session binds its connection, the client session
// connects its own to the endpoint the server reported.
//
// A connection is used by one thread only (the session's queue on the server,
// the client's update call on the client); nothing in it is locked. Time comes
// from the library's clock (kestrel::utils::Now), so tests can inject it.
// Messages it logs go to the "SessionConnection" log of the session's folder.
class SessionConnection {
 public:
  struct HeartbeatSettings {
    // Heartbeats are sent, and silence makes the peer count as lost.
    bool enabled = true;
    // Least time in seconds between two sends before a heartbeat goes out.
    float interval = 1.0F;
    // Number of intervals of silence after which the peer counts as lost.
    std::uint32_t maxLost = 10;
  };

  // Creates the DEALER socket on the shared context with linger 0 and the
  // default heartbeat settings; sessionUuid names the session folder whose
  // "Logs" receive the connection's log. Throws zmq::error_t when the socket
  // cannot be created or configured.
  SessionConnection(std::shared_ptr<zmq::context_t> context, std::string_view sessionUuid);
  // Closes the socket (before the context is released).
  ~SessionConnection();
  SessionConnection(const SessionConnection&) = delete;
  SessionConnection& operator=(const SessionConnection&) = delete;

  // Out of process, the channel runs over loopback TCP and is authenticated
  // with CURVE; in process it is not. Call one of these before Bind/Connect.
  // Keys are 40-character Z85 texts; throws zmq::error_t for a malformed key.
  // Server side: only peers that know the public key matching serverSecretKey
  // complete the handshake; nothing from other peers is ever received.
  void UseCurveServer(const std::string& serverSecretKey);
  // Client side: the server's public key and this end's own key pair.
  void UseCurveClient(const std::string& serverPublicKey, const std::string& publicKey, const std::string& secretKey);

  // Server side: binds the endpoint (a TCP endpoint may end in "*" for a port
  // the operating system picks) and resets both time points. Throws zmq::error_t.
  void Bind(const std::string& endpoint);
  // Client side: connects to the endpoint and resets both time points. Throws zmq::error_t.
  void Connect(const std::string& endpoint);
  // The last bound or connected endpoint; after a TCP bind with "*" it carries
  // the chosen port. Throws zmq::error_t (also after Close).
  std::string GetLastEndpoint() const;
  // Closes the socket and forgets it; afterwards sends and receives fail and
  // IsAlive is false (with heartbeats enabled). Safe to call twice.
  void Close();

  // Sends the frames in order without waiting. On success the multipart is
  // emptied, the last-sent time is set (postponing the next heartbeat) and the
  // result is true. Returns false when closed, or when the message cannot be
  // queued right now (no peer, or its queue is full); the frames not sent stay
  // in the multipart. Other socket errors are thrown as zmq::error_t.
  bool SendMultipart(zmq::multipart_t& message);
  // Messages (heartbeats included) that one ReceiveMultipart call reads at most.
  static constexpr std::size_t kMaxMessagesPerReceive = 64;

  // Receives the next data message without waiting into `message` (emptied
  // first) and returns true. Heartbeats (every one-frame message, whatever its
  // content) are swallowed on the way. Any received message sets the
  // last-received time. Returns false when nothing is waiting, when closed, on
  // a socket error (logged), or after kMaxMessagesPerReceive heartbeats, so that
  // a peer sending without pause cannot hold the caller's thread.
  bool ReceiveMultipart(zmq::multipart_t& message);
  // The same, reading at most `budget` messages (heartbeats included) and
  // taking each one read off it; false once it is spent, and the messages left
  // wait for a later call.
  bool ReceiveMultipart(zmq::multipart_t& message, std::size_t& budget);
  // Sends the one-frame heartbeat when heartbeats are enabled and at least one
  // interval has passed since the last send. A heartbeat that would block is
  // dropped; a failed one is logged and tried again on the next call.
  void SendHeartbeat();
  // True when heartbeats are disabled; false when closed; otherwise true while
  // fewer than maxLost intervals have passed since the last received message.
  bool IsAlive() const;
  // The socket's descriptor for an event loop (the messaging library's own),
  // -1 when closed. It tells of a change by an edge only: once it fired, read
  // until HasInput is false, and only then wait on it again.
  int GetDescriptor() const;
  // Whether a message waits to be read; false when closed or on an error. Also
  // takes in what the socket was told meanwhile, so that its descriptor fires
  // again on the next message.
  bool HasInput();
  // Calls the input-noticed hook when one is set and a message waits.
  void NoticeInput();
  // Called after a send that took in the news of a waiting message (a send lets
  // the socket catch up with what it was told, and its descriptor then fires no
  // edge for that message): the owner reads it as the descriptor would have had it.
  void SetOnInputNoticed(std::function<void()> noticed) { onInputNoticed_ = std::move(noticed); }
  // Whether any message (heartbeat or data) has been received since construction.
  bool HasReceived() const { return hasReceived_; }

  const HeartbeatSettings& GetHeartbeatSettings() const { return heartbeat_; }
  // Replaces the settings; the owner applies the negotiated ones before use.
  void SetHeartbeatSettings(const HeartbeatSettings& settings) { heartbeat_ = settings; }

 private:
  void ResetTimes();

  zmq::socket_t socket_;
  std::shared_ptr<zmq::context_t> context_;
  utils::TimePoint lastReceived_;
  utils::TimePoint lastSent_;
  HeartbeatSettings heartbeat_;
  spdlog::logger logger_;
  std::function<void()> onInputNoticed_;
  bool hasReceived_ = false;
};

}  // namespace kestrel::session
