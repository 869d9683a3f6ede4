#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Source/Devices/server_device_manager.h"

namespace lumaro::test {

// A device manager that records every request and holds whatever current
// device the test gives it. Thread-safe.
class FakeDeviceManager final : public kestrel::session::ServerDeviceManager {
 public:
  // A simulated four-channel device at 250 Hz with the id "1000005".
  static kestrel::session::CurrentDevice SineDevice();

  void Initialize(kestrel::device::DeviceType type) override;
  void ScanForDevices(std::int32_t seconds) override;
  void ConnectDevice(const std::string& deviceId) override;
  void DisconnectDevice(const std::string& deviceId) override;
  void SetOperationMode(kestrel::device::BLEOperationMode mode) override;
  std::optional<kestrel::device::DeviceType> GetDeviceType() const override;
  std::optional<kestrel::session::CurrentDevice> GetCurrentDevice() const override;
  std::shared_ptr<const kestrel::device::EEGDataSource> GetCurrentDataSource() const override;
  void ReleaseCurrentDevice() override;

  // Also gives the device a data source with its rate and channel names.
  void SetCurrentDevice(std::optional<kestrel::session::CurrentDevice> device);
  // Every call in order, e.g. "Initialize 100", "ScanForDevices 5", "ReleaseCurrentDevice".
  std::vector<std::string> Calls() const;

 private:
  mutable std::mutex mutex_;
  std::optional<kestrel::device::DeviceType> type_;
  std::optional<kestrel::session::CurrentDevice> device_;
  std::shared_ptr<const kestrel::device::EEGDataSource> source_;
  std::vector<std::string> calls_;
};

}  // namespace lumaro::test
