#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <flatbuffers/flatbuffers.h>
#include <zmq.hpp>
#include <zmq_addon.hpp>

#include "Source/Session/curve_keys.h"
#include "Source/Session/message_types.h"

namespace lumaro::test {

// The stand-alone server's side of the request channel and the broadcasts,
// played by the test: a REP and a PUB socket on loopback TCP (operating-system
// ports) behind CURVE with the keys of `dataDirectory` (made when missing), so
// a client with that data directory gets in. Replies and broadcasts are
// scripted by the test; nothing is answered on its own. Test thread only.
class FakeServerPeer {
 public:
  explicit FakeServerPeer(const std::filesystem::path& dataDirectory);
  ~FakeServerPeer();
  FakeServerPeer(const FakeServerPeer&) = delete;
  FakeServerPeer& operator=(const FakeServerPeer&) = delete;

  const std::string& RequestEndpoint() const { return requestEndpoint_; }
  const std::string& BroadcastEndpoint() const { return broadcastEndpoint_; }
  const kestrel::session::CurveKeys& Keys() const { return keys_; }
  const std::shared_ptr<zmq::context_t>& Context() const { return context_; }

  // The next request, waiting at most `limit` for it to arrive.
  std::optional<zmq::multipart_t> NextRequest(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // Whether a request is waiting, after at most `limit`.
  bool HasRequest(std::chrono::milliseconds limit);
  // [type][finished table]; clears the builder.
  void Reply(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder);
  void ReplyRaw(zmq::multipart_t message);
  // [topic][type][finished table]; clears the builder.
  void Broadcast(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder);
  void BroadcastRaw(zmq::multipart_t message);

 private:
  std::shared_ptr<zmq::context_t> context_;
  kestrel::session::CurveKeys keys_;
  spdlog::logger logger_;
  std::unique_ptr<kestrel::session::CurveAuthenticator> authenticator_;
  zmq::socket_t reply_;
  zmq::socket_t publish_;
  std::string requestEndpoint_;
  std::string broadcastEndpoint_;
};

// The server session's end of a session channel, played by the test: a ROUTER
// on loopback TCP behind CURVE with the same keys. It learns the client's
// routing id from the first message the client sends.
class FakeSessionPeer {
 public:
  FakeSessionPeer(std::shared_ptr<zmq::context_t> context, const kestrel::session::CurveKeys& keys);
  ~FakeSessionPeer();
  FakeSessionPeer(const FakeSessionPeer&) = delete;
  FakeSessionPeer& operator=(const FakeSessionPeer&) = delete;

  const std::string& Endpoint() const { return endpoint_; }
  // The next message from the client without its routing id (heartbeats included).
  std::optional<zmq::multipart_t> NextMessage(std::chrono::milliseconds limit = std::chrono::seconds(5));
  // [interface id][code][finished table] to the client; clears the builder. False before
  // the client's first message.
  bool Send(kestrel::transport::InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder& builder);
  bool SendRaw(zmq::multipart_t message);

 private:
  zmq::socket_t router_;
  std::string endpoint_;
  std::optional<zmq::message_t> peer_;
};

}  // namespace lumaro::test
