#pragma once

// Two ends of one in-process session channel on a shared context, with the
// library's clock replaced by a manual one.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Include/Utils/time.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_connection.h"

namespace kestrel::session::test {

// One data message as the client end received it.
struct ReceivedData {
  transport::InterfaceID id;
  std::int32_t command;
  std::vector<std::uint8_t> payload;
};

// Every data message waiting at that end of a channel (heartbeats are absorbed
// by the connection); each must have the data message form.
inline std::vector<ReceivedData> ReceiveAll(SessionConnection& end) {
  std::vector<ReceivedData> received;
  zmq::multipart_t message;
  while (end.ReceiveMultipart(message)) {
    const auto data = transport::ReadSessionData(message);
    EXPECT_TRUE(data.has_value());
    if (data) received.push_back({data->id, data->command, {data->payload.begin(), data->payload.end()}});
    message.clear();
  }
  return received;
}

class SessionChannelTest : public ::testing::Test {
 protected:
  static constexpr std::string_view kUuid = "00000000-0000-0000-0000-000000000001";

  SessionChannelTest()
      : clock_(utils::FromTicks(1'000 * utils::kTicksPerSecond)),
        scopedClock_(clock_),
        context_(std::make_shared<zmq::context_t>()),
        server_(context_, kUuid),
        client_(context_, kUuid) {
    static std::atomic<int> next{0};
    const std::string endpoint = fmt::format("inproc://session_channel_test_{}", next++);
    server_.Bind(endpoint);
    client_.Connect(endpoint);
  }

  void Advance(double seconds) { clock_.Advance(utils::SecondsToTicks(seconds)); }

  utils::ManualClock clock_;
  utils::ScopedClock scopedClock_;
  std::shared_ptr<zmq::context_t> context_;
  SessionConnection server_;
  SessionConnection client_;
};

}  // namespace kestrel::session::test
