#pragma once

#include <cstdint>
#include <memory>

#include "devices/protocols/headband_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol2.h"
#include "devices/sensor/headset_sensor.h"
#include "devices/sensor/iheadband.h"

namespace TsDevice::Headband {

// A headband on Bluetooth LE over exactly one protocol, chosen by the model byte
// of its scan result: 0-2 the headband protocol, 3-4 the first smart band, 5 and
// above the second. Everything else is forwarded to that protocol or the device.
// Takes no lock of its own; the protocol orders the commands.
class HeadbandBLE final : public Sensor::HeadsetSensor<IHeadband> {
 public:
  // The device must be open with its services discovered. The protocol's
  // rt_exception passes unchanged; other failures become std::runtime_error
  // "Cannot create Headband BLE Device: ...".
  HeadbandBLE(const std::shared_ptr<BLE::IBLEDevice>& device, const std::uint8_t& model);
  // Powers a connected device down, marks the link lost, disconnects, then
  // releases the connection handler (waiting for a delivery in progress), the
  // protocol and the device.
  ~HeadbandBLE() override;

  OpResult execCommand(const SensorCommand& command) override;

  Protocol::BatteryBus& batteryBus() override { return protocol().batteryBus(); }
  Protocol::ResistBus& resistBus() override { return protocol().resistBus(); }
  Protocol::AmpStatusBus& ampModeBus() override { return protocol().ampStatusBus(); }
  Protocol::SignalBus& signalBus() override { return protocol().signalBus(); }
  Protocol::MemsBus& memsBus() override { return protocol().memsBus(); }
  Protocol::FpgBus& fpgBus() override { return protocol().fpgBus(); }
  OpResult ping(std::uint8_t value) override { return protocol().ping(value); }
  OpResult readSerialNumber(std::string& serial) const override { return protocol().readSerialNumber(serial); }
  OpResult readParameter5(std::int32_t& value) const override;
  OpResult readSamplingFrequency(std::uint8_t& code) const override { return protocol().readSamplingFrequency(code); }
  OpResult readGain(std::uint8_t& code) const override { return protocol().readGain(code); }
  OpResult readParameter8(std::uint8_t& value) const override { return protocol().readParameter8(value); }
  OpResult readDeviceInfo(DeviceInfoRecord& record) const override { return protocol().readDeviceInfo(record); }
  OpResult readBatteryPower(std::int32_t& value) const override { return protocol().readBatteryPower(value); }
  OpResult readModelNumber(std::uint8_t& model) const override { return protocol().readModelNumber(model); }
  OpResult readAmpMode(std::uint8_t& mode) const override { return protocol().readAmpMode(mode); }
  OpResult readIrAmplitude(std::uint8_t& code) const override { return protocol().readIrAmplitude(code); }
  OpResult writeIrAmplitude(const std::uint8_t& code) override { return protocol().writeIrAmplitude(code); }
  OpResult readRedAmplitude(std::uint8_t& code) const override { return protocol().readRedAmplitude(code); }
  OpResult writeRedAmplitude(const std::uint8_t& code) override { return protocol().writeRedAmplitude(code); }
  OpResult readAccelerometerSensitivity(std::uint8_t& code) const override {
    return protocol().readAccelerometerSensitivity(code);
  }
  OpResult writeAccelerometerSensitivity(const std::uint8_t& code) override {
    return protocol().writeAccelerometerSensitivity(code);
  }
  OpResult readGyroscopeSensitivity(std::uint8_t& code) const override {
    return protocol().readGyroscopeSensitivity(code);
  }
  OpResult writeGyroscopeSensitivity(const std::uint8_t& code) override {
    return protocol().writeGyroscopeSensitivity(code);
  }
  OpResult readSamplingFrequencyFPG(std::uint8_t& code) const override {
    return protocol().readSamplingFrequencyFPG(code);
  }
  OpResult readSamplingFrequencyMEMS(std::uint8_t& code) const override {
    return protocol().readSamplingFrequencyMEMS(code);
  }
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override {
    return protocol().readSamplingFrequencyResist(code);
  }

 protected:
  Tindra::HeadsetBleProtocol& headset() const override { return protocol(); }

 private:
  Protocol& protocol() const;

  std::shared_ptr<HeadbandBleProtocol> headband_;
  std::shared_ptr<Tindra::SmartBandBleProtocol> smartBand_;
  std::shared_ptr<Tindra::SmartBandBleProtocol2> smartBand2_;
};

}  // namespace TsDevice::Headband
