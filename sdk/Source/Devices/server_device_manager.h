#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Include/Core/device_records.h"
#include "Source/Devices/eeg_data_source.h"

namespace kestrel::session {

// What the server and its sessions read of the device manager's current
// device, copied in one call so that the reader sees one consistent device.
struct CurrentDevice {
  // The identifier the device manager puts into every event of the device.
  std::string id;
  device::DeviceType type{};
  // The device's own description (battery, firmware, address, serial number);
  // null for the simulated and file devices.
  nlohmann::json description;
  // The device's status value; 2 leaves the resistances out of the device-state
  // broadcast. The simulated devices hold 1.
  std::int32_t status = 0;
  // Of the device's EEG data source.
  std::vector<std::string> channelNames;
  std::uint32_t channelCount = 0;
  double sampleRate = 0.0;
};

// The device manager as the session server sees it. The server owns exactly
// one, built with the server and its event bus, and destroys it after its
// sessions. The device manager runs its own queue "DMQueue": the requests that
// say "posts" only hand a job to that queue and return at once; their outcome
// is published later on the event bus (events 2 to 9).
class ServerDeviceManager {
 public:
  virtual ~ServerDeviceManager() = default;

  // Sets the device type the locator searches for (creating the locator on
  // first use). Runs on the caller's thread (the server's).
  virtual void Initialize(device::DeviceType type) = 0;
  // Posts a scan of that many seconds; the list comes as event 8.
  virtual void ScanForDevices(std::int32_t seconds) = 0;
  // Posts the connection of the device with that id; the outcome comes as events 6 and 5.
  virtual void ConnectDevice(const std::string& deviceId) = 0;
  // Posts a job that disconnects the current device, if there is one.
  virtual void DisconnectDevice(const std::string& deviceId) = 0;
  // Posts a job that switches the current device, if there is one, to the
  // mode; the new mode comes as event 4.
  virtual void SetOperationMode(device::BLEOperationMode mode) = 0;

  // The type last given to Initialize; nullopt before the first.
  virtual std::optional<device::DeviceType> GetDeviceType() const = 0;
  // A copy of the current device's data; nullopt when there is none. Safe from
  // any thread.
  virtual std::optional<CurrentDevice> GetCurrentDevice() const = 0;
  // The current device's EEG data source; nullptr when there is no current
  // device. Shared, so that a session's spectral source can keep using it
  // until the session ends even when the device is replaced meanwhile.
  virtual std::shared_ptr<const device::EEGDataSource> GetCurrentDataSource() const = 0;
  // Releases the current device, if there is one (a hardware device switches
  // to idle and disconnects; a simulated one does nothing). Called on the
  // server's thread when a device type is chosen and when the server stops.
  virtual void ReleaseCurrentDevice() = 0;
};

}  // namespace kestrel::session
