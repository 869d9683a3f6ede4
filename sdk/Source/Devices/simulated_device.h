#pragma once

#include <atomic>
#include <string>

#include "Source/Devices/ble_device.h"

namespace kestrel::device {

// What the sine-wave and noise devices share: they start in resistance mode,
// unconnected; ConnectDevice connects at once under the given identifier;
// DisconnectDevice only reports state 0 (the flag and the mode stay); every
// valid mode switch is applied and reported; the state record is fixed apart
// from the identifier and the channel layout. They have no PPG source.
class SimulatedDevice : public BLEDevice {
 public:
  SimulatedDevice(DeviceManager& manager, std::string firmwareVersion);

  void ApplyConfig() override {}
  bool IsConnected() const override { return connected_.load(std::memory_order_acquire); }
  // Modes refused by IsValidOperationMode (16, 32, 64, 128, ...) are ignored.
  void SwitchMode(BLEOperationMode mode) override;
  void GatherStateData() override;
  // Null: a simulated device has nothing to describe.
  nlohmann::json GetDeviceDescription() const override { return {}; }
  void ConnectDevice(const std::string& id) override;
  // Throw kestrel::Exception: a simulated device has no PPG source (HasPPG is false).
  const CardioDataSource& GetPPGDataSource() const override;
  CardioDataSource& GetPPGDataSource() override;

 protected:
  void SetConnected(bool connected) { connected_.store(connected, std::memory_order_release); }

 private:
  std::string firmwareVersion_;
  std::atomic<bool> connected_{false};
};

}  // namespace kestrel::device
