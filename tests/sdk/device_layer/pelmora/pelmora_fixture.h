#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

#include "devices/protocols/pelmora/pelmora_ble_protocol.h"
#include "devices/transport/ble/ble_device.h"
#include "devices/transport/device_info_strings.h"
#include "devices/transport/sim/pelmora_emulator.h"
#include "sdk/ble/ble_fixture.h"
#include "support/bus_subscriptions.h"

namespace lumaro::test {

// An emulated Pelmora amplifier on the test's simulated radio, the transport's
// device over it and the protocol built on that device.
class PelmoraTest : public BleRadioTest {
 protected:
  using Emulator = TsDevice::BLE::Sim::PelmoraEmulator;
  using Protocol = TsDevice::Pelmora::PelmoraBleProtocol;
  using Bytes = std::vector<std::uint8_t>;

  std::unique_ptr<Emulator> emulator(Emulator::Options options = {}) {
    return std::make_unique<Emulator>(radio_, std::move(options));
  }

  std::shared_ptr<TsDevice::BLE::BLEDevice> open(const Emulator& amp) {
    return drive([&] {
      return std::make_shared<TsDevice::BLE::BLEDevice>(TsDevice::BLE::DeviceId(amp.addressText()),
                                                        TsDevice::BLE::PairingParam{false});
    });
  }

  std::unique_ptr<Protocol> build(const std::shared_ptr<TsDevice::BLE::BLEDevice>& device) {
    return drive([&] {
      return std::make_unique<Protocol>(
          device, TsDevice::BLE::copyChannelMap(device->channels(), TsDevice::BLE::kDeviceInformationService));
    });
  }

  // Moves the clock on by `duration` in steps of `step`; after each step every
  // packet due has reached the transport.
  void run(Emulator& amp, std::chrono::milliseconds duration,
           std::chrono::milliseconds step = std::chrono::milliseconds(20)) {
    for (auto passed = std::chrono::milliseconds(0); passed < duration; passed += step) {
      clock_.Advance(step);
      amp.settle();
      radio_.settle();
    }
  }

 public:
  // Every channel in one mode and gain, one referent.
  static TsDevice::Pelmora::AmplifierParam params(std::uint8_t frequency, TsDevice::Pelmora::ChannelMode mode,
                                                  std::uint8_t gain) {
    TsDevice::Pelmora::AmplifierParam p;
    p.frequency = frequency;
    p.referentMode = 1;
    p.channelModes.fill(static_cast<std::uint8_t>(mode));
    p.channelGains.fill(gain);
    return p;
  }

  // The road tests' amplifier: channels 0-7 plain signal, 8-23 with lead-off
  // current, gain 24 everywhere; one referent, its resistance measured when asked.
  static TsDevice::Pelmora::AmplifierParam roadParams(bool referents = false) {
    using TsDevice::Pelmora::ChannelMode;
    auto p = params(5, ChannelMode::SignalResist, 7);
    for (std::size_t c = 0; c < 8; ++c) p.channelModes[c] = static_cast<std::uint8_t>(ChannelMode::Signal);
    p.referentResist = referents ? 1 : 0;
    return p;
  }

  // The resistance the road tests give each emulated channel, in ohms.
  static double configuredOhms(std::size_t channel) { return 5000.0 + 500.0 * static_cast<double>(channel); }
};

// Collects what a protocol bus publishes; waits without sleeping.
template <class Record>
class Collected {
 public:
  using Function = std::function<void(std::vector<Record>)>;

  template <class Bus>
  explicit Collected(Bus& bus)
      : callback_(std::make_shared<Function>([this](std::vector<Record> records) {
          std::lock_guard lock(mutex_);
          for (auto& r : records) records_.push_back(std::move(r));
          cv_.notify_all();
        })) {
    bus.subscribe(callback_);
  }
  ~Collected() { dropSubscriptions(callback_); }
  Collected(const Collected&) = delete;
  Collected& operator=(const Collected&) = delete;

  // Blocks until `done(records)` holds.
  template <class Pred>
  void waitUntil(Pred done) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return done(records_); });
  }

  std::vector<Record> records() {
    std::lock_guard lock(mutex_);
    return records_;
  }

  void clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Record> records_;
  std::shared_ptr<Function> callback_;
};

}  // namespace lumaro::test
