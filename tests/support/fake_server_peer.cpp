#include "support/fake_server_peer.h"

#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"

namespace lumaro::test {

namespace transport = kestrel::transport;

namespace {

bool WaitReadable(zmq::socket_t& socket, std::chrono::milliseconds limit) {
  zmq::pollitem_t item{socket.handle(), 0, ZMQ_POLLIN, 0};
  return zmq::poll(&item, 1, limit) > 0;
}

}  // namespace

FakeServerPeer::FakeServerPeer(const std::filesystem::path& dataDirectory)
    : context_(std::make_shared<zmq::context_t>()),
      keys_(kestrel::session::LoadOrCreateCurveKeys(dataDirectory)),
      logger_(kestrel::utils::CreateLogger("FakeServerPeer")),
      authenticator_(std::make_unique<kestrel::session::CurveAuthenticator>(context_, keys_.client.publicKey, logger_)),
      reply_(*context_, zmq::socket_type::rep),
      publish_(*context_, zmq::socket_type::pub) {
  for (auto* socket : {&reply_, &publish_}) {
    socket->set(zmq::sockopt::linger, 0);
    kestrel::session::ApplyCurveServer(*socket, keys_);
    socket->bind("tcp://127.0.0.1:*");
  }
  requestEndpoint_ = reply_.get(zmq::sockopt::last_endpoint);
  broadcastEndpoint_ = publish_.get(zmq::sockopt::last_endpoint);
}

FakeServerPeer::~FakeServerPeer() {
  reply_.close();
  publish_.close();
  authenticator_.reset();
}

std::optional<zmq::multipart_t> FakeServerPeer::NextRequest(std::chrono::milliseconds limit) {
  if (!WaitReadable(reply_, limit)) {
    return std::nullopt;
  }
  zmq::multipart_t message;
  message.recv(reply_);
  return message;
}

bool FakeServerPeer::HasRequest(std::chrono::milliseconds limit) { return WaitReadable(reply_, limit); }

void FakeServerPeer::Reply(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder) {
  ReplyRaw(transport::MakeReply(type, transport::MakeTableFrame(builder)));
  builder.Clear();
}

void FakeServerPeer::ReplyRaw(zmq::multipart_t message) { message.send(reply_); }

void FakeServerPeer::Broadcast(kestrel::KestrelMessageType type, flatbuffers::FlatBufferBuilder& builder) {
  BroadcastRaw(transport::MakeBroadcast(type, transport::MakeTableFrame(builder)));
  builder.Clear();
}

void FakeServerPeer::BroadcastRaw(zmq::multipart_t message) { message.send(publish_); }

FakeSessionPeer::FakeSessionPeer(std::shared_ptr<zmq::context_t> context, const kestrel::session::CurveKeys& keys)
    : router_(*context, zmq::socket_type::router) {
  router_.set(zmq::sockopt::linger, 0);
  kestrel::session::ApplyCurveServer(router_, keys);
  router_.bind("tcp://127.0.0.1:*");
  endpoint_ = router_.get(zmq::sockopt::last_endpoint);
}

FakeSessionPeer::~FakeSessionPeer() { router_.close(); }

std::optional<zmq::multipart_t> FakeSessionPeer::NextMessage(std::chrono::milliseconds limit) {
  if (!WaitReadable(router_, limit)) {
    return std::nullopt;
  }
  zmq::multipart_t message;
  message.recv(router_);
  peer_.emplace(message.pop());
  return message;
}

bool FakeSessionPeer::Send(transport::InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder& builder) {
  auto message = transport::MakeSessionData(id, code, transport::MakeTableFrame(builder));
  builder.Clear();
  return SendRaw(std::move(message));
}

bool FakeSessionPeer::SendRaw(zmq::multipart_t message) {
  if (!peer_) {
    return false;
  }
  zmq::message_t id;
  id.copy(*peer_);
  message.push(std::move(id));
  return message.send(router_);
}

}  // namespace lumaro::test
