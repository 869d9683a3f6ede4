// The exported road on the simulated radio: a program scans, creates, connects
// and commands a headband through the flat sensor functions and receives its
// data through the flat callbacks.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "devices/protocols/detached_worker.h"
#include "devices/sensor/sensor_callbacks.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"
#include "sdk/device_layer/headset_fixture.h"
#include "support/guarded_inbox.h"

namespace {

using TsDevice::BLE::Sim::HeadsetEmulator;
using TsDevice::BLE::Sim::HeadsetKind;

// What the flat callbacks delivered, with the thread-safe waits of a test.
struct FlatInbox : lumaro::test::GuardedInbox {
  std::vector<std::vector<_SensorInfo>> lists;
  std::vector<_HeadbandSignalData> signals;
  std::vector<_HeadbandResistData> resists;
  std::vector<int32_t> batteries;
  std::vector<int> modes;
  std::vector<int> states;
  _Sensor* lastSensor = nullptr;

  static void onList(_SensorScanner*, _SensorInfo* sensors, int32_t count, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] { inbox->lists.emplace_back(sensors, sensors + count); });
  }
  static void onSignal(_Sensor* sensor, _HeadbandSignalData* data, int32_t count, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] {
      inbox->lastSensor = sensor;
      inbox->signals.insert(inbox->signals.end(), data, data + count);
    });
  }
  static void onResist(_Sensor*, _HeadbandResistData data, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] { inbox->resists.push_back(data); });
  }
  static void onBattery(_Sensor*, int32_t level, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] { inbox->batteries.push_back(level); });
  }
  static void onMode(_Sensor*, SensorAmpMode mode, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] { inbox->modes.push_back(mode); });
  }
  static void onState(_Sensor*, SensorState state, void* user) {
    auto* inbox = static_cast<FlatInbox*>(user);
    inbox->record([&] { inbox->states.push_back(state); });
  }
};

class SensorFlatRoad : public lumaro::test::HeadsetRadioTest {
 protected:
  // Runs a flat call that may wait on the clock; the status must report success.
  template <class F>
  void ok(F&& call) {
    _OpStatus status{};
    const auto success = run([&] { return call(&status); });
    ASSERT_EQ(success, 1) << status.errorCode << " " << status.message;
    ASSERT_EQ(status.success, 1);
  }

  FlatInbox inbox;
};

TEST_F(SensorFlatRoad, AProgramDrivesAHeadbandThroughTheFlatFunctions) {
  auto config = configFor(HeadsetKind::Headband, 1, "80.1");
  emulator = std::make_unique<HeadsetEmulator>(radio_, config);

  // Scan: every change reaches the callback with the whole list.
  _OpStatus status{};
  const uint8_t families[] = {SensorFamilyHeadband};
  _SensorScanner* scanner = run([&] { return createScanner(families, 1, &status); });
  ASSERT_NE(scanner, nullptr) << status.message;
  void* listHandle = nullptr;
  ASSERT_EQ(addSensorsCallbackScanner(scanner, &FlatInbox::onList, &listHandle, &inbox, &status), 1);
  ok([&](_OpStatus* s) { return startScanner(scanner, s, 0); });
  emulator->advertise();
  radio_.settle();
  inbox.waitUntil([&] { return !inbox.lists.empty(); });
  _SensorInfo found[4]{};
  int32_t count = 4;
  ASSERT_EQ(sensorsScanner(scanner, found, &count, &status), 1);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(found[0].family, SensorFamilyHeadband);
  EXPECT_EQ(found[0].model, 1);
  EXPECT_STREQ(found[0].name, "Headband");
  EXPECT_STREQ(found[0].serialNumber, fmt::format("{:06}", config.advertisedSerial).c_str());
  ok([&](_OpStatus* s) { return stopScanner(scanner, s); });

  // Create and subscribe before connecting.
  _Sensor* sensor = run([&] { return createSensor(scanner, &found[0], &status); });
  ASSERT_NE(sensor, nullptr) << status.errorCode << " " << status.message;
  EXPECT_EQ(getFamilySensor(sensor), SensorFamilyHeadband);
  EXPECT_EQ(getChannelsCountSensor(sensor), 4);
  void* signalHandle = nullptr;
  void* resistHandle = nullptr;
  void* batteryHandle = nullptr;
  void* modeHandle = nullptr;
  void* stateHandle = nullptr;
  ASSERT_EQ(addSignalDataCallbackHeadband(sensor, &FlatInbox::onSignal, &signalHandle, &inbox, &status), 1);
  ASSERT_EQ(addResistCallbackHeadband(sensor, &FlatInbox::onResist, &resistHandle, &inbox, &status), 1);
  ASSERT_EQ(addBatteryCallback(sensor, &FlatInbox::onBattery, &batteryHandle, &inbox, &status), 1);
  ASSERT_EQ(addAmpModeCallback(sensor, &FlatInbox::onMode, &modeHandle, &inbox, &status), 1);
  ASSERT_EQ(addConnectionStateCallback(sensor, &FlatInbox::onState, &stateHandle, &inbox, &status), 1);
  void* refused = nullptr;
  EXPECT_EQ(addSignalDataCallbackHeadphones2(sensor, nullptr, &refused, nullptr, &status), 0);
  EXPECT_EQ(status.errorCode, 124u);
  EXPECT_STREQ(status.message, "Failed add callback the sensor");
  EXPECT_EQ(refused, nullptr);

  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });
  char serial[8]{};
  EXPECT_TRUE(TsDevice::Sensor::SensorWrap::fromHandle(sensor)->readSerialNumber(serial, sizeof(serial)).success);
  EXPECT_STREQ(serial, config.serial.substr(0, 7).c_str());

  // Signal, in the record's channel order O1, O2, T3, T4.
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartSignal, s); });
  inbox.waitUntil([&] { return !inbox.modes.empty() && inbox.modes.back() == SensorAmpModeSignal; });
  stream(6);
  inbox.waitUntil([&] { return inbox.signals.size() >= 40; });
  {
    std::lock_guard lock(inbox.mutex);
    EXPECT_EQ(inbox.lastSensor, sensor);
    const double lsb = HeadsetEmulator::kVref / (8388607.0 * 6.0);
    for (const auto& record : inbox.signals) {
      const double expected[] = {
          HeadsetEmulator::signalRaw(0, record.PackNum) * lsb, HeadsetEmulator::signalRaw(3, record.PackNum) * lsb,
          HeadsetEmulator::signalRaw(1, record.PackNum) * lsb, HeadsetEmulator::signalRaw(2, record.PackNum) * lsb};
      EXPECT_NEAR(record.Value1, expected[0], lsb * 1.001);
      EXPECT_NEAR(record.Value2, expected[1], lsb * 1.001);
      EXPECT_NEAR(record.Value3, expected[2], lsb * 1.001);
      EXPECT_NEAR(record.Value4, expected[3], lsb * 1.001);
    }
  }

  // Resistance: one call per record, reordered as the signal.
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartResist, s); });
  inbox.waitUntil([&] { return inbox.modes.back() == SensorAmpModeResist; });
  stream(100);
  inbox.waitUntil([&] { return inbox.resists.size() >= 2; });
  {
    std::lock_guard lock(inbox.mutex);
    const auto& last = inbox.resists.back();
    EXPECT_NEAR(last.Value1, config.ohms[0], 1.0);
    EXPECT_NEAR(last.Value2, config.ohms[3], 1.0);
    EXPECT_NEAR(last.Value3, config.ohms[1], 1.0);
    EXPECT_NEAR(last.Value4, config.ohms[2], 1.0);
  }
  emulator->setBattery(42);
  emulator->announceStatus();
  radio_.settle();
  stream(1);
  inbox.waitUntil([&] { return !inbox.batteries.empty() && inbox.batteries.back() == 42; });

  // A link drop and a reconnect, both reported through the state callback.
  const auto statesBefore = [&] {
    std::lock_guard lock(inbox.mutex);
    return inbox.states.size();
  }();
  emulator->dropLink();
  inbox.waitUntil([&] { return inbox.states.size() > statesBefore && inbox.states.back() == SensorStateNotConnected; });
  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });
  inbox.waitUntil([&] { return inbox.states.back() == SensorStateConnected; });
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartSignal, s); });

  // Freed while callbacks are registered: the device lives on with them.
  freeSensor(sensor);
  const auto signalsBefore = [&] {
    std::lock_guard lock(inbox.mutex);
    return inbox.signals.size();
  }();
  stream(4);
  inbox.waitUntil([&] { return inbox.signals.size() >= signalsBefore + 16; });
  removeSignalDataCallbackHeadband(signalHandle);
  removeResistCallbackHeadband(resistHandle);
  removeBatteryCallback(batteryHandle);
  removeAmpModeCallback(modeHandle);
  // The last handle owns the device: it powers down as it goes.
  run([&] {
    removeConnectionStateCallback(stateHandle);
    return 0;
  });
  EXPECT_EQ(emulator->mode(), 1);

  removeSensorsCallbackScanner(listHandle);
  run([&] {
    freeScanner(scanner);
    return 0;
  });
}

// A program that freed its sensor drops the last callback handle from inside
// that callback: the device is released there, on the worker that delivers,
// without that worker waiting for itself.
struct SelfRemoval : lumaro::test::GuardedInbox {
  void* handle = nullptr;
  std::weak_ptr<TsDevice::Sensor::ISensor> device;
  bool armed = false;  // set once the program has freed its sensor
  bool removed = false;
  bool goneAfterRemove = false;

  static void onSignal(_Sensor*, _HeadbandSignalData*, int32_t, void* user) {
    auto* self = static_cast<SelfRemoval*>(user);
    if (self->read([&] { return !self->armed || self->removed; })) return;
    removeSignalDataCallbackHeadband(self->handle);
    const bool gone = self->device.expired();
    self->record([&] {
      self->removed = true;
      self->goneAfterRemove = gone;
    });
  }
};

TEST_F(SensorFlatRoad, TheLastHandleRemovedInsideItsCallbackReleasesTheDevice) {
  auto config = configFor(HeadsetKind::Headband, 1, "80.1");
  emulator = std::make_unique<HeadsetEmulator>(radio_, config);
  _OpStatus status{};
  const uint8_t families[] = {SensorFamilyHeadband};
  _SensorScanner* scanner = run([&] { return createScanner(families, 1, &status); });
  ASSERT_NE(scanner, nullptr) << status.message;
  ok([&](_OpStatus* s) { return startScanner(scanner, s, 0); });
  emulator->advertise();
  radio_.settle();
  _SensorInfo found[1]{};
  int32_t count = 0;
  while (count == 0) {
    count = 1;
    ASSERT_EQ(sensorsScanner(scanner, found, &count, &status), 1);
  }
  ok([&](_OpStatus* s) { return stopScanner(scanner, s); });
  _Sensor* sensor = run([&] { return createSensor(scanner, &found[0], &status); });
  ASSERT_NE(sensor, nullptr) << status.message;
  ok([&](_OpStatus* s) { return connectSensor(sensor, s); });

  SelfRemoval removal;
  removal.device = TsDevice::Sensor::SensorWrap::fromHandle(sensor)->sensor();
  ASSERT_EQ(addSignalDataCallbackHeadband(sensor, &SelfRemoval::onSignal, &removal.handle, &removal, &status), 1);
  ok([&](_OpStatus* s) { return execCommandSensor(sensor, SensorCommandStartSignal, s); });
  freeSensor(sensor);
  removal.record([&] { removal.armed = true; });

  // Packets flow until the callback has dropped its handle (the headset may be
  // powered down meanwhile, so no period is awaited).
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!removal.read([&] { return removal.removed; }) && std::chrono::steady_clock::now() < deadline) {
    clock_.Advance(HeadsetEmulator::kPacketPeriod);
    settle();
    std::this_thread::yield();
  }
  ASSERT_TRUE(removal.read([&] { return removal.removed; }));
  EXPECT_TRUE(removal.read([&] { return removal.goneAfterRemove; }));
  EXPECT_TRUE(removal.device.expired());
  EXPECT_EQ(emulator->mode(), 1);  // powered down as it went
  EXPECT_FALSE(log_.Contains("did not end in time"));

  run([&] {
    freeScanner(scanner);
    return 0;
  });
  // The device's worker was released on itself and ends by itself: it still logs as it
  // goes, so the fixture's log capture stays until it has.
  const auto workersDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (TsDevice::Utility::runningDetachedWorkers() > 0 && std::chrono::steady_clock::now() < workersDeadline)
    std::this_thread::yield();
  EXPECT_EQ(TsDevice::Utility::runningDetachedWorkers(), 0U);
}

}  // namespace
