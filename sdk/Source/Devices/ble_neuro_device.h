#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "Source/Devices/ble_device.h"
#include "Source/Devices/cardio_data_source.h"
#include "Source/Devices/eeg_data_source_tessaro.h"
#include "Source/Devices/mems_data_source.h"
#include "devices/sensor/sensor_wrap.h"
#include "devices/transport/device_interfaces.h"

namespace kestrel::device {

// The scan callback the device locator registers: forwards to the locator given
// as user data (DeviceLocator::OnSensorsFound), on the sensor layer's thread.
void OnSensorsFoundCallback(_SensorScanner* scanner, _SensorInfo* sensors, std::int32_t count, void* user);

// One sensor of the sensor layer (headband, family 11, or second-generation
// headphones, family 6) as the device manager's device. Raw EEG and PPG packets
// come straight from their characteristics (notification thread); resistances,
// battery, mode, motion and connection changes through the sensor callbacks
// (sensor layer's threads). A connection change from a sensor thread is handled
// on "DMQueue", and skipped when the device is gone by then.
//
// The callbacks and packet handlers reach the device through a gate that the
// destructor closes (after a delivery in progress) before any member goes; the
// gate lives as long as the sensor, so a late delivery finds it closed.
class BLENeuroDevice : public BLEDevice {
 public:
  explicit BLENeuroDevice(DeviceManager& manager);
  // Closes the gate, releases every registration and the sensor, then the sources.
  ~BLENeuroDevice() override;

  void Shutdown() override;
  bool IsConnected() const override;
  void OnModeChanged(BLEOperationMode mode) override;
  // Connects the sensor and reports state 1 when it is in range; without a
  // sensor only logs and resets.
  void ConnectDevice(const std::string& id) override;
  // Only asks the sensor to disconnect; its connection callback reports.
  void DisconnectDevice(const std::string& id) override;
  // The serial number read from the sensor ("none" before).
  std::string GetDeviceId() const override;
  bool HasPPG() const override;
  const EEGDataSource& GetEEGDataSource() const override { return *eegSource_; }
  EEGDataSource& GetEEGDataSource() override { return *eegSource_; }
  const CardioDataSource& GetPPGDataSource() const override;
  CardioDataSource& GetPPGDataSource() override;

  virtual void OnDeviceConnected();
  // Releases the registrations, reports state 0, resets and drops the sensor.
  virtual void OnDeviceDisconnected();
  virtual void ReleaseSensor() = 0;
  virtual void Reset() = 0;

  // Creates the family's sensor over the opened device, its sources and its
  // registrations; false (logged) when the device is not of a served family.
  bool SetupSensor(std::shared_ptr<TsDevice::BLE::IBLEDevice> device, const _SensorInfo& info);
  // Subscribes to the raw EEG and PPG characteristics and starts their notifications.
  void SetupChannels(std::shared_ptr<TsDevice::BLE::IBLEDevice> device, const _SensorInfo& info);
  // Sends one sensor command; false (logged) when it fails or there is no sensor.
  bool executeCommand(const std::int8_t& command);

  std::int32_t GetBattery() const { return battery_.load(); }
  std::string GetSerialNumber() const;
  std::string GetFirmwareVersion() const;
  std::string GetDescription() const;
  std::string GetName() const;
  std::string GetConnectId() const;
  // The identifier the device reports its connection states under. The locator
  // sets it before the sensor's callbacks can report; ConnectDevice sets it again.
  void SetConnectId(const std::string& id);
  const EEGDataSourceTessaro& TessaroSource() const { return *eegSource_; }
  EEGDataSourceTessaro& TessaroSource() { return *eegSource_; }

 protected:
  // What the sensor callbacks and packet handlers reach the device through.
  struct Gate {
    std::shared_mutex mutex;
    BLENeuroDevice* device = nullptr;
  };
  struct Registrations {
    void* connectionState = nullptr;
    void* headbandResistance = nullptr;
    void* headphonesResistance = nullptr;
    void* battery = nullptr;
    void* ampMode = nullptr;
    void* mems = nullptr;
  };

  void RebuildEEGSource();
  // Waits for a callback or packet delivery in progress; later ones find no device.
  // The most derived destructor calls it first.
  void CloseGate();
  void ReleaseRegistration(void*& handle, void (*remove)(void*));
  void ReleaseAllRegistrations();
  void ReadDeviceInfo();
  // The wrap while the device lock is held by the caller.
  TsDevice::Sensor::SensorWrap* Wrap() const { return currentWrap_.load(); }

  std::mutex deviceMutex_;  // executeCommand, OnDeviceDisconnected, the wrap's lifetime
  std::optional<EEGDataSourceTessaro> eegSource_;
  std::optional<CardioDataSource> ppgSource_;
  std::optional<MEMSDataSource> memsSource_;
  std::unique_ptr<TsDevice::Sensor::SensorWrap> m_device;
  std::atomic<TsDevice::Sensor::SensorWrap*> currentWrap_{nullptr};
  std::mutex registrationsMutex_;
  Registrations registrations_;
  std::atomic<bool> inRange_{false};
  std::atomic<std::int32_t> battery_{-1};
  mutable std::mutex textMutex_;  // the texts below
  std::string name_;
  std::string serialNumber_ = "none";
  std::string description_ = "no info";
  std::string firmwareVersion_;
  std::string connectId_;
  std::shared_ptr<TsDevice::BLE::IBLEChannel> eegChannel_;
  std::shared_ptr<TsDevice::BLE::IBLEChannel> ppgChannel_;
  std::shared_ptr<TsDevice::BLE::IBLEChannel::NotificationBus::Function> eegPacketHandler_;
  std::shared_ptr<TsDevice::BLE::IBLEChannel::NotificationBus::Function> ppgPacketHandler_;
  std::shared_ptr<Gate> gate_;

 private:
  static void OnSensorBattery(_Sensor* sensor, std::int32_t level, void* user);
  static void OnSensorConnectionState(_Sensor* sensor, SensorState state, void* user);
  static void OnSensorHeadbandResistance(_Sensor* sensor, _HeadbandResistData data, void* user);
  static void OnSensorHeadphones2Resistance(_Sensor* sensor, _Headphones2ResistData* data, std::int32_t count,
                                            void* user);
  static void OnSensorMEMSData(_Sensor* sensor, _MEMSData* data, std::int32_t count, void* user);
  static void OnSensorAmpMode(_Sensor* sensor, SensorAmpMode mode, void* user);
  // Posts the connected or disconnected handling to "DMQueue"; skipped there
  // when this device is no longer the manager's current one.
  void PostConnectionChange();
};

}  // namespace kestrel::device
