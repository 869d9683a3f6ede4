#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <spdlog/logger.h>

#include "Include/Core/device_records.h"
#include "devices/sensor/sensor_types.h"
#include "devices/transport/device_interfaces.h"

namespace kestrel::device {

class DeviceManager;

// Finds the devices of the chosen type and turns a chosen identifier into the
// manager's current device. The simulated kinds have fixed lists: one sine-wave
// device ("1000005") and five noise devices ("1000000" to "1000004"); connecting
// any identifier of those types makes a new simulated device under it. The
// hardware kinds (headband, buds, headphones, any) scan with a new sensor
// scanner each time: every found record sends the whole table (sensors of
// families 6 and 11 under their serial numbers), and the end of the scan time
// sends it once more; connecting an identifier of that table makes an
// EEGTessaroDevice over the opened sensor, and any failure ends in connection
// state 2. Recorded
// sessions (type 103) are the folders under the data folder's "Sessions" that
// hold a replayable headset recording, newest first; connecting one makes an
// EEGFileDevice under the folder's name.
// ScanForDevices and ConnectDevice run on the manager's "DMQueue";
// SetDeviceType runs on the server's thread; OnSensorsFound on the sensor
// layer's thread. The scanner and the table are guarded.
class DeviceLocator {
 public:
  explicit DeviceLocator(DeviceManager& manager);
  // Stops the scan, then releases the table and the scanner.
  ~DeviceLocator();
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
  // The scanner's found-sensors callback: stores each record (first one per
  // key) and sends the whole table once per record.
  void OnSensorsFound(_SensorScanner* scanner, _SensorInfo* sensors, std::int32_t count);

  // The sensor families scanned for a device type.
  static std::vector<std::uint8_t> ScanFilter(DeviceType type);

 private:
  void CreateScanner(const std::vector<std::uint8_t>& families);
  bool StartScan();
  void StopScan();
  void ReportDevices(std::uint8_t reason);
  // Opens the found record's device through the scanner; empty when it cannot.
  std::shared_ptr<TsDevice::BLE::IBLEDevice> CreateSensor(const _SensorInfo& info);
  void LockDevice(const std::string& id);
  // The recorded sessions that can be replayed. Folders whose recording cannot
  // be read (a recording cut short by a kill, for one) are left out, each named
  // in one warning the first time it is found so; other file-system errors throw.
  DeviceListResult ListFileDevices() const;

  DeviceManager& manager_;
  spdlog::logger& logger_;
  std::atomic<DeviceType> deviceType_{DeviceType::Any};
  mutable std::recursive_mutex scannerMutex_;  // scanner_ and listenerHandle_
  _SensorScanner* scanner_ = nullptr;
  void* listenerHandle_ = nullptr;
  mutable std::mutex foundMutex_;
  std::unordered_map<std::string, _SensorInfo> foundSensors_;
  mutable std::mutex unreadableMutex_;
  mutable std::unordered_set<std::string> unreadableReported_;  // session folders already warned about
};

}  // namespace kestrel::device
