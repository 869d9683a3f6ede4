// The sensor device on the simulated radio: the connection states it reports
// while the connect job is still on its way.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <vector>

#include "Source/Devices/device_manager.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/sim/headset_emulator.h"
#include "devices/transport/sim/sim_radio.h"
#include "support/guarded_inbox.h"
#include "support/sim_device_fixture.h"

namespace kestrel::device::test {
namespace {

using TsDevice::BLE::Sim::HeadsetConfig;
using TsDevice::BLE::Sim::HeadsetEmulator;
using TsDevice::BLE::Sim::HeadsetKind;

constexpr auto kRealLimit = std::chrono::seconds(30);

// Reports as the manager's own thread receives them, whatever this thread does.
struct ConnectionInbox : lumaro::test::GuardedInbox {
  std::vector<DeviceConnectionState> reports;
};

class TessaroLinkTest : public DeviceManagerTest {
 protected:
  TessaroLinkTest() : previous_(TsDevice::BLE::Platform::installPlatform(&radio_)) {
    HeadsetConfig config;
    config.kind = HeadsetKind::Headband;
    config.modelByte = 1;
    config.address = 0x00C0FFEE0001;
    config.advertisedSerial = 4242;
    config.serial = "004242";
    emulator_ = std::make_unique<HeadsetEmulator>(radio_, config);
  }

  ~TessaroLinkTest() override {
    // The device powers its sensor down on the way out, waiting on the clock.
    ReleaseManager();
    emulator_.reset();
    TsDevice::BLE::Platform::installPlatform(previous_);
  }

  // Scans until the headset is listed.
  ::testing::AssertionResult Find(const std::string& id) {
    manager->Initialize(DeviceType::Headband);
    manager->ScanForDevices(20);
    const auto limit = std::chrono::steady_clock::now() + kRealLimit;
    while (std::chrono::steady_clock::now() < limit) {
      // The scanner's start waits on the clock: it moves on without waiting for the manager.
      emulator_->advertise();
      radio_.settle();
      clock.Advance(std::chrono::milliseconds(40));
      const auto& pending = bus.GetPendingQueue();
      if (pending->WaitForPending(std::chrono::milliseconds(20))) pending->RunPending();
      for (const auto& list : lists) {
        if (*list && std::any_of((*list)->begin(), (*list)->end(), [&](const auto& info) { return info.id == id; })) {
          return ::testing::AssertionSuccess();
        }
      }
    }
    return ::testing::AssertionFailure() << id << " was not found";
  }

  // Waits until every job the manager's queue holds now has run, moving the clock
  // meanwhile; the jobs posted to this thread stay where they are.
  void AwaitManagerQueue() {
    std::promise<void> reached;
    auto done = reached.get_future();
    manager->Post([&reached] { reached.set_value(); });
    while (done.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      clock.Advance(std::chrono::milliseconds(20));
    }
  }

  TsDevice::BLE::Sim::SimRadio radio_;
  TsDevice::BLE::Platform::IPlatform* previous_;
  std::unique_ptr<HeadsetEmulator> emulator_;
};

// The sensor layer may signal the link (its first status, late, or a repeat) after
// the locator has set the device up and before the connect job reaches the device:
// that report names the device too, never an empty identifier.
TEST_F(TessaroLinkTest, ALinkSignalBeforeTheConnectJobIsReportedUnderTheDeviceId) {
  const std::string id = "004242";
  ASSERT_TRUE(Find(id));
  ConnectionInbox inbox;
  bus.Subscribe<event::Event::ConnectionStateChanged>(
      manager->GetQueue()->GetThreadId(), &inbox,
      [&inbox](auto report) { inbox.record([&] { inbox.reports.push_back(*report); }); });
  manager->ConnectDevice(id);
  AwaitManagerQueue();  // the locator has set the device up; its connect job waits on this thread
  ASSERT_NE(Device(), nullptr);

  emulator_->peripheral()->repeatLinkStatus();
  ASSERT_TRUE(inbox.waitFor([&] { return !inbox.reports.empty(); }, std::chrono::seconds(10)))
      << "the link's status was not reported";
  EXPECT_EQ(inbox.read([&] { return inbox.reports.front().id; }), id);
  EXPECT_EQ(inbox.read([&] { return inbox.reports.front().state; }), 1);

  // The connect job reports the same device.
  Sync();
  bus.Unsubscribe<event::Event::ConnectionStateChanged>(manager->GetQueue()->GetThreadId(), &inbox);
  Sync();
  ASSERT_FALSE(connections.empty());
  for (const auto& report : connections) EXPECT_EQ(report->id, id);
  EXPECT_EQ(connections.back()->state, 1);
}

}  // namespace
}  // namespace kestrel::device::test
