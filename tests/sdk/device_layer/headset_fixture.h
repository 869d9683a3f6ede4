#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "devices/sensor/headband_ble.h"
#include "devices/transport/ble/ble_scanner.h"
#include "devices/transport/sim/headset_emulator.h"
#include "sdk/ble/ble_fixture.h"
#include "support/bus_subscriptions.h"
#include "support/wait_counter.h"

namespace lumaro::test {

// Everything a headband sensor (or second-generation headphones) publishes,
// collected from the worker's thread.
struct HeadbandRecorder {
  template <class Sensor>
  explicit HeadbandRecorder(Sensor& sensor) {
    battery = std::make_shared<Protocol::BatteryBus::Function>([this](std::int32_t level) {
      std::lock_guard lock(mutex);
      batteries.push_back(level);
      changed.notify_all();
    });
    mode = std::make_shared<Protocol::AmpStatusBus::Function>([this](TsDevice::DevAmpStatus value) {
      std::lock_guard lock(mutex);
      modes.push_back(static_cast<int>(value));
      changed.notify_all();
    });
    signal = std::make_shared<Protocol::SignalBus::Function>(
        [this](const std::vector<TsDevice::Tindra::_SignalData>& batch) {
          std::lock_guard lock(mutex);
          signals.insert(signals.end(), batch.begin(), batch.end());
          changed.notify_all();
        });
    resist = std::make_shared<Protocol::ResistBus::Function>(
        [this](const std::vector<TsDevice::Tindra::_ResistData>& batch) {
          std::lock_guard lock(mutex);
          resists.insert(resists.end(), batch.begin(), batch.end());
          changed.notify_all();
        });
    mems = std::make_shared<Protocol::MemsBus::Function>([this](const std::vector<TsDevice::Tindra::_IMUData>& batch) {
      std::lock_guard lock(mutex);
      motions.insert(motions.end(), batch.begin(), batch.end());
      changed.notify_all();
    });
    fpg = std::make_shared<Protocol::FpgBus::Function>([this](const std::vector<TsDevice::Tindra::_FPGData>& batch) {
      std::lock_guard lock(mutex);
      ppgs.insert(ppgs.end(), batch.begin(), batch.end());
      changed.notify_all();
    });
    sensor.batteryBus().subscribe(battery);
    sensor.ampModeBus().subscribe(mode);
    sensor.signalBus().subscribe(signal);
    sensor.resistBus().subscribe(resist);
    sensor.memsBus().subscribe(mems);
    sensor.fpgBus().subscribe(fpg);
  }

  ~HeadbandRecorder() { dropSubscriptions(battery, mode, signal, resist, mems, fpg); }
  HeadbandRecorder(const HeadbandRecorder&) = delete;
  HeadbandRecorder& operator=(const HeadbandRecorder&) = delete;

  // Blocks until `done()` holds; it is called under the recorder's lock.
  template <class P>
  void waitUntil(P done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, done);
  }
  void waitForMode(int mode) {
    waitUntil([&] { return !modes.empty() && modes.back() == mode; });
  }

  template <class T>
  std::vector<T> copy(const std::vector<T>& values) {
    std::lock_guard lock(mutex);
    return values;
  }

  using Protocol = TsDevice::Tindra::HeadsetBleProtocol;
  std::mutex mutex;
  std::vector<std::int32_t> batteries;
  std::vector<int> modes;
  std::vector<TsDevice::Tindra::_SignalData> signals;
  std::vector<TsDevice::Tindra::_ResistData> resists;
  std::vector<TsDevice::Tindra::_IMUData> motions;
  std::vector<TsDevice::Tindra::_FPGData> ppgs;
  std::condition_variable changed;
  std::shared_ptr<Protocol::BatteryBus::Function> battery;
  std::shared_ptr<Protocol::AmpStatusBus::Function> mode;
  std::shared_ptr<Protocol::SignalBus::Function> signal;
  std::shared_ptr<Protocol::ResistBus::Function> resist;
  std::shared_ptr<Protocol::MemsBus::Function> mems;
  std::shared_ptr<Protocol::FpgBus::Function> fpg;
};

// An emulated headset on the simulated radio, found by the transport's scanner
// and opened through it. Time passes only when the test moves the clock.
class HeadsetRadioTest : public BleRadioTest {
 protected:
  using HeadsetConfig = TsDevice::BLE::Sim::HeadsetConfig;
  using HeadsetKind = TsDevice::BLE::Sim::HeadsetKind;
  using HeadsetEmulator = TsDevice::BLE::Sim::HeadsetEmulator;

  ~HeadsetRadioTest() override { destroySensor(); }

  // Lets everything the radio was given reach the transport; a test that puts
  // another platform in front of the radio adds that platform's delivery.
  virtual void settle() { radio_.settle(); }

  // As `drive`, but lets the radio deliver everything posted before the clock
  // moves: a status pack the headset posted while a command was written reaches
  // the protocol before any of the command's waits can pass.
  template <class F>
  auto run(F&& work) {
    auto future = std::async(std::launch::async, std::forward<F>(work));
    return finish(future);
  }

  // Moves the clock as `run` does until `future` is ready; returns its result.
  template <class R>
  R finish(std::future<R>& future) {
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      settle();
      if (future.wait_for(std::chrono::seconds(0)) == std::future_status::ready) break;
      const auto due = TsDevice::BLE::Platform::earliestClockWake();
      const auto now = clock_.MonotonicNow();
      if (due && *due > now) {
        clock_.Advance(*due - now);
      } else {
        std::this_thread::yield();
      }
    }
    return future.get();
  }

  static HeadsetConfig configFor(HeadsetKind kind, std::uint8_t modelByte, std::string modelNumber) {
    HeadsetConfig config;
    config.kind = kind;
    config.modelByte = modelByte;
    config.modelNumber = std::move(modelNumber);
    return config;
  }

  // Starts the emulator and scans for the family's marker (and, for the
  // headphones' marker 'I', the model byte); returns the first device listed.
  std::shared_ptr<TsDevice::BLE::DeviceInfo> scan(const HeadsetConfig& config) {
    emulator = std::make_unique<HeadsetEmulator>(radio_, config);
    TsDevice::BLE::_ScanParam param;
    param.filters = {{.productCodeByte0 = config.familyMarker}};
    if (config.familyMarker == 'I') param.filters[0].productCodeByte1 = config.modelByte;
    scanner = run([&] { return TsDevice::BLE::createScan(param); });
    WaitCounter published;
    std::vector<std::shared_ptr<TsDevice::BLE::DeviceInfo>> found;
    auto onList = std::make_shared<TsDevice::BLE::DevicesBus::Function>(
        [&](const std::vector<std::shared_ptr<TsDevice::BLE::DeviceInfo>>& list) {
          if (list.empty()) return;
          found = list;
          published.add();
        });
    scanner->devicesBus().subscribe(onList);
    scanner->start();
    emulator->advertise();
    settle();
    published.waitFor(1);
    scanner->devicesBus().unsubscribe(onList);
    return found.at(0);
  }

  // Scans as `scan` does and opens the device; returns the model byte the scan reported.
  std::uint8_t open(const HeadsetConfig& config) {
    const auto found = scan(config);
    std::uint8_t family = 0;
    std::uint8_t model = 0;
    EXPECT_TRUE(TsDevice::BLE::advertisedProductCode(*found, family, model));
    EXPECT_EQ(family, config.familyMarker);
    device = run([&] { return scanner->createDevice(found->id(), TsDevice::BLE::PairingParam{}); });
    EXPECT_TRUE(device);
    return model;
  }

  void makeSensor(std::uint8_t model) {
    sensor = run([&] { return std::make_unique<TsDevice::Headband::HeadbandBLE>(device, model); });
  }

  TsDevice::OpResult exec(SensorCommand command) {
    return run([&] { return sensor->execCommand(command); });
  }

  // Moves the clock by `periods` emulator periods, letting each period's packets arrive.
  void stream(int periods) {
    for (int i = 0; i < periods; ++i) {
      const auto before = emulator->periods();
      clock_.Advance(HeadsetEmulator::kPacketPeriod);
      emulator->awaitPeriods(before + 1);
      settle();
    }
  }

  void destroySensor() {
    if (sensor)
      run([&] {
        sensor.reset();
        return 0;
      });
  }

  std::unique_ptr<HeadsetEmulator> emulator;
  std::shared_ptr<TsDevice::BLE::IBLEDeviceScan> scanner;
  std::shared_ptr<TsDevice::BLE::IBLEDevice> device;
  std::unique_ptr<TsDevice::Headband::HeadbandBLE> sensor;
};

}  // namespace lumaro::test
