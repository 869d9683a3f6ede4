#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

#include "Include/Core/queue_clock.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/sim/sim_radio.h"
#include "sdk/session/log_capture.h"

namespace lumaro::test {

// A simulated radio installed as the platform, a manual queue clock and a
// captured default log, for the lifetime of one test.
class BleRadioTest : public ::testing::Test {
 protected:
  using SimPeripheral = TsDevice::BLE::Sim::SimPeripheral;
  using Call = TsDevice::BLE::Sim::Call;
  using Scripted = TsDevice::BLE::Sim::Scripted;

  BleRadioTest() { previous_ = TsDevice::BLE::Platform::installPlatform(&radio_); }
  ~BleRadioTest() override { TsDevice::BLE::Platform::installPlatform(previous_); }

  // A peripheral on the radio with the given name.
  std::shared_ptr<SimPeripheral> peripheral(std::uint64_t address, std::u16string name = u"Dev") {
    auto made = std::make_shared<SimPeripheral>(address, std::move(name));
    radio_.addPeripheral(made);
    return made;
  }

  // Runs `work` on another thread and moves the clock to each wait of the
  // product as it comes due, until `work` has returned; returns its result or rethrows.
  template <class F>
  auto drive(F&& work) {
    auto future = std::async(std::launch::async, std::forward<F>(work));
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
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

  kestrel::event::ManualQueueClock clock_;
  kestrel::event::ScopedQueueClock installedClock_{clock_};
  ScopedDefaultLogCapture log_;
  TsDevice::BLE::Sim::SimRadio radio_;

 private:
  TsDevice::BLE::Platform::IPlatform* previous_ = nullptr;
};

inline TsDevice::BLE::Platform::Guid guid(const char* text) { return TsDevice::BLE::Sim::guidFromText(text); }

}  // namespace lumaro::test
