#include "Source/Devices/device_locator.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/device_manager.h"
#include "Source/Collector/session_streams.h"
#include "Source/Devices/eeg_file_device.h"
#include "Source/Devices/eeg_noise_device.h"
#include "Source/Devices/eeg_sine_device.h"
#include "Source/Utils/environment.h"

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
    case DeviceType::File:
      manager_.OnDevicesFound(ListFileDevices());
      return;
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
    case DeviceType::File:
      manager_.SetActiveDevice(std::make_unique<EEGFileDevice>(manager_));
      break;
    default:
      return;
  }
  manager_.PushDeviceLocked(id, type);
}

DeviceListResult DeviceLocator::ListFileDevices() const {
  namespace fs = std::filesystem;
  const fs::path sessions = manager_.GetDataFolder() / utils::GetSessionsFolderName();
  std::error_code error;
  const auto status = fs::status(sessions, error);
  if (status.type() == fs::file_type::not_found) {
    return std::vector<DeviceInfo>{};
  }
  if (error) {
    throw fs::filesystem_error("exists", sessions, error);
  }

  std::vector<std::pair<fs::file_time_type, std::string>> found;
  for (const auto& entry : fs::directory_iterator(sessions)) {
    // Only real folders directly inside "Sessions": a link is never followed,
    // so a listed name always opens the folder it was listed for.
    if (!entry.is_directory() || entry.is_symlink() ||
        !IsSessionFolderName(entry.path().filename().string())) {
      continue;
    }
    const fs::path file = entry.path() / "session_eeg.h5";
    if (!fs::exists(file)) {
      continue;
    }
    try {
      utils::SessionStreams streams(file, utils::FileIOOperation::Read);
      const nlohmann::json info = streams.eeg.ReadDeviceInfo();
      if (!info.is_object() || !info.contains("deviceType")) {
        continue;
      }
      const auto type = info.at("deviceType").get<double>();
      if (type < 0 || type >= 3) {
        continue;
      }
      found.emplace_back(fs::last_write_time(entry.path()), entry.path().filename().string());
    } catch (const std::exception& e) {
      logger_.error("{} reading error: {}", "session_eeg.h5", e.what());
    }
  }
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::vector<DeviceInfo> devices;
  for (auto& [time, name] : found) {
    devices.push_back({std::move(name), "file device", DeviceType::File});
  }
  return devices;
}

void DeviceLocator::LockDevice(const std::string& id) {
  logger_.info("LockDevice [{}]", id);
  logger_.trace("LockDevice exception: [{}]", "no sensor was found under this identifier");
  logger_.error("Unsupported connection. Pair your device at bluetooth settings");
  manager_.OnDeviceConnectionStateChanged(id, 2);
}

}  // namespace kestrel::device
