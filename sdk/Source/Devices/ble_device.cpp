/*
 * Supplies the behaviour a device falls back on where it overrides nothing, and the path from a
 * device to its manager. The report methods pass their arguments straight to the manager on the
 * caller's thread, so the manager must outlive the device. Only the identifier needs a lock,
 * because it is a string that one thread may replace while another copies it.
 */
#include "Source/Devices/ble_device.h"

#include <utility>

#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_data_source.h"

namespace kestrel::device {

bool IsValidOperationMode(std::int32_t mode) {
  using enum BLEOperationMode;
  // Compares against the listed modes because the values have a gap: 4 matches Idle, while 5 to 7
  // match nothing and give false.
  for (const BLEOperationMode valid : {Resistance, Signal, SignalAndResistance, Idle, PowerDown}) {
    if (mode == std::to_underlying(valid)) {
      return true;
    }
  }
  return false;
}

BLEDevice::BLEDevice(DeviceManager& manager)
    : manager_(manager),
      operationMode_(std::to_underlying(BLEOperationMode::Idle)),
      previousOperationMode_(std::to_underlying(BLEOperationMode::PowerDown)) {}

BLEDevice::~BLEDevice() = default;

void BLEDevice::Shutdown() {}

void BLEDevice::OnModeChanged(BLEOperationMode) {}

void BLEDevice::ConnectDevice(const std::string&) {}

void BLEDevice::DisconnectDevice(const std::string& id) { ReportConnectionState(id, 0); }

std::string BLEDevice::GetDeviceId() const {
  std::lock_guard lock(idMutex_);
  return id_;
}

void BLEDevice::SetDeviceId(std::string id) {
  std::lock_guard lock(idMutex_);
  id_ = std::move(id);
}

DeviceType BLEDevice::GetDeviceType() const { return GetEEGDataSource().GetDeviceType(); }

bool BLEDevice::HasPPG() const { return false; }

void BLEDevice::ReportConnectionState(const std::string& id, std::int32_t state) {
  manager_.OnDeviceConnectionStateChanged(id, state);
}

void BLEDevice::ReportMode(const std::string& id, std::int32_t mode) { manager_.OnDeviceModeChanged(id, mode); }

void BLEDevice::ReportStateData(DeviceStateData&& data) { manager_.OnDeviceStateChanged(std::move(data)); }

spdlog::logger& BLEDevice::GetLogger() const { return manager_.GetLogger(); }

}  // namespace kestrel::device
