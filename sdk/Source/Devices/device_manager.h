#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/logger.h>

#include "Include/Core/device_payloads.h"
#include "Include/Core/device_records.h"
#include "Include/Core/event_bus.h"
#include "Source/Devices/ble_device.h"
#include "Source/Devices/eeg_data_source.h"
#include "Source/Devices/server_device_manager.h"

namespace kestrel::device {

class DeviceLocator;

// The session server's single owner of device work: the locator and at most one
// current device. It runs its queue "DMQueue": while the current device is
// connected and its EEG source needs pumping, the update job pumps the source
// every 40 ms (measured from the end of the previous run) or when it asks; a
// connection of the current device starts it, and without one the queue
// sleeps. Once a second the tick gathers the device's state, and the device
// requests run there one at a time in posting order. Every block and notice of
// a device becomes one event (2 to 9) on the bus, from the thread that has it.
//
// The current device and the connection state are guarded: the server's thread,
// the queue and sensor threads may use them at the same time. A device is kept
// alive while it is pumped or asked for its state, even when it is replaced
// meanwhile. Only state 1 (connected) of the current device lets the update job
// and the tick use it.
class DeviceManager final : public session::ServerDeviceManager {
 public:
  using Job = event::Queue::Job;
  // Hands a job to the server's queue; the job runs on the server's thread.
  using ServerJobPoster = std::function<void(Job)>;

  // Makes the logger "Device" (data folder / "Logs"), starts "DMQueue" and its
  // update cycle. Throws when the logger or the queue's thread cannot be made.
  DeviceManager(std::filesystem::path dataFolder, event::Bus& bus, ServerJobPoster postToServer);
  // Stops the queue (waiting for a running job), then destroys the locator and
  // the current device.
  ~DeviceManager() override;
  DeviceManager(const DeviceManager&) = delete;
  DeviceManager& operator=(const DeviceManager&) = delete;

  // On the caller's thread: makes the locator on the first call and sets the
  // device type it serves; logs "DeviceManager initialize [{}]".
  void Initialize(DeviceType type) override;
  // The next requests are queued on "DMQueue" and run in posting order. A scan
  // or connect before any Initialize is refused with an error line (a connect
  // also reports state 2). Exceptions are logged; a failed connect reports
  // connection state 2 for the identifier.
  void ScanForDevices(std::int32_t seconds) override;
  void ConnectDevice(const std::string& id) override;
  // Calls the current device's DisconnectDevice; without a device nothing happens.
  void DisconnectDevice(const std::string& id) override;
  // Calls the current device's SwitchMode; without a device nothing happens.
  void SetOperationMode(BLEOperationMode mode) override;
  // Runs the job on "DMQueue". After the manager stopped the job is dropped.
  void Post(Job job);

  // Used by the locator, on "DMQueue".
  // Makes the device current (connection state 0 until it reports 1); the
  // previous device is destroyed once nothing uses it any more.
  void SetActiveDevice(std::unique_ptr<BLEDevice> device);
  // Posts to the server's queue a job that connects the current device under the
  // identifier (nothing for type Vexilla). A failure there is logged and reported
  // as connection state 2.
  void PushDeviceLocked(const std::string& id, DeviceType type);
  // Fires event 8.
  void OnDevicesFound(DeviceListResult devices);

  // Device callbacks, from any thread. Each fires one event.
  // Stores the state when the identifier is the current device's; fires event 6 always.
  void OnDeviceConnectionStateChanged(const std::string& id, std::int32_t state);
  void OnDeviceModeChanged(const std::string& id, std::int32_t mode);
  void OnDeviceStateChanged(DeviceStateData data);
  // Blocks are dropped when there is no current device.
  void OnEEGData(EEGBlock frames, std::vector<std::int64_t> timePoints);
  void OnResistanceData(EEGBlock frames);
  void OnPPGData(event::EEGTimeData data);
  void OnMEMSData(std::vector<mems::MEMSData> samples, std::vector<std::int64_t> timePoints);

  // The current device, or empty. The caller may keep it while it uses it.
  std::shared_ptr<BLEDevice> GetActiveDevice() const;
  // A snapshot of the current device for the server, or nullopt.
  std::optional<session::CurrentDevice> GetCurrentDevice() const override;
  // The current device's EEG source, keeping the device alive while it is
  // held; empty without a device.
  std::shared_ptr<const EEGDataSource> GetCurrentDataSource() const override;
  // The current device's Shutdown; on the server's thread.
  void ReleaseCurrentDevice() override;
  // The last connection state reported for the current device.
  std::uint8_t GetConnectionState() const { return connectionState_.load(); }
  // The type last given to Initialize; nullopt before the first.
  std::optional<DeviceType> GetDeviceType() const override;
  // The vendor text of that type (empty before the first).
  std::string GetDeviceVendorName() const;
  // The current device's EEG sample rate in Hz; 0 without a device.
  double GetSampleRate() const;

  spdlog::logger& GetLogger() const { return logger_; }
  // The server's data folder (recorded sessions are under its "Sessions").
  const std::filesystem::path& GetDataFolder() const { return dataFolder_; }
  const std::shared_ptr<event::Queue>& GetQueue() const { return queue_; }

 private:
  void UpdateDevice();
  // Posts the update job after `delay` unless one is posted already (DMQueue).
  void ScheduleUpdate(std::chrono::nanoseconds delay);
  void Tick();
  // The current device when it is connected, else empty.
  std::shared_ptr<BLEDevice> ConnectedDevice() const;
  DeviceLocator* Locator() const;
  template <event::Event E>
  void Fire(event::PayloadOf<E> payload) {
    bus_.FireEvent<E>(std::make_shared<const event::PayloadOf<E>>(std::move(payload)));
  }

  std::filesystem::path dataFolder_;
  mutable spdlog::logger logger_;
  event::Bus& bus_;
  ServerJobPoster postToServer_;

  mutable std::mutex mutex_;  // guards activeDevice_ and locator_
  std::shared_ptr<BLEDevice> activeDevice_;
  std::unique_ptr<DeviceLocator> locator_;
  std::atomic<std::uint8_t> connectionState_{0};

  // Whether an update job is posted (DMQueue only).
  bool updateScheduled_ = false;
  std::shared_ptr<event::Queue> queue_;
};

}  // namespace kestrel::device
