/*
 * Tests a BLE channel on top of a fake characteristic, with no radio or device involved. The
 * central test is a table of states and operations: a rig brings a new channel into a state by
 * public calls, applies one operation and derives the new state from what can be observed. The
 * remaining tests look at error texts, reading and writing, delivery to subscribers, and reads
 * from two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "devices/transport/ble/ble_gatt_channel.h"
#include "sdk/session/log_capture.h"

namespace {

using namespace TsDevice::BLE;
using Bytes = std::vector<std::uint8_t>;

const TsDevice::Utility::UUID kChannelService("0000180A-0000-1000-8000-00805F9B34FB");
const TsDevice::Utility::UUID kChar("00002A26-0000-1000-8000-00805F9B34FB");

// A platform characteristic without a radio: counts descriptor writes, keeps
// its value handlers, answers reads from `value`.
class FakeCharacteristic final : public Platform::ICharacteristic {
 public:
  Platform::Guid uuid() const override { return {}; }
  std::uint32_t properties() const override { return Platform::ReadBit | Platform::NotifyBit; }
  ReadResult readValue() override { return {readStatus, value}; }
  std::int32_t writeValue(const Bytes& data) override {
    // Recorded before the status is returned, so refused writes are in the list too and its size
    // counts attempts.
    written.push_back(data);
    return writeStatus;
  }
  std::int32_t writeNotifyDescriptor() override {
    // Counts refused descriptor writes as well as accepted ones.
    ++descriptorWrites;
    return descriptorStatus;
  }
  // The registry is public so that tests can see whether the channel has a handler attached, which
  // the channel itself does not tell.
  Platform::EventToken addValueChanged(ValueHandler handler) override { return handlers.add(std::move(handler)); }
  void removeValueChanged(Platform::EventToken token) override { handlers.remove(token); }
  void send(const Bytes& bytes) { handlers.invoke(bytes); }

  Bytes value{1, 2, 3};
  std::int32_t readStatus = Platform::Success;
  std::int32_t writeStatus = Platform::Success;
  std::int32_t descriptorStatus = Platform::Success;
  int descriptorWrites = 0;
  std::vector<Bytes> written;
  Platform::HandlerRegistry<const Bytes&> handlers;
};

// Mode 2 is the one that allows notifications; a channel with just 0 and 1 refuses to start them.
std::shared_ptr<RawChannelInfo> info(std::vector<std::int32_t> modes = {0, 1, 2}) {
  return std::make_shared<RawChannelInfo>(kChannelService, kChar, modes);
}

// Attached means that the channel has a characteristic. Pending is attached with notifications
// wanted but refused by the device, so no handler is in place. Wanted is the same wish without a
// characteristic, kept for the next attach.
enum class State { AttachedQuiet, Notifying, AttachedPending, DetachedQuiet, DetachedWanted };
enum class Op { StartNotify, StopNotify, Detach, Attach };

struct Rig {
  // Mirrors the characteristic the channel holds, and is null while detached. Each path that
  // changes the channel's characteristic must change this too, or observe looks at the wrong
  // handlers.
  std::shared_ptr<FakeCharacteristic> current = std::make_shared<FakeCharacteristic>();
  std::unique_ptr<BLEChannel> channel = std::make_unique<BLEChannel>(info(), current);

  // Expects a channel fresh from construction, which is AttachedQuiet; the other states are built
  // from there.
  void reach(State state) {
    switch (state) {
      case State::AttachedQuiet: return;
      case State::Notifying: channel->startNotify(); return;
      case State::AttachedPending: {
        channel->startNotify();
        auto refusing = std::make_shared<FakeCharacteristic>();
        refusing->descriptorStatus = Platform::AccessDenied;
        current = refusing;
        // The refusal is thrown to the caller, yet the channel keeps both the new characteristic
        // and the wish to notify. That combination is the pending state.
        EXPECT_THROW(channel->setCharacteristic(refusing), std::runtime_error);
        refusing->descriptorStatus = Platform::Success;  // the device accepts from now on
        return;
      }
      case State::DetachedQuiet:
        channel->setCharacteristic(nullptr);
        current.reset();
        return;
      case State::DetachedWanted:
        channel->setCharacteristic(nullptr);
        current.reset();
        // Without a characteristic this does not throw; it just records the wish.
        channel->startNotify();
        return;
    }
  }

  void apply(Op op) {
    switch (op) {
      case Op::StartNotify: channel->startNotify(); return;
      case Op::StopNotify: channel->stopNotify(); return;
      case Op::Detach:
        channel->setCharacteristic(nullptr);
        current.reset();
        return;
      case Op::Attach:
        // A new object for each attach, so a handler found on it afterwards must have been added
        // by this attach.
        current = std::make_shared<FakeCharacteristic>();
        channel->setCharacteristic(current);
        return;
    }
  }

  // Works out the state from outside. A failed read means detached, which holds only while the
  // fake's readStatus is Success. The handler then separates Notifying from AttachedPending,
  // because isNotifying is true for both.
  State observe() {
    Bytes out;
    const bool attached = channel->read(out);
    const bool handler = current && !current->handlers.empty();
    if (!attached) return channel->isNotifying() ? State::DetachedWanted : State::DetachedQuiet;
    if (handler) return State::Notifying;
    return channel->isNotifying() ? State::AttachedPending : State::AttachedQuiet;
  }
};

TEST(BleGattChannel, StateTable) {
  using enum State;
  // StopNotify ends only a running notification: the pending and wanted states keep their wish.
  // Detaching turns Notifying into DetachedWanted, and the next attach turns that back into
  // Notifying, which is how notifications outlive a lost link.
  const struct {
    State from;
    Op op;
    State to;
  } cases[] = {
      {AttachedQuiet, Op::StartNotify, Notifying},
      {Notifying, Op::StartNotify, Notifying},
      {AttachedPending, Op::StartNotify, Notifying},
      {DetachedQuiet, Op::StartNotify, DetachedWanted},
      {DetachedWanted, Op::StartNotify, DetachedWanted},
      {AttachedQuiet, Op::StopNotify, AttachedQuiet},
      {Notifying, Op::StopNotify, AttachedQuiet},
      {AttachedPending, Op::StopNotify, AttachedPending},
      {DetachedQuiet, Op::StopNotify, DetachedQuiet},
      {DetachedWanted, Op::StopNotify, DetachedWanted},
      {AttachedQuiet, Op::Detach, DetachedQuiet},
      {Notifying, Op::Detach, DetachedWanted},
      {AttachedPending, Op::Detach, DetachedWanted},
      {DetachedQuiet, Op::Detach, DetachedQuiet},
      {DetachedWanted, Op::Detach, DetachedWanted},
      {AttachedQuiet, Op::Attach, AttachedQuiet},
      {Notifying, Op::Attach, Notifying},
      {AttachedPending, Op::Attach, Notifying},
      {DetachedQuiet, Op::Attach, AttachedQuiet},
      {DetachedWanted, Op::Attach, Notifying},
  };
  for (const auto& c : cases) {
    Rig rig;
    rig.reach(c.from);
    // Stops here if the starting state was not reached, since the result of the operation would
    // then mean nothing.
    ASSERT_EQ(rig.observe(), c.from);
    rig.apply(c.op);
    EXPECT_EQ(rig.observe(), c.to) << static_cast<int>(c.from) << " op " << static_cast<int>(c.op);
  }
}

TEST(BleGattChannel, ConstructionNeedsInfoAndCharacteristic) {
  try {
    BLEChannel(nullptr, std::make_shared<FakeCharacteristic>());
    // Reached only if the constructor did not throw; FAIL also returns from the test.
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Raw Channel Info cannot be null.");
  }
  try {
    BLEChannel(info(), nullptr);
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Gatt Characteristic cannot be null.");
  }
}

TEST(BleGattChannel, ReadAppendsAndFailuresAreFalse) {
  lumaro::test::ScopedDefaultLogCapture log;
  auto characteristic = std::make_shared<FakeCharacteristic>();
  BLEChannel channel(info(), characteristic);
  // Starts with content to show that read appends: 9, 9 is followed by 1, 2, 3 and nothing is
  // cleared.
  Bytes out{9, 9};
  EXPECT_TRUE(channel.read(out));
  EXPECT_EQ(out, (Bytes{9, 9, 1, 2, 3}));

  characteristic->readStatus = Platform::Unreachable;
  EXPECT_FALSE(channel.read(out));
  EXPECT_TRUE(log.Contains("warning Failed read characteristic value: Unreachable"));

  EXPECT_TRUE(channel.write({4}));
  characteristic->writeStatus = Platform::ProtocolError;
  EXPECT_FALSE(channel.write({5}));
  // The accepted {4} and the refused {5} both reached the characteristic. After the detach below
  // the count stays at 2, because {6} is turned away by the channel itself.
  EXPECT_EQ(characteristic->written.size(), 2u);

  channel.setCharacteristic(nullptr);
  EXPECT_FALSE(channel.read(out));
  EXPECT_FALSE(channel.write({6}));
  EXPECT_EQ(characteristic->written.size(), 2u);
}

TEST(BleGattChannel, NotifyWithoutTheModeIsRefusedAttachedOrNot) {
  auto characteristic = std::make_shared<FakeCharacteristic>();
  BLEChannel channel(info({0, 1}), characteristic);
  // The first round runs attached and the second detached. Both must give the same error, so the
  // mode is checked whether or not there is a characteristic, and no wish is recorded for later.
  for (int round = 0; round < 2; ++round) {
    try {
      channel.startNotify();
      FAIL();
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), "Unable start notify: [" + kChar.toString() + "] [unsupported mode]");
    }
    channel.setCharacteristic(nullptr);
  }
  EXPECT_EQ(characteristic->descriptorWrites, 0);
}

TEST(BleGattChannel, NotificationsReachLiveSubscribersOnlyAndStopAfterStopNotify) {
  auto characteristic = std::make_shared<FakeCharacteristic>();
  auto channel = std::make_unique<BLEChannel>(info(), characteristic);
  channel->startNotify();
  // A repeated start changes nothing: the descriptor is written once.
  channel->startNotify();
  EXPECT_EQ(characteristic->descriptorWrites, 1);

  std::vector<Bytes> got;
  auto keep = std::make_shared<IBLEChannel::NotificationBus::Function>([&](const Bytes& v) { got.push_back(v); });
  auto dropped = std::make_shared<IBLEChannel::NotificationBus::Function>([&](const Bytes&) { FAIL(); });
  channel->eventBus().lock()->subscribe(keep);
  channel->eventBus().lock()->subscribe(dropped);
  // Releasing the last reference ends the subscription without an unsubscribe; if the bus kept the
  // function alive, the send below would reach FAIL.
  dropped.reset();
  characteristic->send({7, 8});
  EXPECT_EQ(got, (std::vector<Bytes>{{7, 8}}));

  channel->stopNotify();
  EXPECT_FALSE(channel->isNotifying());
  characteristic->send({9});
  // The handler went with stopNotify, so {9} finds no receiver and the earlier {7, 8} remains the
  // one delivery.
  EXPECT_EQ(got.size(), 1u);
  channel->startNotify();
  // Starting after a stop writes the descriptor again; the earlier write is not taken as still
  // valid.
  EXPECT_EQ(characteristic->descriptorWrites, 2);

  channel.reset();
  // The characteristic outlives the channel here, so a handler left behind could call into a
  // destroyed channel.
  EXPECT_TRUE(characteristic->handlers.empty());
}

TEST(BleGattChannel, RefusedDescriptorNamesTheCharacteristic) {
  auto characteristic = std::make_shared<FakeCharacteristic>();
  characteristic->descriptorStatus = Platform::AccessDenied;
  BLEChannel channel(info(), characteristic);
  try {
    channel.startNotify();
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "Unable set notification callback: [" + kChar.toString() + "]");
  }
  // A refused start leaves no wish behind, unlike a refusal while a new characteristic is being
  // set, where isNotifying stays true.
  EXPECT_FALSE(channel.isNotifying());
}

TEST(BleGattChannel, ConcurrentReadsComeOneAfterAnother) {
  // A characteristic that notices when two reads overlap.
  class Overlap final : public Platform::ICharacteristic {
   public:
    Platform::Guid uuid() const override { return {}; }
    std::uint32_t properties() const override { return Platform::ReadBit; }
    ReadResult readValue() override {
      // The exchange returns the previous value, so true means that another thread is between here
      // and the reset below.
      if (inside_.exchange(true)) overlapped = true;
      // Gives up the processor in the middle of the read, which makes an overlap likely if the
      // channel does not serialise its reads.
      std::this_thread::yield();
      inside_ = false;
      return {Platform::Success, {1}};
    }
    std::int32_t writeValue(const Bytes&) override { return 0; }
    std::int32_t writeNotifyDescriptor() override { return 0; }
    Platform::EventToken addValueChanged(ValueHandler) override { return 1; }
    void removeValueChanged(Platform::EventToken) override {}
    std::atomic<bool> overlapped{false};

   private:
    std::atomic<bool> inside_{false};
  };
  auto characteristic = std::make_shared<Overlap>();
  BLEChannel channel(info(), characteristic);
  // Two threads make 200 reads each, and each read has its own buffer, so the channel and its
  // characteristic are all they share.
  auto reader = [&] {
    for (int i = 0; i < 200; ++i) {
      Bytes out;
      channel.read(out);
    }
  };
  std::thread a(reader), b(reader);
  a.join();
  b.join();
  EXPECT_FALSE(characteristic->overlapped);
}

}  // namespace
