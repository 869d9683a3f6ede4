// The session channel over loopback TCP, as a server in its own process uses it.
#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Source/Session/protocol.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_provider.h"

namespace kestrel::session {
namespace {

using transport::InterfaceID;

// Waits for the network (not for the product's time) until a data message arrives.
bool ReceiveWithin(SessionConnection& connection, zmq::multipart_t& message,
                   std::chrono::seconds limit = std::chrono::seconds(5)) {
  // The deadline uses steady_clock because a test may have a ManualClock installed, which does not
  // move by itself.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connection.ReceiveMultipart(message)) {
      return true;
    }
    // ReceiveMultipart returns false at once when no data is waiting, also after it has absorbed a
    // heartbeat, so the wait is a poll.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

// Retries while the TCP connection is still being set up, since a send without a peer returns
// false. A failed send leaves the frames in `message`, so the same message can be offered again.
bool SendWithin(SessionConnection& connection, zmq::multipart_t& message) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    if (connection.SendMultipart(message)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(SessionConnectionTcpTest, ClientReachesTheServerAtTheReportedPort) {
  constexpr std::string_view kUuid = "00000000-0000-0000-0000-0000000000tc";
  auto context = std::make_shared<zmq::context_t>();
  SessionConnection server(context, kUuid);
  server.Bind(std::string(transport::kSessionEndpointTcp));
  const std::string endpoint = server.GetLastEndpoint();
  constexpr std::string_view kPrefix = "tcp://127.0.0.1:";
  ASSERT_TRUE(endpoint.starts_with(kPrefix)) << endpoint;
  const std::string port = endpoint.substr(kPrefix.size());
  EXPECT_FALSE(port.empty());
  EXPECT_TRUE(std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) << endpoint;

  SessionConnection client(context, kUuid);
  client.Connect(endpoint);

  // The client speaks first (a DEALER only sends once the peer is connected).
  auto request = transport::MakeSessionData(InterfaceID::SessionEEG, 1, zmq::message_t());
  ASSERT_TRUE(SendWithin(client, request));
  zmq::multipart_t received;
  ASSERT_TRUE(ReceiveWithin(server, received));
  EXPECT_EQ(transport::ReadSessionData(received)->id, InterfaceID::SessionEEG);

  // The server answers through its provider; a heartbeat on the way is swallowed.
  utils::ManualClock clock(utils::Now() + std::chrono::seconds(1));
  utils::ScopedClock scoped(clock);
  // The clock now stands at least one second past Bind, so a heartbeat is due. It goes out before
  // the reply, and the client has to skip it to reach the data.
  server.SendHeartbeat();
  SessionDataProvider provider(server, kUuid);
  zmq::multipart_t reply;
  // Only the command and payload are given here; the provider puts the interface ID in front,
  // which is why the payload is found at index 2 on the client.
  reply.add(transport::MakeInt32Frame(0));
  reply.add(zmq::message_t(std::string("bytes")));
  ASSERT_TRUE(provider.SendData(InterfaceID::SessionEEG, reply));
  ASSERT_TRUE(ReceiveWithin(client, received));
  const auto data = transport::ReadSessionData(received);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->command, 0);
  EXPECT_EQ(received[2].to_string(), "bytes");
  EXPECT_TRUE(client.HasReceived());
}

struct KeyPair {
  std::string publicKey;
  std::string secretKey;
};

KeyPair MakeKeyPair() {
  // zmq_curve_keypair writes each key as 40 characters of Z85 text and a terminating zero, hence
  // 41 bytes.
  char publicKey[41];
  char secretKey[41];
  if (zmq_curve_keypair(publicKey, secretKey) != 0) {
    throw zmq::error_t();
  }
  return {publicKey, secretKey};
}

// Watches a socket from before it connects until its handshake fails or the
// peer drops it.
class HandshakeWatch {
 public:
  // Must be constructed before `socket` connects, or an early failure event could be missed. Only
  // failure and disconnect events are subscribed to, so the arrival of any event is the answer and
  // its content need not be read.
  HandshakeWatch(zmq::context_t& context, zmq::socket_t& socket)
      : socket_(socket), monitor_(context, zmq::socket_type::pair) {
    // The counter gives each watch its own endpoint, as an inproc name can be bound only once at a
    // time in a context.
    static int next = 0;
    const std::string endpoint = "inproc://curve_monitor_" + std::to_string(next++);
    const int events = ZMQ_EVENT_HANDSHAKE_FAILED_NO_DETAIL | ZMQ_EVENT_HANDSHAKE_FAILED_PROTOCOL |
                       ZMQ_EVENT_HANDSHAKE_FAILED_AUTH | ZMQ_EVENT_DISCONNECTED;
    if (zmq_socket_monitor(socket_.handle(), endpoint.c_str(), events) != 0) {
      throw zmq::error_t();
    }
    monitor_.set(zmq::sockopt::linger, 0);
    monitor_.set(zmq::sockopt::rcvtimeo, 5000);
    monitor_.connect(endpoint);
  }
  // A null endpoint stops the monitor. The socket is held by reference and must outlive the watch,
  // so declare the watch after it.
  ~HandshakeWatch() { zmq_socket_monitor(socket_.handle(), nullptr, 0); }

  // Waits for the network, at most 5 s.
  bool Failed() {
    zmq::multipart_t event;
    // The result is false when the 5000 ms receive timeout passes without an event.
    return event.recv(monitor_);
  }

 private:
  zmq::socket_t& socket_;
  zmq::socket_t monitor_;
};

TEST(SessionConnectionTcpTest, CurveChannelAcceptsOnlyPeersThatKnowTheServerKey) {
  constexpr std::string_view kUuid = "00000000-0000-0000-0000-0000000000cv";
  auto context = std::make_shared<zmq::context_t>();
  const KeyPair serverKeys = MakeKeyPair();
  const KeyPair clientKeys = MakeKeyPair();

  SessionConnection server(context, kUuid);
  // Set before Bind, because libzmq applies CURVE options only to later binds and connects.
  server.UseCurveServer(serverKeys.secretKey);
  server.Bind(std::string(transport::kSessionEndpointTcp));
  const std::string endpoint = server.GetLastEndpoint();

  // A peer with a wrong server key and a peer without CURVE: their messages
  // never arrive.
  const KeyPair otherKeys = MakeKeyPair();
  for (const bool useCurve : {true, false}) {
    zmq::socket_t intruder(*context, zmq::socket_type::dealer);
    intruder.set(zmq::sockopt::linger, 0);
    if (useCurve) {
      // The client key pair is a valid one, so in this pass the wrong server key alone makes the
      // handshake fail. The other pass sets no CURVE option at all.
      intruder.set(zmq::sockopt::curve_serverkey, otherKeys.publicKey);
      intruder.set(zmq::sockopt::curve_publickey, clientKeys.publicKey);
      intruder.set(zmq::sockopt::curve_secretkey, clientKeys.secretKey);
    }
    HandshakeWatch watch(*context, intruder);
    // The message sent next has two frames because a one-frame message would be absorbed as a
    // heartbeat and could not show up in the check after the loop.
    intruder.connect(endpoint);
    (void)intruder.send(zmq::str_buffer("x"), zmq::send_flags::sndmore | zmq::send_flags::dontwait);
    (void)intruder.send(zmq::str_buffer("y"), zmq::send_flags::dontwait);
    EXPECT_TRUE(watch.Failed()) << useCurve;
  }
  zmq::multipart_t received;
  // Both handshakes are known to have failed by now, so an empty queue does not just mean that the
  // check came too early.
  EXPECT_FALSE(server.ReceiveMultipart(received));

  SessionConnection client(context, kUuid);
  client.UseCurveClient(serverKeys.publicKey, clientKeys.publicKey, clientKeys.secretKey);
  client.Connect(endpoint);
  auto request = transport::MakeSessionData(InterfaceID::NFB, 1, zmq::message_t());
  ASSERT_TRUE(SendWithin(client, request));
  ASSERT_TRUE(ReceiveWithin(server, received));
  EXPECT_EQ(transport::ReadSessionData(received)->id, InterfaceID::NFB);
  EXPECT_FALSE(server.ReceiveMultipart(received));
}

}  // namespace
}  // namespace kestrel::session
