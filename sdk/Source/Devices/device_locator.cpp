#include "Source/Devices/device_locator.h"

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_noise_device.h"
#include "Source/Devices/eeg_sine_device.h"

namespace kestrel::device {

namespace {

constexpr const char* kSineId = "1000005";
constexpr const char* kNoiseIds[] = {"1000000", "1000001", "1000002", "1000003", "1000004"};

bool IsHardwareKind(DeviceType type) {
  switch (type) {
    case DeviceType::Headband:
    case DeviceType::Buds:
    case DeviceType::Headphones:
    case DeviceType::Any:
      return true;
    default:
      return false;
  }
}

}  // namespace

DeviceLocator::DeviceLocator(DeviceManager& manager)
    : manager_(manager), logger_(manager.GetLogger()) {}

void DeviceLocator::SetDeviceType(DeviceType type) { deviceType_.store(type); }

std::string DeviceLocator::GetDeviceVendorName() const {
  return device::GetDeviceVendorName(GetDeviceType());
}

void DeviceLocator::ScanForDevices(std::int32_t) {
  const DeviceType type = GetDeviceType();
  if (IsHardwareKind(type)) {
    logger_.error("Missing device locator scanner!");
    return;
  }
  switch (type) {
    case DeviceType::SinWave:
      manager_.OnDevicesFound(std::vector<DeviceInfo>{{kSineId, "sin-wave device", type}});
      return;
    case DeviceType::Noise: {
      std::vector<DeviceInfo> devices;
      for (const char* id : kNoiseIds) {
        devices.push_back({id, "noise device", type});
      }
      manager_.OnDevicesFound(std::move(devices));
      return;
    }
    default:
      throw Exception(fmt::format("Unsupported device type: {} (\"{}\")",
                                  static_cast<std::int32_t>(type), GetDeviceTypeName(type)));
  }
}

void DeviceLocator::ConnectDevice(const std::string& id) {
  const DeviceType type = GetDeviceType();
  if (IsHardwareKind(type)) {
    LockDevice(id);
    return;
  }
  switch (type) {
    case DeviceType::SinWave:
      manager_.SetActiveDevice(std::make_unique<EEGSineDevice>(manager_));
      break;
    case DeviceType::Noise:
      manager_.SetActiveDevice(std::make_unique<EEGNoiseDevice>(manager_));
      break;
    default:
      return;
  }
  manager_.PushDeviceLocked(id, type);
}

void DeviceLocator::LockDevice(const std::string& id) {
  logger_.info("LockDevice [{}]", id);
  logger_.trace("LockDevice exception: [{}]", "no sensor was found under this identifier");
  logger_.error("Unsupported connection. Pair your device at bluetooth settings");
  manager_.OnDeviceConnectionStateChanged(id, 2);
}

}  // namespace kestrel::device
