/*
 * Tests a channel's constructor checks, then its reads and writes against a scripted peer on a
 * pseudo-terminal. Each fixture test takes the channel of the device that SerialDeviceTest has
 * already opened, so bytes run from peer_ through the port into read, and from write back to the
 * peer. Calls that have to block run under std::async and are released by a gated part, the manual
 * clock or a disconnect. A time limit of 0 waits without end, so tests of a time-out pass a
 * positive limit and move the clock through advanceUntilDone.
 */
#include "devices/transport/serial/sp_channel.h"

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <cstdint>
#include <future>
#include <stdexcept>
#include <string>
#include <vector>

#include "sdk/serial/serial_fixture.h"

namespace {

using lumaro::test::Bytes;
using TsDevice::SerialPortUSB::RawChannelInfo;
using TsDevice::SerialPortUSB::SPChannel;
using TsDevice::SerialPortUSB::SPCtx;

// Byte i is first + i, wrapping past 255, so a lost, repeated or swapped byte breaks a comparison:
// counting(20, 1) gives 1 to 20.
Bytes counting(std::size_t size, std::uint8_t first = 0) {
  Bytes out(size);
  for (std::size_t i = 0; i < size; ++i) out[i] = static_cast<std::uint8_t>(first + i);
  return out;
}

TEST(SPChannelConstruction, NullPartsAreRefusedPortFirst) {
  const auto context = std::make_shared<SPCtx>();
  const auto port = std::make_shared<asio::serial_port>(context->ioContext());
  const auto info = std::make_shared<RawChannelInfo>("id", std::vector<std::int32_t>{0, 1, 2});
  struct Case {
    std::shared_ptr<asio::serial_port> port;
    std::shared_ptr<RawChannelInfo> info;
    const char* message;
  };
  // With both parts null the port's message is expected, which pins the order of the two checks.
  for (const auto& c :
       {Case{nullptr, nullptr, "Serial port cannot be null."}, Case{nullptr, info, "Serial port cannot be null."},
        Case{port, nullptr, "Raw Channel Info cannot be null."}}) {
    try {
      SPChannel channel(c.port, c.info, context);
      FAIL() << "no error for " << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

class SPChannelTest : public lumaro::test::SerialDeviceTest {};

// Each case: a 20-byte reply, read 12 at a time into a vector that already
// holds `before`; the 8 left over come with the next read.
TEST_F(SPChannelTest, ReadInsertsTheRequestedBytesAtThePosition) {
  struct Case {
    const char* name;
    Bytes before;
    std::size_t position;
    Bytes expected;
  };
  const Bytes reply = counting(20, 1);
  const Bytes first12(reply.begin(), reply.begin() + 12);
  const auto join = [](Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  };
  // In the last row the vector holds one byte and the position is 3: indexes 1 and 2 become zero
  // and the 12 bytes start at index 3, 15 bytes in all.
  const std::vector<Case> cases = {
      {"into an empty vector", {}, 0, first12},
      {"position 0 inserts before what is there", {0xA, 0xB, 0xC}, 0, join(first12, {0xA, 0xB, 0xC})},
      {"position at the end appends", {0xA}, 1, join({0xA}, first12)},
      {"position beyond the end pads up to it only", {0xA}, 3, join({0xA, 0, 0}, first12)},
  };
  const auto ch = channel();
  for (const auto& c : cases) {
    peer_.send(reply);
    Bytes out = c.before;
    EXPECT_TRUE(ch->read(out, c.position, 12, 0)) << c.name;
    EXPECT_EQ(out, c.expected) << c.name;
    // Proves that the first read kept to its count, and empties the port before the next case
    // sends the same reply.
    Bytes rest;
    EXPECT_TRUE(ch->read(rest, 0, 8, 0));
    EXPECT_EQ(rest, Bytes(reply.begin() + 12, reply.end())) << c.name;
  }
}

TEST_F(SPChannelTest, NegativeCountReturnsWhatHasArrivedAndZeroCountReadsNothing) {
  const auto ch = channel();
  Bytes out{7};
  EXPECT_TRUE(ch->read(out, 0, 0, 0));
  EXPECT_EQ(out, Bytes{7});

  peer_.send({1, 2, 3});
  // A count of -1 may return one byte or all three, so the loop appends at got.size() until the
  // three are in.
  Bytes got;
  while (got.size() < 3) ASSERT_TRUE(ch->read(got, got.size(), -1, 0));
  EXPECT_EQ(got, (Bytes{1, 2, 3}));
}

TEST_F(SPChannelTest, ReadWaitsForTheLaterPartsOfAReply) {
  peer_.setScript(
      2,
      [](const Bytes&) {
        return std::vector<Bytes>{{1, 2}, {3, 4, 5}};
      },
      /*gateParts=*/true);
  const auto ch = channel();
  ASSERT_TRUE(ch->write({0x10, 0x11}, 0));
  auto call = std::async(std::launch::async, [&] {
    Bytes out;
    const bool ok = ch->read(out, 0, 5, 0);
    return std::make_pair(ok, out);
  });
  // The read wants 5 bytes and at most 2 have been let through, so it cannot be done, whether or
  // not its thread has started yet.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds(0)), std::future_status::timeout);
  peer_.releasePart();
  const auto [ok, out] = call.get();
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, (Bytes{1, 2, 3, 4, 5}));
  EXPECT_EQ(peer_.received(), (Bytes{0x10, 0x11}));
}

TEST_F(SPChannelTest, ReadWhileStreamingIsRefusedAtOnce) {
  const auto ch = channel();
  ch->startNotify();
  Bytes out{9};
  // Nothing was sent and there is no time limit, so a read that waited instead of refusing would
  // hang here.
  EXPECT_FALSE(ch->read(out, 0, -1, 0));
  EXPECT_EQ(out, Bytes{9});
  ch->stopNotify();
}

TEST_F(SPChannelTest, ReadTimesOutOnSilenceAndLosesNothingLater) {
  const auto ch = channel();
  Bytes out;
  // Some clock steps may pass before the read begins to wait, so the clock is moved until the call
  // returns rather than by a fixed amount.
  EXPECT_FALSE(advanceUntilDone(std::async(std::launch::async, [&] { return ch->read(out, 0, 4, 1.0); })));
  EXPECT_TRUE(out.empty());
  // A wait left pending by the timed-out read could swallow these bytes; getting all four back
  // shows that none is.
  peer_.send({5, 6, 7, 8});
  EXPECT_TRUE(ch->read(out, 0, 4, 0));
  EXPECT_EQ(out, (Bytes{5, 6, 7, 8}));
}

TEST_F(SPChannelTest, WriteTimesOutWhenThePeerStopsReading) {
  const auto ch = channel();
  peer_.setStalled(true);
  const Bytes big(1 << 20, 0x55);  // far more than a pseudo-terminal buffers
  EXPECT_FALSE(advanceUntilDone(std::async(std::launch::async, [&] { return ch->write(big, 0.5); })));
  // The peer must read again first: the next write has no time limit and could block behind what
  // is left of the big one.
  peer_.setStalled(false);
  peer_.clearReceived();
  EXPECT_TRUE(ch->write({1, 2, 3}, 0));
}

TEST_F(SPChannelTest, ClosingThePortEndsABlockedRead) {
  const auto ch = channel();
  auto call = std::async(std::launch::async, [&] {
    Bytes out;
    return ch->read(out, 0, -1, 0);
  });
  // The disconnect may come before the read starts or while it waits; both must give false, so no
  // synchronisation is needed.
  device_->disconnect();
  EXPECT_FALSE(call.get());
  Bytes out;
  EXPECT_FALSE(ch->write({1}, 0)) << "a closed port writes nothing";
}

}  // namespace
