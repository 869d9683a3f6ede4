#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <spdlog/logger.h>

#include "Source/Devices/device_records.h"

namespace kestrel::device {

class DeviceManager;

// Finds the devices of the chosen type and turns a chosen identifier into the
// manager's current device. The simulated kinds have fixed lists: one sine-wave
// device ("1000005") and five noise devices ("1000000" to "1000004"); connecting
// any identifier of those types makes a new simulated device under it. This
// build has no sensor layer: a hardware scan finds no scanner and sends no
// list, and a hardware connect fails with connection state 2. Recorded
// sessions (type 103) are the folders under the data folder's "Sessions" that
// hold a replayable headset recording, newest first; connecting one makes an
// EEGFileDevice under the folder's name.
// ScanForDevices and ConnectDevice run on the manager's "DMQueue";
// SetDeviceType runs on the server's thread.
class DeviceLocator {
 public:
  explicit DeviceLocator(DeviceManager& manager);
  DeviceLocator(const DeviceLocator&) = delete;
  DeviceLocator& operator=(const DeviceLocator&) = delete;

  void SetDeviceType(DeviceType type);
  DeviceType GetDeviceType() const { return deviceType_.load(); }
  // The vendor text of the type served.
  std::string GetDeviceVendorName() const;

  // Sends the device list as event 8 (for the simulated kinds at once). Throws
  // kestrel::Exception "Unsupported device type: {} (\"{}\")" for a type it
  // cannot list.
  void ScanForDevices(std::int32_t seconds);
  // Makes and connects the device for the identifier; a hardware device that
  // cannot be opened ends in connection state 2.
  void ConnectDevice(const std::string& id);

 private:
  void LockDevice(const std::string& id);
  // The recorded sessions that can be replayed. Folders whose recording cannot
  // be read are left out with an error line; other file-system errors throw.
  DeviceListResult ListFileDevices() const;

  DeviceManager& manager_;
  spdlog::logger& logger_;
  std::atomic<DeviceType> deviceType_{DeviceType::Any};
};

}  // namespace kestrel::device
