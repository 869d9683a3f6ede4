// The BlueZ back end on a private bus: adapter, discovery and device objects
// from python3-dbusmock's BlueZ template; connections, GATT and pairing from our
// fake BlueZ with the emulated peripherals behind it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "devices/transport/ble/ble_scanner.h"
#include "devices/transport/ble/bluez_platform.h"
#include "devices/transport/sim/pelmora_emulator.h"
#include "sdk/device_layer/headset_fixture.h"
#include "support/fake_bluez.h"
#include "support/private_bus.h"
#include "support/wait_counter.h"

namespace {

using namespace std::chrono_literals;
using TsDevice::BLE::Bluez::BluezPlatform;
namespace Platform = TsDevice::BLE::Platform;
using Bytes = std::vector<std::uint8_t>;
using Props = std::map<std::string, sdbus::Variant>;

constexpr const char* kAdapter = "org.bluez.Adapter1";
constexpr const char* kDevice = "org.bluez.Device1";

// What a watcher received and how often it stopped, for a test to wait on. Its
// handlers go with it: a delivery still running when the test ends finishes first.
struct WatcherLog {
  explicit WatcherLog(std::shared_ptr<Platform::IAdvertisementWatcher> watcher) : watcher_(std::move(watcher)) {
    receivedToken_ = watcher_->addReceived([this](const Platform::Advertisement& advertisement) {
      std::lock_guard lock(mutex);
      received.push_back(advertisement);
      changed.notify_all();
    });
    stoppedToken_ = watcher_->addStopped([this] {
      std::lock_guard lock(mutex);
      ++stops;
      changed.notify_all();
    });
  }
  ~WatcherLog() {
    watcher_->removeReceived(receivedToken_);
    watcher_->removeStopped(stoppedToken_);
  }
  WatcherLog(const WatcherLog&) = delete;
  WatcherLog& operator=(const WatcherLog&) = delete;

  // The first advertisement received that satisfies `match`, waiting up to ten seconds.
  template <class P>
  std::optional<Platform::Advertisement> await(P match) {
    std::unique_lock lock(mutex);
    std::optional<Platform::Advertisement> found;
    changed.wait_for(lock, 10s, [&] {
      for (const auto& advertisement : received) {
        if (match(advertisement)) found = advertisement;
      }
      return found.has_value();
    });
    return found;
  }
  bool awaitStops(int count) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, 10s, [&] { return stops >= count; });
  }

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Platform::Advertisement> received;
  int stops = 0;

 private:
  std::shared_ptr<Platform::IAdvertisementWatcher> watcher_;
  Platform::EventToken receivedToken_{};
  Platform::EventToken stoppedToken_{};
};

// Ends a test that outlives its limit with the step it stopped at, in place of
// a run that hangs without a word. Outlives the bus and the mock: their start
// and their end are watched too.
class StepWatchdog {
 public:
  explicit StepWatchdog(std::chrono::seconds limit) : thread_([this, limit] { watch(limit); }) {}
  ~StepWatchdog() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }
  StepWatchdog(const StepWatchdog&) = delete;
  StepWatchdog& operator=(const StepWatchdog&) = delete;

  void step(std::string name) {
    std::lock_guard lock(mutex_);
    step_ = std::move(name);
  }

 private:
  void watch(std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    if (changed_.wait_for(lock, limit, [&] { return done_; })) return;
    std::fprintf(stderr, "The test hung for %lld s at: %s\n", static_cast<long long>(limit.count()), step_.c_str());
    std::fflush(stderr);
    std::abort();
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string step_ = "starting the private bus and python3-dbusmock";
  bool done_ = false;
  std::thread thread_;
};

// Waits (real time, bounded) for a condition on state the bus thread updates.
template <class P>
bool eventually(P condition) {
  const auto until = std::chrono::steady_clock::now() + 10s;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

class BluezDbusmockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mock_.ready()) << "python3-dbusmock did not come up";
    watchdog_.step("the test's body");
  }
  void TearDown() override { watchdog_.step("ending the mock and the private bus"); }

  std::unique_ptr<BluezPlatform> makePlatform() { return std::make_unique<BluezPlatform>(bus_.connect()); }

  void update(const std::string& path, const std::string& interface, const Props& properties) {
    sdbus::createProxy(mock_.control(), "org.bluez", path)
        ->callMethod("UpdateProperties")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(interface, properties);
  }
  // A change BlueZ announces without keeping it (the template cannot keep dictionaries).
  void announce(const std::string& path, const std::string& interface, const Props& properties) {
    const std::vector<sdbus::Variant> arguments{sdbus::Variant(interface), sdbus::Variant(properties),
                                                sdbus::Variant(std::vector<std::string>{})};
    sdbus::createProxy(mock_.control(), "org.bluez", path)
        ->callMethod("EmitSignal")
        .onInterface("org.freedesktop.DBus.Mock")
        .withArguments(std::string("org.freedesktop.DBus.Properties"), std::string("PropertiesChanged"),
                       std::string("sa{sv}as"), arguments);
  }
  sdbus::Variant property(const std::string& path, const std::string& interface, const std::string& name) {
    return sdbus::createProxy(mock_.control(), "org.bluez", path)->getProperty(name).onInterface(interface);
  }

  StepWatchdog watchdog_{std::chrono::seconds(120)};
  lumaro::test::PrivateBus bus_;
  lumaro::test::DbusmockBluez mock_{bus_};
};

TEST_F(BluezDbusmockTest, AdapterComesGoesAndStopsTheWatcherWhenOffOrGone) {
  auto platform = makePlatform();
  EXPECT_EQ(platform->defaultAdapter(), nullptr);
  EXPECT_THROW(platform->createWatcher()->start(), Platform::PlatformError);

  const auto adapter = mock_.addAdapter("hci0");
  ASSERT_TRUE(eventually([&] { return platform->defaultAdapter() != nullptr; }));
  EXPECT_TRUE(platform->defaultAdapter()->isPoweredOn());
  EXPECT_TRUE(platform->defaultAdapter()->isCentralRoleSupported());

  // Discovery of LE devices with every report.
  auto watcher = platform->createWatcher();
  WatcherLog log(watcher);
  watcher->start();
  EXPECT_EQ(watcher->status(), Platform::WatcherStatus::Started);
  EXPECT_TRUE(property(adapter, kAdapter, "Discovering").get<bool>());
  const auto filter = property(adapter, kAdapter, "DiscoveryFilter").get<Props>();
  EXPECT_EQ(filter.at("Transport").get<std::string>(), "le");
  EXPECT_TRUE(filter.at("DuplicateData").get<bool>());
  watcher->stop();
  EXPECT_FALSE(property(adapter, kAdapter, "Discovering").get<bool>());

  // Switched off: the started watcher stops; a new start is refused.
  watcher->start();
  update(adapter, kAdapter, {{"Powered", sdbus::Variant(false)}});
  ASSERT_TRUE(log.awaitStops(1));
  EXPECT_EQ(watcher->status(), Platform::WatcherStatus::Aborted);
  EXPECT_FALSE(platform->defaultAdapter()->isPoweredOn());
  EXPECT_THROW(watcher->start(), Platform::PlatformError);

  // Back on, then the adapter vanishes.
  update(adapter, kAdapter, {{"Powered", sdbus::Variant(true)}});
  ASSERT_TRUE(eventually([&] { return platform->defaultAdapter()->isPoweredOn(); }));
  watcher->start();
  mock_.removeAdapter("hci0");
  ASSERT_TRUE(log.awaitStops(2));
  EXPECT_EQ(platform->defaultAdapter(), nullptr);
}

TEST_F(BluezDbusmockTest, DeviceObjectsBecomeBoundedAdvertisementsFromBluezAlone) {
  watchdog_.step("adding the adapter, starting the platform and the watcher");
  const auto adapter = mock_.addAdapter("hci0");
  auto platform = makePlatform();
  auto watcher = platform->createWatcher();
  WatcherLog log(watcher);
  watcher->start();

  watchdog_.step("adding the device and waiting for its advertisement");
  const auto device = mock_.addDevice("hci0", "C0:FF:EE:00:00:01", "Headband");
  const auto first = log.await([](const auto& a) { return a.address == 0xC0FFEE000001; });
  ASSERT_TRUE(first);
  EXPECT_EQ(first->localName, u"Headband");
  EXPECT_EQ(first->rssi, -79);
  EXPECT_TRUE(platform->deviceFromAddress(0xC0FFEE000001));
  EXPECT_FALSE(platform->deviceFromAddress(0xC0FFEE000002));

  // A signal in BlueZ's name from another peer is not taken; the daemon
  // delivers it before the next signal of BlueZ that the test causes.
  watchdog_.step("a stranger's signal, then BlueZ's change and its advertisement");
  auto stranger = bus_.connect();
  auto impostor = sdbus::createObject(*stranger, device);
  impostor->emitSignal("PropertiesChanged")
      .onInterface("org.freedesktop.DBus.Properties")
      .withArguments(std::string(kDevice), Props{{"RSSI", sdbus::Variant(std::int16_t{-1})}},
                     std::vector<std::string>{});

  const std::string longName = std::string(300, 'N') + "\x01";
  announce(
      device, kDevice,
      {{"RSSI", sdbus::Variant(std::int16_t{-42})},
       {"Name", sdbus::Variant(longName)},
       {"UUIDs", sdbus::Variant(std::vector<std::string>{"6e400001-b5a3-f393-e0a9-e50e24dcca9e", "not-a-uuid"})},
       {"AdvertisingFlags", sdbus::Variant(Bytes{0x06})},
       {"ManufacturerData",
        sdbus::Variant(std::map<std::uint16_t, sdbus::Variant>{{0xFFFF, sdbus::Variant(Bytes(300, 7))}})},
       {"ServiceData", sdbus::Variant(Props{{"0000180d-0000-1000-8000-00805f9b34fb", sdbus::Variant(Bytes{1, 2})}})}});
  const auto next = log.await([](const auto& a) { return a.rssi == -42; });
  ASSERT_TRUE(next);
  {
    std::lock_guard lock(log.mutex);
    for (const auto& advertisement : log.received) EXPECT_NE(advertisement.rssi, -1) << "taken from another peer";
  }
  EXPECT_EQ(next->localName, std::u16string(248, u'N'));
  ASSERT_TRUE(next->flags);
  EXPECT_EQ(*next->flags, 0x06u);
  ASSERT_EQ(next->serviceUuids.size(), 1u);
  EXPECT_EQ(TsDevice::BLE::Bluez::guidText(next->serviceUuids[0]), "6e400001-b5a3-f393-e0a9-e50e24dcca9e");
  ASSERT_EQ(next->manufacturerData.size(), 1u);
  EXPECT_EQ(next->manufacturerData[0].companyId, 0xFFFF);
  EXPECT_EQ(next->manufacturerData[0].data.size(), 255u);
  ASSERT_EQ(next->sections.size(), 1u);
  EXPECT_EQ(next->sections[0].dataType, 0x16);
  EXPECT_EQ(next->sections[0].data, (Bytes{0x0D, 0x18, 1, 2}));

  // The device vanishes: its object answers as unreachable.
  watchdog_.step("removing the device");
  auto opened = platform->deviceFromAddress(0xC0FFEE000001);
  mock_.removeDevice(adapter, device);
  ASSERT_TRUE(eventually([&] { return !platform->deviceFromAddress(0xC0FFEE000001); }));
  EXPECT_EQ(opened->connectionStatus(), Platform::ConnectionStatus::Disconnected);
  watchdog_.step("ending the device, the watcher and the platform");
}

TEST_F(BluezDbusmockTest, LostBusEndsTheLinkAndTheScan) {
  mock_.addAdapter("hci0");
  mock_.addDevice("hci0", "C0:FF:EE:00:00:01", "Headband");
  auto platform = makePlatform();
  auto watcher = platform->createWatcher();
  WatcherLog log(watcher);
  watcher->start();
  sdbus::createProxy(mock_.control(), "org.bluez", "/")
      ->callMethod("ConnectDevice")
      .onInterface("org.bluez.Mock")
      .withArguments(std::string("hci0"), std::string("C0:FF:EE:00:00:01"));
  const auto device = platform->deviceFromAddress(0xC0FFEE000001);
  ASSERT_TRUE(device);
  lumaro::test::WaitCounter changes;
  device->addConnectionStatusChanged([&] { changes.add(); });
  ASSERT_TRUE(eventually([&] { return device->connectionStatus() == Platform::ConnectionStatus::Connected; }));

  bus_.stop();
  ASSERT_TRUE(log.awaitStops(1));
  changes.waitFor(1);
  EXPECT_EQ(device->connectionStatus(), Platform::ConnectionStatus::Disconnected);
  EXPECT_EQ(platform->defaultAdapter(), nullptr);
  EXPECT_EQ(device->services().status, Platform::Unreachable);
  EXPECT_THROW(platform->createWatcher()->start(), Platform::PlatformError);
}

// ---------------------------------------------------------------- fake BlueZ

// The emulated headband behind the fake BlueZ, opened through the transport's
// scanner and driven by its sensor; the clock is the fixture's manual one.
class BluezHeadsetTest : public lumaro::test::HeadsetRadioTest {
 protected:
  ~BluezHeadsetTest() override { destroySensor(); }
  void settle() override {
    radio_.settle();
    bluez_.platform.settle();
  }

  lumaro::test::BluezOverRadio bluez_{radio_};
};

TEST_F(BluezHeadsetTest, ScannerListsTheHeadbandAndThePelmoraAmplifier) {
  emulator = std::make_unique<HeadsetEmulator>(radio_, HeadsetConfig{});
  TsDevice::BLE::Sim::PelmoraEmulator::Options options;
  options.address = 0x00C0FFEE0002;
  TsDevice::BLE::Sim::PelmoraEmulator pelmora(radio_, options);

  TsDevice::BLE::_ScanParam param;
  param.filters = {{.productCodeByte0 = 'P'}, {.productCodeByte0 = 'd'}};
  scanner = run([&] { return TsDevice::BLE::createScan(param); });
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> names;
  auto onList = std::make_shared<TsDevice::BLE::DevicesBus::Function>(
      [&](const std::vector<std::shared_ptr<TsDevice::BLE::DeviceInfo>>& list) {
        std::lock_guard lock(mutex);
        names.clear();
        for (const auto& info : list) names.push_back(info->name());
        changed.notify_all();
      });
  scanner->devicesBus().subscribe(onList);
  scanner->start();
  // Heard before discovery starts or after: BlueZ reports them once it discovers.
  emulator->advertise();
  radio_.advertise(pelmora.peripheral());
  settle();
  {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 10s, [&] { return names.size() == 2; });
  }
  scanner->devicesBus().unsubscribe(onList);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Headband", "Pelmora"}));
  EXPECT_TRUE(bluez_.fake.discovering());
  EXPECT_EQ(bluez_.fake.discoveryFilter(),
            (std::map<std::string, std::string>{{"DuplicateData", "true"}, {"Transport", "le"}}));
  run([&] {
    scanner->stop();
    return 0;
  });
}

TEST_F(BluezHeadsetTest, HeadbandStreamsTheWaveformLosesTheLinkAndResumes) {
  const auto model = open(HeadsetConfig{});
  makeSensor(model);
  lumaro::test::HeadbandRecorder recorder(*sensor);

  auto result = exec(SensorCommandStartSignal);
  ASSERT_TRUE(result.success) << result.message;
  recorder.waitForMode(3);
  stream(6);
  recorder.waitUntil([&] { return recorder.signals.size() >= 40; });
  const double lsb = HeadsetEmulator::kVref / (8388607.0 * 6.0);
  for (const auto& record : recorder.copy(recorder.signals)) {
    ASSERT_EQ(record.Samples.size(), 4u);
    for (std::size_t c = 0; c < 4; ++c) {
      EXPECT_NEAR(record.Samples[c], HeadsetEmulator::signalRaw(c, record.PackNum) * lsb, lsb * 1.001);
    }
  }
  // Commands go with a response.
  const auto types = bluez_.fake.writeTypes();
  ASSERT_FALSE(types.empty());
  EXPECT_EQ(types.front(), "request");

  // The fake removes the connection: the device reports it.
  // Shared with the subscriber: a delivery may still run when the test ends.
  auto changes = std::make_shared<lumaro::test::WaitCounter>();
  auto onChange = std::make_shared<TsDevice::ConnectionStateBus::Function>([changes] { changes->add(); });
  device->connectionStateBus().lock()->subscribe(onChange);
  emulator->dropLink();
  settle();
  changes->waitFor(1);
  EXPECT_EQ(device->connectionState(), 1);

  // A reconnect resumes the notifications.
  run([&] {
    device->connect();
    return 0;
  });
  EXPECT_EQ(device->connectionState(), 0);
  const auto before = recorder.copy(recorder.signals).size();
  result = exec(SensorCommandStartSignal);
  ASSERT_TRUE(result.success) << result.message;
  stream(6);
  recorder.waitUntil([&] { return recorder.signals.size() >= before + 40; });
  device->connectionStateBus().lock()->unsubscribe(onChange);
}

// BlueZ reports the end of discovery before it answers the stop, but while
// another thread's calls keep the bus busy the report may be handled only after
// the caller has started again (a scanner's start right after its warm-up
// stop). The report ends no later start: the watcher keeps its advertisements.
TEST_F(BluezHeadsetTest, AStopsDiscoveryReportEndsNoLaterStart) {
  emulator = std::make_unique<HeadsetEmulator>(radio_, HeadsetConfig{});
  auto watcher = bluez_.platform.createWatcher();
  watcher->start();
  emulator->advertise();
  settle();
  const auto other = bluez_.platform.deviceFromAddress(emulator->address());
  ASSERT_TRUE(other);
  watcher->stop();
  std::atomic<bool> busy{true};
  // Calls on the platform's connection from another thread, all the time.
  std::thread caller([&] {
    while (busy) other->close();
  });
  int aborted = 0;
  for (int cycle = 0; cycle < 100; ++cycle) {
    watcher->start();
    watcher->stop();
    watcher->start();
    settle();
    aborted += watcher->status() != Platform::WatcherStatus::Started;
    watcher->stop();
  }
  busy = false;
  caller.join();
  EXPECT_EQ(aborted, 0);
}

TEST_F(BluezHeadsetTest, PairingAgentAnswersForTheOpenedDeviceAlone) {
  const auto found = scan(HeadsetConfig{});
  bluez_.fake.askAboutOthersWhenPairing(lumaro::test::FakeBluez::devicePath(0x665544332211));
  device = run([&] { return scanner->createDevice(found->id(), TsDevice::BLE::PairingParam{true}); });
  ASSERT_TRUE(device);
  const auto answers = bluez_.fake.rogueAnswers();
  ASSERT_TRUE(answers);
  EXPECT_FALSE(answers->otherDeviceAccepted);
  EXPECT_FALSE(answers->otherPeerAccepted);
  EXPECT_TRUE(bluez_.platform.deviceFromAddress(emulator->address())->isPaired());
  // The agent lived for the pairing call only.
  EXPECT_TRUE(bluez_.fake.agents().empty());
}

}  // namespace
