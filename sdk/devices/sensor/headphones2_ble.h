#pragma once

#include <cstdint>
#include <memory>

#include "devices/protocols/headphones2_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol2.h"
#include "devices/sensor/headset_sensor.h"
#include "devices/sensor/iheadphones2.h"

namespace TsDevice::Headphones2 {

// Second-generation headphones on Bluetooth LE over exactly one protocol, chosen
// by the model byte of the scan result: 0-2 the headphones protocol, 3-255 the
// second smart-band protocol. Everything else is forwarded to that protocol or
// the device. With the headphones protocol the motion and PPG commands fail
// with 514 "Unsupported command" and their settings with 515 "Unsupported
// parameter" (the caller's value untouched); commands outside the table fail
// with 514 too.
class Headphones2BLE final : public Sensor::HeadsetSensor<IHeadphones2> {
 public:
  // The device must be open with its services discovered. The protocol's
  // rt_exception passes unchanged; other failures become std::runtime_error
  // "Cannot create Headphones BLE Device: ...".
  Headphones2BLE(const std::shared_ptr<BLE::IBLEDevice>& device, const std::uint8_t& model);
  // Powers a connected device down, marks the link lost, disconnects, then
  // ends the connection handler (waiting for a delivery in progress) and
  // releases the buses, the protocol and the device.
  ~Headphones2BLE() override;

  OpResult execCommand(const SensorCommand& command) override;

  Protocol::BatteryBus& batteryBus() override { return protocol().batteryBus(); }
  Protocol::ResistBus& resistBus() override { return protocol().resistBus(); }
  Protocol::AmpStatusBus& ampModeBus() override { return protocol().ampStatusBus(); }
  Protocol::SignalBus& signalBus() override { return protocol().signalBus(); }
  Protocol::MemsBus& memsBus() override { return smartBand_ ? smartBand_->memsBus() : memsBus_; }
  Protocol::FpgBus& fpgBus() override { return smartBand_ ? smartBand_->fpgBus() : fpgBus_; }
  OpResult ping(std::uint8_t value) override { return protocol().ping(value); }
  OpResult readSerialNumber(std::string& serial) const override { return protocol().readSerialNumber(serial); }
  OpResult readParameter5(std::int32_t& value) const override;
  OpResult readSamplingFrequency(std::uint8_t& code) const override { return protocol().readSamplingFrequency(code); }
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override {
    return protocol().readSamplingFrequencyResist(code);
  }
  OpResult readParameter8(std::uint8_t& value) const override;
  OpResult readDeviceInfo(DeviceInfoRecord& record) const override { return protocol().readDeviceInfo(record); }
  OpResult readBatteryPower(std::int32_t& value) const override { return protocol().readBatteryPower(value); }
  OpResult readModelNumber(std::uint8_t& model) const override { return protocol().readModelNumber(model); }
  OpResult readAmpMode(std::uint8_t& mode) const override { return protocol().readAmpMode(mode); }
  OpResult readAmplifierParam(AmplifierParam& param) const override;
  OpResult writeAmplifierParam(const AmplifierParam& param) override;
  OpResult readIrAmplitude(std::uint8_t& code) const override;
  OpResult writeIrAmplitude(const std::uint8_t& code) override;
  OpResult readRedAmplitude(std::uint8_t& code) const override;
  OpResult writeRedAmplitude(const std::uint8_t& code) override;
  OpResult readAccelerometerSensitivity(std::uint8_t& code) const override;
  OpResult writeAccelerometerSensitivity(const std::uint8_t& code) override;
  OpResult readGyroscopeSensitivity(std::uint8_t& code) const override;
  OpResult writeGyroscopeSensitivity(const std::uint8_t& code) override;
  OpResult readSamplingFrequencyFPG(std::uint8_t& code) const override;
  OpResult readSamplingFrequencyMEMS(std::uint8_t& code) const override;

 protected:
  Tindra::HeadsetBleProtocol& headset() const override { return protocol(); }

 private:
  Protocol& protocol() const;

  std::shared_ptr<Headphones2BLEProtocol> headphones_;
  std::shared_ptr<Tindra::SmartBandBleProtocol2> smartBand_;
  // The sensor's own motion and PPG buses: nothing publishes on them.
  Protocol::MemsBus memsBus_{Utility::kBusCapacity};
  Protocol::FpgBus fpgBus_{Utility::kBusCapacity};
};

}  // namespace TsDevice::Headphones2
