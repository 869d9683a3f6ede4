#pragma once

// Two ends of one in-process session channel on a shared context, with the
// library's clock replaced by a manual one.

#include <atomic>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Include/Utils/time.h"
#include "Source/Session/session_connection.h"

namespace kestrel::session::test {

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
