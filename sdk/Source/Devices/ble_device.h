#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "Include/Core/device_records.h"

namespace kestrel::device {

class DeviceManager;
class EEGDataSource;
class CardioDataSource;

// True for the operation modes a device can be switched to: 1 resistance,
// 2 signal, 3 signal and resistance, 4 idle, 8 power down.
bool IsValidOperationMode(std::int32_t mode);

// The device of the device manager: the one object the manager holds as its
// current device. The manager calls the virtual operations on its "DMQueue"
// thread; the server and the sessions read the type, the description and the
// EEG source from their own threads. The report operations may be called from
// any thread and forward at once to the manager, which fires the matching event.
class BLEDevice {
 public:
  // Current mode 4 (idle), previous mode 8 (power down), empty identifier.
  explicit BLEDevice(DeviceManager& manager);
  virtual ~BLEDevice();
  BLEDevice(const BLEDevice&) = delete;
  BLEDevice& operator=(const BLEDevice&) = delete;

  virtual void ApplyConfig() = 0;
  // Called by the server before another device type is chosen. Does nothing here.
  virtual void Shutdown();
  virtual bool IsConnected() const = 0;
  // The device reports the mode it switched to through ReportMode.
  virtual void SwitchMode(BLEOperationMode mode) = 0;
  virtual void OnModeChanged(BLEOperationMode mode);
  // The device answers through ReportStateData.
  virtual void GatherStateData() = 0;
  virtual nlohmann::json GetDeviceDescription() const = 0;
  // Does nothing here; a device reports 1 (connected) or 2 (failed) through
  // ReportConnectionState.
  virtual void ConnectDevice(const std::string& id);
  // Reports connection state 0 for the identifier and does nothing else.
  virtual void DisconnectDevice(const std::string& id);
  // A copy of the identifier (empty until a device sets it). Safe from any thread.
  virtual std::string GetDeviceId() const;
  // The EEG source's device type.
  virtual DeviceType GetDeviceType() const;
  virtual bool HasPPG() const;
  virtual const EEGDataSource& GetEEGDataSource() const = 0;
  virtual EEGDataSource& GetEEGDataSource() = 0;
  virtual const CardioDataSource& GetPPGDataSource() const = 0;
  virtual CardioDataSource& GetPPGDataSource() = 0;

  // The manager's OnDeviceConnectionStateChanged (event 6).
  void ReportConnectionState(const std::string& id, std::int32_t state);
  // The manager's OnDeviceModeChanged (event 4).
  void ReportMode(const std::string& id, std::int32_t mode);
  // The manager's OnDeviceStateChanged (event 5).
  void ReportStateData(DeviceStateData&& data);
  // The manager's "Device" logger.
  spdlog::logger& GetLogger() const;

  std::int32_t GetOperationMode() const { return operationMode_.load(std::memory_order_acquire); }
  std::int32_t GetPreviousOperationMode() const { return previousOperationMode_.load(std::memory_order_acquire); }

 protected:
  void SetDeviceId(std::string id);

  DeviceManager& manager_;
  std::atomic<std::int32_t> operationMode_;
  std::atomic<std::int32_t> previousOperationMode_;

 private:
  // The identifier is written by a connect on the server's thread and read by
  // the manager's queue and the sensor threads.
  mutable std::mutex idMutex_;
  std::string id_;
};

}  // namespace kestrel::device
