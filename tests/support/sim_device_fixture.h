#pragma once

#include <chrono>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "Include/Utils/time.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_data_source_sin.h"
#include "support/temp_dir.h"

namespace kestrel::device::test {

// A device manager on a manual clock. Everything it fires is collected on the
// test thread; its connect jobs for the server run on the test thread too, as
// with a server inside the client. Time passes only through Advance.
class DeviceManagerTest : public ::testing::Test {
 protected:
  // 2026-01-01 00:00 UTC, in 100 ns ticks.
  static constexpr std::int64_t kStartTicks = 17'672'256'000'000'000;

  DeviceManagerTest();
  ~DeviceManagerTest() override;

  // Destroys the manager while moving the clock (its device may wait on the clock on
  // the way out), then waits until every detached device worker has ended.
  void ReleaseManager();
  // Runs every job and event that the manager's queue produced up to now.
  void Sync();
  // Moves the clock in 40 ms steps (the update period), syncing after each.
  void Advance(std::chrono::milliseconds duration);
  // Chooses the type, connects the identifier and waits for the outcome.
  void Connect(DeviceType type, const std::string& id);
  void SwitchMode(BLEOperationMode mode);
  std::shared_ptr<BLEDevice> Device() const { return manager->GetActiveDevice(); }
  void ClearEvents();
  // Replaces the "sine" configuration (every test starts with the default one).
  static void UseSineConfig(const nlohmann::json& config);

  event::ManualQueueClock clock{utils::FromTicks(kStartTicks)};
  event::ScopedQueueClock queueClock{clock};
  utils::ScopedClock timeClock{clock};
  lumaro::test::TempDir dataFolder;
  event::Bus bus{dataFolder.path()};
  std::unique_ptr<DeviceManager> manager;

  std::vector<std::shared_ptr<const event::EEGTimeData>> eeg;
  std::vector<std::shared_ptr<const event::ResData>> resistances;
  std::vector<std::shared_ptr<const DeviceModeEvent>> modes;
  std::vector<std::shared_ptr<const DeviceStateData>> states;
  std::vector<std::shared_ptr<const DeviceConnectionState>> connections;
  std::vector<std::shared_ptr<const DeviceListResult>> lists;
};

}  // namespace kestrel::device::test
