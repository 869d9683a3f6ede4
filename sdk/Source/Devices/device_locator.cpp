/*
 * Finds devices of the selected type and turns a chosen identifier into the manager's active
 * device. Hardware types go through a radio scan: sensor callbacks fill foundSensors_, each record
 * triggers a report, and LockDevice later looks the chosen record up there to build the device.
 * Sine, noise and file types need no radio, so their lists are reported at once and their devices
 * are made directly. scannerMutex_ guards the scanner and its listener handle, foundMutex_ the
 * found records; where both are held, scannerMutex_ is taken first.
 */
#include "Source/Devices/device_locator.h"

#include <algorithm>
#include <cstring>
#include <expected>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "Include/Utils/exception.h"
#include "Source/Devices/device_manager.h"
#include "Source/Devices/eeg_file_device.h"
#include "Source/Devices/eeg_noise_device.h"
#include "Source/Devices/eeg_recording_reader.h"
#include "Source/Devices/eeg_sine_device.h"
#include "Source/Devices/eeg_tessaro_device.h"
#include "Source/Utils/environment.h"
#include "devices/protocols/rt_exception.h"
#include "devices/sensor/record_text.h"
#include "devices/sensor/sensor_scanner.h"
#include "devices/sensor/sensor_wrap.h"

namespace kestrel::device {

namespace {

constexpr const char* kSineId = "1000005";
constexpr const char* kNoiseIds[] = {"1000000", "1000001", "1000002", "1000003", "1000004"};

// ScanForDevices and ConnectDevice both branch on this, so a type is scanned for and connected
// along the same path. A type not named here counts as non-hardware, and ScanForDevices throws for
// it unless its own switch handles it.
bool IsHardwareKind(DeviceType type) {
  switch (type) {
    case DeviceType::Headband:
    case DeviceType::Buds:
    case DeviceType::Headphones:
    case DeviceType::Any: return true;
    default: return false;
  }
}

}  // namespace

DeviceLocator::DeviceLocator(DeviceManager& manager) : manager_(manager), logger_(manager.GetLogger()) {}

DeviceLocator::~DeviceLocator() {
  // StopScan takes scannerMutex_ itself, so it has to run before that lock is taken below.
  StopScan();
  {
    std::lock_guard lock(foundMutex_);
    foundSensors_.clear();
  }
  std::lock_guard lock(scannerMutex_);
  // The listener was registered with this object as its user data, so it is removed before the
  // scanner is freed and the object goes.
  removeSensorsCallbackScanner(listenerHandle_);
  listenerHandle_ = nullptr;
  freeScanner(std::exchange(scanner_, nullptr));
}

// The scanner itself is made by each scan on "DMQueue" (a new one per scan), so
// choosing a type never waits for the radio on the server's thread.
void DeviceLocator::SetDeviceType(DeviceType type) { deviceType_.store(type); }

std::vector<std::uint8_t> DeviceLocator::ScanFilter(DeviceType type) {
  switch (type) {
    case DeviceType::Headband: return {SensorFamilyHeadband};
    case DeviceType::Headphones: return {SensorFamilyHeadphones2};
    // Every other type, Any and Buds included, scans with the broad list. Being found does not
    // make a sensor connectable: CreateSensor accepts only the two families named above.
    default:
      return {SensorFamilyHeadphones, SensorFamilyMarkerD, SensorFamilyHeadphones2,
              SensorFamilyHeadband,   SensorFamilyMarkerH, SensorFamilyUnknown};
  }
}

void DeviceLocator::CreateScanner(const std::vector<std::uint8_t>& families) {
  std::lock_guard lock(scannerMutex_);
  if (scanner_ != nullptr) {
    _OpStatus stopped{};
    stopScanner(scanner_, &stopped);
    if (stopped.success == 0) logger_.error("Stop scanner result [{}]", stopped.message);
  }
  _OpStatus status{};
  auto* made = createScanner(families.data(), static_cast<std::int32_t>(families.size()), &status);
  removeSensorsCallbackScanner(std::exchange(listenerHandle_, nullptr));
  // The new scanner replaces the old one even when creation failed, so scanner_ never keeps
  // pointing at a freed scanner. StartScan tests it for null afterwards.
  freeScanner(std::exchange(scanner_, made));
  if (status.success == 0) {
    logger_.error("Scanner creating error:\n{}", status.message);
    return;
  }
  _OpStatus added{};
  if (addSensorsCallbackScanner(scanner_, &OnSensorsFoundCallback, &listenerHandle_, this, &added) == 0) {
    logger_.error("Scanner add sensors callback error:\n{}", added.message);
  }
}

bool DeviceLocator::StartScan() {
  // Called before the lock below, because CreateScanner locks scannerMutex_ itself.
  CreateScanner(ScanFilter(GetDeviceType()));
  std::lock_guard lock(scannerMutex_);
  if (scanner_ == nullptr) {
    logger_.error("Missing device locator scanner!");
    return false;
  }
  {
    std::lock_guard found(foundMutex_);
    // Emptied before the scan starts, so records of an earlier scan disappear and none of the new
    // scan's finds can be erased.
    foundSensors_.clear();
  }
  try {
    TsDevice::Sensor::SensorScannerWrap::fromHandle(scanner_)->start();
    return true;
  } catch (const TsDevice::Utility::rt_exception& e) {
    logger_.error("Ts exception [{}][{}]", e.what(), e.code());
    return false;
  } catch (const std::exception& e) {
    logger_.error("Exception in StartScan(): {}", e.what());
    throw;
  }
}

// Does nothing without a scanner or when no scan is running, so the delayed stop of a scan that
// LockDevice has already ended passes quietly. A failing stop is logged and not passed on.
void DeviceLocator::StopScan() {
  std::lock_guard lock(scannerMutex_);
  if (scanner_ == nullptr) return;
  auto* wrap = TsDevice::Sensor::SensorScannerWrap::fromHandle(scanner_);
  const auto ble = wrap->bleScanner();
  if (!ble || !ble->isScanning()) return;
  try {
    wrap->stop();
  } catch (const std::exception& e) {
    logger_.error("Stop scanner result [{}]", e.what());
  }
}

void DeviceLocator::OnSensorsFound(_SensorScanner*, _SensorInfo* sensors, std::int32_t count) {
  logger_.info("==========================\nFound: {}", count);
  // Runs from the last record to the first, and try_emplace keeps the first record stored under a
  // key. With serials A, B, A in one delivery, the third record is kept and the first ignored; a
  // record from an earlier delivery beats both. Records of other families share the key
  // "empty_serial", so at most one of them is listed. A null array or a zero count reports
  // nothing.
  for (std::int32_t i = count - 1; i >= 0 && sensors != nullptr; --i) {
    const auto& record = sensors[i];
    std::string key = "empty_serial";
    const char* typeName = "Unknown sensor type";
    // The length is bounded by the field's size, so a serial number that fills the field without a
    // terminating zero is not read past its end.
    const std::string serial(record.serialNumber, ::strnlen(record.serialNumber, sizeof(record.serialNumber)));
    if (record.family == SensorFamilyHeadphones2) {
      typeName = "SensorLEHeadPhones2";
      key = serial;
    } else if (record.family == SensorFamilyHeadband) {
      typeName = "SensorLEHeadband";
      key = serial;
    } else {
      logger_.warn("Found Unknown sensor type");
    }
    logger_.info("Dev: [{}]:[{}] [{}] [{}]", record.name, typeName, record.address, serial);
    {
      std::lock_guard lock(foundMutex_);
      foundSensors_.try_emplace(key, record);
    }
    // Called once the lock above is released, since ReportDevices takes foundMutex_ again. Each
    // report carries the whole list so far: three new sensors give lists of one, two and three
    // entries.
    ReportDevices(0);
  }
}

// A nonzero reason is passed on as a failure without a list; zero reports the sensors found so
// far, even when there are none. The list is copied under the lock and handed over after it, so
// the manager's handling never runs with foundMutex_ held.
void DeviceLocator::ReportDevices(std::uint8_t reason) {
  if (reason != 0) {
    manager_.OnDevicesFound(std::unexpected(static_cast<DeviceLocatorFailReason>(reason)));
    return;
  }
  std::vector<DeviceInfo> devices;
  {
    std::lock_guard lock(foundMutex_);
    for (const auto& [key, record] : foundSensors_) {
      DeviceType type = DeviceType::Any;
      if (record.family == SensorFamilyHeadphones2) type = DeviceType::Headphones;
      if (record.family == SensorFamilyHeadband) type = DeviceType::Headband;
      if (record.family == SensorFamilyMarkerQ) type = DeviceType::Buds;
      devices.push_back({key, std::string(record.name, ::strnlen(record.name, sizeof(record.name))), type});
    }
  }
  manager_.OnDevicesFound(std::move(devices));
}

std::shared_ptr<TsDevice::BLE::IBLEDevice> DeviceLocator::CreateSensor(const _SensorInfo& info) {
  // Held to the end, so a scan starting on another thread cannot free the scanner while the device
  // is being created from it.
  std::lock_guard lock(scannerMutex_);
  if (scanner_ == nullptr || info.family == 0) return nullptr;
  if (info.family != SensorFamilyHeadphones2 && info.family != SensorFamilyHeadband) return nullptr;
  const auto ble = TsDevice::Sensor::SensorScannerWrap::fromHandle(scanner_)->bleScanner();
  if (!ble) return nullptr;
  const auto id = std::make_shared<TsDevice::BLE::DeviceId>(TsDevice::Sensor::recordText(info.address));
  auto device = ble->createDevice(id, TsDevice::BLE::PairingParam{true});
  if (!device) logger_.error("ErrorCode:[{}] ErrorMsg: [{}] Success: [{}]", 109, "Sensor not founded", 0);
  return device;
}

// The qualifier selects the namespace's free function; without it the name would resolve to this
// member, which takes no argument.
std::string DeviceLocator::GetDeviceVendorName() const { return device::GetDeviceVendorName(GetDeviceType()); }

void DeviceLocator::ScanForDevices(std::int32_t seconds) {
  const DeviceType type = GetDeviceType();
  if (IsHardwareKind(type)) {
    try {
      StopScan();
      if (StartScan()) {
        // The scan runs on after this call returns. The closing report goes out even when nothing
        // was found, so an empty list then marks the end of the scan.
        manager_.GetQueue()->PostDelayed(
            [this] {
              StopScan();
              ReportDevices(0);
            },
            static_cast<double>(seconds));
      }
    } catch (const std::exception& e) {
      logger_.error("Scan failed: {}", e.what());
    }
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
    case DeviceType::File: manager_.OnDevicesFound(ListFileDevices()); return;
    default:
      throw Exception(fmt::format("Unsupported device type: {} (\"{}\")", static_cast<std::int32_t>(type),
                                  GetDeviceTypeName(type)));
  }
}

void DeviceLocator::ConnectDevice(const std::string& id) {
  const DeviceType type = GetDeviceType();
  if (IsHardwareKind(type)) {
    LockDevice(id);
    return;
  }
  switch (type) {
    case DeviceType::SinWave: manager_.SetActiveDevice(std::make_unique<EEGSineDevice>(manager_)); break;
    case DeviceType::Noise: manager_.SetActiveDevice(std::make_unique<EEGNoiseDevice>(manager_)); break;
    case DeviceType::File: manager_.SetActiveDevice(std::make_unique<EEGFileDevice>(manager_)); break;
    default: return;
  }
  // Announced only after the device is active, the same order as in LockDevice. The id is passed
  // on without being compared with the listed ones.
  manager_.PushDeviceLocked(id, type);
}

DeviceListResult DeviceLocator::ListFileDevices() const {
  namespace fs = std::filesystem;
  const fs::path sessions = manager_.GetDataFolder() / utils::GetSessionsFolderName();
  std::error_code error;
  const auto status = fs::status(sessions, error);
  // Tested before the error code, because a missing folder can set that too; it means an empty
  // list, while other failures throw.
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
    if (!entry.is_directory() || entry.is_symlink() || !IsSessionFolderName(entry.path().filename().string())) {
      continue;
    }
    const fs::path file = entry.path() / "session_eeg.h5";
    std::error_code missing;
    // The link itself is examined, not its target, so a dangling link counts as present and is
    // left to the reader below.
    if (fs::symlink_status(file, missing).type() == fs::file_type::not_found) {
      continue;
    }
    // Every stored type and size is checked before it is read, so that one
    // damaged file can neither crash the listing nor hold it up.
    const auto name = entry.path().filename().string();
    std::string why;
    try {
      const auto summary = ReadRecordingSummary(file);
      if (!summary) {
        why = summary.error();
      } else if (summary->rows == 0) {
        continue;  // nothing to replay (yet)
      } else {
        const nlohmann::json& info = summary->description;
        const auto type = info.is_object() ? info.find("deviceType") : info.end();
        if (type == info.end() || !type->is_number()) {
          continue;
        }
        // Compared as a floating-point number, so a huge or negative value is not first squeezed
        // into an integer. 0 and 2 pass, 3 does not; a folder refused here is skipped without a
        // warning.
        const double value = type->get<double>();
        if (value < 0 || value >= 3) {
          continue;
        }
        found.emplace_back(fs::last_write_time(entry.path()), name);
        std::lock_guard lock(unreadableMutex_);
        // Forgetting the name once the file reads well lets a later failure of the same folder be
        // logged again.
        unreadableReported_.erase(name);
        continue;
      }
    } catch (const std::exception& e) {
      why = e.what();
    }
    // Not an error of this listing: the folder stays as it is and is named once.
    std::lock_guard lock(unreadableMutex_);
    if (unreadableReported_.insert(name).second) {
      logger_.warn("Session folder {} is not offered for replay: its session_eeg.h5 cannot be read ({})", name, why);
    }
  }
  // Newest first, by the time of the folder and not of the recording inside it.
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });

  std::vector<DeviceInfo> devices;
  for (auto& [time, name] : found) {
    devices.push_back({std::move(name), "file device", DeviceType::File});
  }
  return devices;
}

// Builds the device for a found sensor and makes it active. Success returns from inside the inner
// try; an unknown id, a refused family, a failed setup or a standard exception falls through to
// the end, which reports state 2 for the id.
void DeviceLocator::LockDevice(const std::string& id) {
  try {
    StopScan();
    logger_.info("LockDevice [{}]", id);
    _SensorInfo record{};
    {
      std::lock_guard lock(foundMutex_);
      // Copied under the lock, so a new scan may clear the map while the record is in use. An id
      // that was not found makes at() throw, which the outer handler catches.
      record = foundSensors_.at(id);
    }
    const auto sensor = CreateSensor(record);
    auto device = std::make_unique<EEGTessaroDevice>(manager_);
    // The sensor may signal its link as soon as its callbacks are registered,
    // before the connect job reaches the device: that report names the device too.
    device->SetConnectId(id);
    if (sensor && device->SetupSensor(sensor, record)) {
      try {
        device->SetupChannels(sensor, record);
        device->ApplyConfig();
        manager_.SetActiveDevice(std::move(device));
        // The type comes from the record, since the selected one may be Any. CreateSensor let only
        // two families through, so whatever is not Headphones2 is a headband here.
        manager_.PushDeviceLocked(
            id, record.family == SensorFamilyHeadphones2 ? DeviceType::Headphones : DeviceType::Headband);
        return;
      } catch (const std::exception& e) {
        logger_.trace("Bad EEG interface: [{}]", e.what());
        // The pointer is empty if the exception came after the device was handed to the manager,
        // hence the test.
        if (device) device->ReleaseSensor();
      }
    } else {
      logger_.trace("Can't create BLEDevice and Sensor");
      device->ReleaseSensor();
    }
  } catch (const std::exception& e) {
    logger_.trace("LockDevice exception: [{}]", e.what());
  }
  logger_.error("Unsupported connection. Pair your device at bluetooth settings");
  manager_.OnDeviceConnectionStateChanged(id, 2);
}

}  // namespace kestrel::device
