// The session channel over loopback TCP, as a server in its own process uses it.
#include <chrono>
#include <regex>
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
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (connection.ReceiveMultipart(message)) {
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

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
  EXPECT_TRUE(std::regex_match(endpoint, std::regex(R"(tcp://127\.0\.0\.1:[0-9]+)"))) << endpoint;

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
  server.SendHeartbeat();
  SessionDataProvider provider(server, kUuid);
  zmq::multipart_t reply;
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

}  // namespace
}  // namespace kestrel::session
