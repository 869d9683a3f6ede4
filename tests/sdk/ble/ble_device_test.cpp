/*
 * Runs the BLE device against a simulated radio whose answers can be scripted to fail or hang.
 * Work that may pause goes through drive, which runs it on another thread and advances the manual
 * clock, so retry pauses cost no real time. The first tests cover creation: discovery, retries and
 * pairing. The later ones drop the link and check state, announcements and restored notifications,
 * then hold a status query open to force overlaps between reading, destruction and disconnecting.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include "devices/transport/ble/ble_device.h"
#include "sdk/ble/ble_fixture.h"
#include "support/wait_counter.h"

namespace {

using namespace TsDevice::BLE;
using lumaro::test::guid;
using Bytes = std::vector<std::uint8_t>;

constexpr std::uint64_t kAddress = 0x0A1B2C3D4E5F;
const char* kService = "6E400001-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kData = "6E400003-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kCommand = "6E400002-B5A3-F393-E0A9-E50E24DCCA9E";
const char* kInfoService = "0000180A-0000-1000-8000-00805F9B34FB";
const char* kFirmware = "00002A26-0000-1000-8000-00805F9B34FB";

class BleDeviceTest : public lumaro::test::BleRadioTest {
 protected:
  // The order of these calls matters: the discovery test expects the channels at indexes 0, 1 and
  // 2 in the same order.
  BleDeviceTest() {
    dev_ = peripheral(kAddress, u"Band 7");
    dev_->addCharacteristic(guid(kService), guid(kData), Platform::ReadBit | Platform::NotifyBit);
    dev_->addCharacteristic(guid(kService), guid(kCommand), Platform::WriteWithoutResponse);
    dev_->addCharacteristic(guid(kInfoService), guid(kFirmware), Platform::ReadBit);
  }

  std::unique_ptr<BLEDevice> open(bool pairing = false) {
    // Construction can pause on the manual clock between retries; called directly on this thread,
    // it would wait for a clock that nobody advances.
    return drive([&] {
      return std::make_unique<BLEDevice>(DeviceId(deviceAddressFromUInt64(kAddress)), PairingParam{pairing});
    });
  }

  // Returns the text of the creation error, or "created" when there was none. The device made on
  // success is destroyed at once.
  std::string openError(bool pairing = false) {
    try {
      open(pairing);
    } catch (const std::runtime_error& e) {
      return e.what();
    }
    return "created";
  }

  std::shared_ptr<SimPeripheral> dev_;
};

TEST_F(BleDeviceTest, DiscoveryBuildsChannelsWithModesInOrder) {
  const auto device = open();
  EXPECT_EQ(device->name(), "Band 7");
  EXPECT_EQ(device->connectionState(), 0);
  const auto infos = device->channelInfos();
  ASSERT_EQ(infos.size(), 3u);
  // Read and notify properties become modes 0 and 2. The command characteristic has just
  // write-without-response, which gives no mode at all, as the next check shows.
  EXPECT_EQ(infos[0]->modes(), (std::vector<std::int32_t>{0, 2}));
  EXPECT_TRUE(infos[1]->modes().empty());
  EXPECT_EQ(infos[2]->serviceUuid().toString(), kInfoService);
  EXPECT_TRUE(findChannel(device->channels(), TsDevice::Utility::UUID(kService), TsDevice::Utility::UUID(kData)));
}

TEST_F(BleDeviceTest, UnknownAddressCannotBeCreated) {
  try {
    // The comma expression gives drive an int to return; the device itself, if it were made, would
    // be destroyed on the worker thread.
    drive([] { return BLEDevice(DeviceId("00:00:00:00:00:01"), PairingParam{}), 0; });
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Cannot create BLE device: Device is not reachable. Device object pointer is null.");
  }
  EXPECT_TRUE(log_.Contains("error Cannot create BLE device: Device is not reachable. Device object pointer is null."));
}

TEST_F(BleDeviceTest, ServiceQueriesAreRetriedTwiceAfterPauses) {
  // Each scripted status answers one query, so three failures use up the first attempt and both
  // retries.
  dev_->script(Call::Services, {Scripted::status(1), Scripted::status(1), Scripted::status(1)});
  const auto start = clock_.MonotonicNow();
  EXPECT_EQ(openError(), "Cannot create BLE device: GetGattServices Failed: Unreachable");
  // Measured on the manual clock: the two pauses together take at least 1000 ms of its time, not
  // of real time.
  EXPECT_GE(clock_.MonotonicNow() - start, std::chrono::milliseconds(1000));
  // The number in the log counts down: 2 belongs to the first failure and 1 to the second.
  EXPECT_TRUE(log_.Contains("warning GetGattServices Failed: [Unreachable] [Attemtp]:[2]"));
  EXPECT_TRUE(log_.Contains("warning GetGattServices Failed: [Unreachable] [Attemtp]:[1]"));

  // With two failures scripted, the third attempt gets the radio's normal answer and creation
  // succeeds.
  dev_->script(Call::Services, {Scripted::status(1), Scripted::status(1)});
  EXPECT_EQ(open()->channelInfos().size(), 3u);
}

TEST_F(BleDeviceTest, CharacteristicFailureRestartsTheWholeDiscovery) {
  // Fails just the first characteristics query, the one for kService. Discovery then starts again
  // from the services, which is why two service queries are counted below.
  dev_->script(Call::Characteristics, {Scripted::status(3)});
  const auto device = open();
  EXPECT_EQ(log_.Count("GetCharacteristics Failed: [AccessDenied] [Service UUID]:[" + std::string(kService) +
                       "]  [Attemtp]:[2]"),
            1u);
  EXPECT_EQ(device->channelInfos().size(), 3u);
  EXPECT_EQ(dev_->calls(Call::Services), 2);
}

TEST_F(BleDeviceTest, PlatformErrorsOnTheLastAttemptBecomeTheGenericText) {
  // Scripted errors, unlike scripted statuses, lead to the generic text and leave no
  // GetGattServices line in the log.
  dev_->script(Call::Services, {Scripted::error(5), Scripted::error(5), Scripted::error(5)});
  EXPECT_EQ(openError(), "Cannot create BLE device: Failed read BLE GattServices/GatCharacteristics.");
  EXPECT_FALSE(log_.Contains("GetGattServices Failed"));
}

TEST_F(BleDeviceTest, PairingCases) {
  // Pairing is attempted only when it is required, possible and not yet done. An already paired
  // device passes even if it cannot pair, and a device that can neither pair nor is paired fails
  // without a call. Of the kinds tried, ConfirmOnly and DisplayPin are accepted, while ProvidePin
  // ends in a timeout.
  const struct {
    bool required;
    bool canPair;
    bool paired;
    std::int32_t kind;
    std::int32_t result;
    std::string outcome;
    int pairCalls;
  } cases[] = {
      {false, true, false, Platform::ConfirmOnly, 0, "created", 0},
      {true, false, false, Platform::ConfirmOnly, 0,
       "Cannot create BLE device: Device pairing failed: [Forbidden pairing]", 0},
      {true, false, true, Platform::ConfirmOnly, 0, "created", 0},
      {true, true, true, Platform::ConfirmOnly, 0, "created", 0},
      {true, true, false, Platform::ConfirmOnly, 0, "created", 1},
      {true, true, false, Platform::DisplayPin, 0, "created", 1},
      {true, true, false, Platform::ProvidePin, 0,
       "Cannot create BLE device: Device pairing failed. Pairing result: [AuthenticationTimeout]", 1},
      {true, true, false, Platform::ConfirmOnly, 19,
       "Cannot create BLE device: Device pairing failed. Pairing result: [Failed]", 1},
  };
  for (const auto& c : cases) {
    // Each case gets its own peripheral at its own address, the case index plus one above
    // kAddress, so its count of pairing calls starts at zero.
    auto peer = peripheral(kAddress + 1 + (&c - cases));
    peer->addCharacteristic(guid(kService), guid(kData), Platform::ReadBit);
    // The argument order differs from the struct: the result comes before the kind.
    peer->setPairing(c.canPair, c.paired, c.result, c.kind);
    std::string outcome = "created";
    try {
      drive([&] { return BLEDevice(DeviceId(deviceAddressFromUInt64(peer->address())), PairingParam{c.required}), 0; });
    } catch (const std::runtime_error& e) {
      outcome = e.what();
    }
    EXPECT_EQ(outcome, c.outcome) << (&c - cases);
    EXPECT_EQ(peer->calls(Call::Pair), c.pairCalls) << (&c - cases);
  }
}

TEST_F(BleDeviceTest, PairingRequestsOutsideOurPairingCallAreNotAccepted) {
  dev_->setPairing(true, false);
  const auto device = open(true);
  EXPECT_TRUE(dev_->isPaired());
  // The device accepted the request made during its own pairing call; one arriving later must find
  // no one to accept it.
  EXPECT_FALSE(dev_->requestPairing());
}

TEST_F(BleDeviceTest, LinkDropKeepsChannelsAndConnectRestoresNotifications) {
  const auto device = open();
  const auto channel =
      findChannel(device->channels(), TsDevice::Utility::UUID(kService), TsDevice::Utility::UUID(kData));
  // Shared with the subscriber: a delivery may still run when the test ends.
  auto values = std::make_shared<lumaro::test::WaitCounter>();
  // The subscriber has to stay in a local variable: the bus does not keep it alive, and a dropped
  // one gets no more calls.
  auto subscriber = std::make_shared<IBLEChannel::NotificationBus::Function>([values](const Bytes&) { values->add(); });
  channel->eventBus().lock()->subscribe(subscriber);
  channel->startNotify();
  dev_->notify(guid(kData), {1});
  values->waitFor(1);

  // Shared with the subscriber: a delivery may still run when the test ends.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  device->connectionStateBus().lock()->subscribe(onChange);
  dev_->dropLink();
  radio_.settle();
  changes->waitFor(1);
  EXPECT_EQ(device->connectionState(), 1);
  Bytes out;
  // The channel object survives the drop but has no working characteristic behind it, so reading
  // fails instead of throwing.
  EXPECT_FALSE(channel->read(out));

  drive([&] {
    device->connect();
    return 0;
  });
  changes->waitFor(2);  // the one announcement of connect
  EXPECT_EQ(device->connectionState(), 0);
  // Compares pointers: connect must put the new link behind the same channel object, or existing
  // subscribers would be left on a dead one.
  EXPECT_EQ(findChannel(device->channels(), TsDevice::Utility::UUID(kService), TsDevice::Utility::UUID(kData)),
            channel);
  dev_->notify(guid(kData), {2});
  values->waitFor(2);
  // One write came from startNotify and one from connect, which restores the notification without
  // being asked.
  EXPECT_EQ(dev_->descriptorWrites(), 2);

  radio_.settle();
  // Connects once more while the link is already up; the counter is read after this call, as the
  // base for what disconnect adds.
  drive([&] {
    device->connect();
    return 0;
  });
  const int before = changes->value();
  drive([&] {
    device->disconnect();
    return 0;
  });
  EXPECT_EQ(device->connectionState(), 1);
  EXPECT_FALSE(dev_->linkUp());
  // A second disconnect has nothing left to close and must simply return.
  drive([&] {
    device->disconnect();
    return 0;
  });
  radio_.settle();
  changes->waitFor(before + 1);  // disconnect announces its change
}

TEST_F(BleDeviceTest, ConnectOverAReusedObjectAnnouncesEachChangeOnce) {
  const auto device = open();
  radio_.settle();
  // A reader holds the lock while the link drops: the platform object stays.
  dev_->script(Call::LinkStatus, {Scripted::hang()});
  auto reader = std::async(std::launch::async, [&] { return device->connectionState(); });
  while (dev_->hanging(Call::LinkStatus) == 0) std::this_thread::yield();
  dev_->dropLink();
  radio_.settle();
  dev_->release(Call::LinkStatus);
  // The released query reports the link as it is by then, not as it was when the query began.
  EXPECT_EQ(reader.get(), 1);

  EXPECT_EQ(dev_->statusRegistrations(), 1u);
  drive([&] {
    device->connect();
    return 0;
  });
  EXPECT_EQ(device->connectionState(), 0);
  // Still one registration after connect: a second handler on the same platform object would
  // announce each change twice.
  EXPECT_EQ(dev_->statusRegistrations(), 1u);
}

// Connect and disconnect announce from the bus's worker, which may already hold
// the device's own subscriber when the device goes: that late delivery must find
// it closed, not freed (caught by the sanitizer passes).
TEST_F(BleDeviceTest, DestructionRightAfterAnAnnouncementLeavesNoLateDeliveryBehind) {
  // Whether the worker already holds the subscriber depends on thread timing, so the sequence is
  // repeated to meet that moment.
  for (int round = 0; round < 40; ++round) {
    auto device = open();
    dev_->dropLink();
    radio_.settle();
    drive([&] {
      device->connect();
      return 0;
    });
    // There is deliberately no settle before this line, as it would let the pending delivery
    // finish first.
    device.reset();
  }
  radio_.settle();
}

TEST_F(BleDeviceTest, DestructionWaitsForItsOwnSubscriberInProgress) {
  auto device = open();
  radio_.settle();
  // The next status query hangs inside the device's own subscriber.
  dev_->script(Call::LinkStatus, {Scripted::hang()});
  dev_->dropLink();
  while (dev_->hanging(Call::LinkStatus) == 0) std::this_thread::yield();
  std::atomic<bool> destroyed{false};
  // Destruction is expected to block until the hanging query is released, so it needs a thread of
  // its own.
  std::thread destroyer([&] {
    device.reset();
    destroyed = true;
  });
  // Gives the destroyer time to finish too early. If it has not been scheduled yet the check still
  // passes, so slow threads cannot make this test fail.
  for (int i = 0; i < 100; ++i) std::this_thread::yield();
  EXPECT_FALSE(destroyed);
  dev_->release(Call::LinkStatus);
  destroyer.join();
  radio_.settle();
  EXPECT_TRUE(destroyed);
}

// A link drop delivered while disconnect holds the device: the change's
// subscribers ask for the state (as the sensors do) and disconnect still ends.
TEST_F(BleDeviceTest, DisconnectEndsWhileALinkDropAsksForTheState) {
  const auto device = open();
  radio_.settle();
  std::promise<void> entered;
  std::atomic<bool> enteredOnce{false};
  auto asksState = std::make_shared<TsDevice::ConnectionStateBus::Function>([&] {
    // A promise may be set just once and the bus may call more than once, so only the first call
    // sets it.
    if (!enteredOnce.exchange(true)) entered.set_value();
    (void)device->connectionState();
  });
  device->connectionStateBus().lock()->subscribe(asksState);

  // Disconnect stops in its status query (which then still finds the link up),
  // holding the device; the link drops meanwhile.
  dev_->script(Call::LinkStatus,
               {Scripted::hangThen(static_cast<std::int32_t>(Platform::ConnectionStatus::Connected))});
  auto disconnecting = std::async(std::launch::async, [&] { device->disconnect(); });
  while (dev_->hanging(Call::LinkStatus) == 0) std::this_thread::yield();
  dev_->dropLink();
  // Waits until the subscriber has been entered, so that its state query meets a disconnect that
  // is still in progress.
  entered.get_future().wait();
  dev_->release(Call::LinkStatus);

  // Works like drive but with a limit in real time: with two threads waiting for each other, drive
  // would loop forever.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (disconnecting.wait_for(std::chrono::seconds(0)) != std::future_status::ready &&
         std::chrono::steady_clock::now() < deadline) {
    const auto due = Platform::earliestClockWake();
    const auto now = clock_.MonotonicNow();
    if (due && *due > now) clock_.Advance(*due - now);
    std::this_thread::yield();
  }
  if (disconnecting.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    // The threads cannot be freed: report and end here rather than hang.
    std::fprintf(stderr, "disconnect waits for a status handler that waits for it\n");
    // Leaving normally would run the destructor of the async future, which waits for the stuck
    // thread; _Exit skips destructors and ends the process with a failure code.
    std::_Exit(1);
  }
  radio_.settle();
  EXPECT_EQ(device->connectionState(), 1);
  // The lambda refers to locals of this test, so it is taken off the bus before they go out of
  // scope.
  device->connectionStateBus().lock()->unsubscribe(asksState);
}

}  // namespace
