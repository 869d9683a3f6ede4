#pragma once

#include <memory>

#include "devices/protocols/headphones_ble_protocol.h"
#include "devices/sensor/headset_sensor.h"
#include "devices/sensor/iheadphones.h"

namespace TsDevice::Headphones {

// First-generation headphones on Bluetooth LE over their one protocol.
// Everything else is forwarded to the protocol or the device; a command
// outside the table (motion and PPG included) fails with code 0 and no message.
class HeadphonesBLE final : public Sensor::HeadsetSensor<IHeadphones> {
 public:
  // The device must be open with its services discovered. The protocol's
  // rt_exception passes unchanged; other failures become std::runtime_error
  // "Cannot create Cerebrix BLE Device: ...".
  explicit HeadphonesBLE(const std::shared_ptr<BLE::IBLEDevice>& device);
  // Powers a connected device down, marks the link lost, disconnects, then
  // ends the connection handler (waiting for a delivery in progress) and
  // releases the protocol and the device.
  ~HeadphonesBLE() override;

  OpResult execCommand(const SensorCommand& command) override;

  Protocol::BatteryBus& batteryBus() override { return protocol_->batteryBus(); }
  Protocol::ResistBus& resistBus() override { return protocol_->resistBus(); }
  Protocol::AmpStatusBus& ampModeBus() override { return protocol_->ampStatusBus(); }
  Protocol::SignalBus& signalBus() override { return protocol_->signalBus(); }
  OpResult ping(std::uint8_t value) override { return protocol_->ping(value); }
  OpResult readSerialNumber(std::string& serial) const override { return protocol_->readSerialNumber(serial); }
  OpResult readParameter5(std::int32_t& value) const override;
  OpResult readSamplingFrequency(std::uint8_t& code) const override { return protocol_->readSamplingFrequency(code); }
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override {
    return protocol_->readSamplingFrequencyResist(code);
  }
  OpResult readParameter8(std::uint8_t& value) const override;
  OpResult readDeviceInfo(DeviceInfoRecord& record) const override { return protocol_->readDeviceInfo(record); }
  OpResult readBatteryPower(std::int32_t& value) const override { return protocol_->readBatteryPower(value); }
  OpResult readModelNumber(std::uint8_t& model) const override { return protocol_->readModelNumber(model); }
  OpResult readAmpMode(std::uint8_t& mode) const override { return protocol_->readAmpMode(mode); }
  OpResult readAmplifierParam(HeadphonesAmplifierParam& param) const override {
    return protocol_->readAmplifierParam(param);
  }
  OpResult writeAmplifierParam(const HeadphonesAmplifierParam& param) override {
    return protocol_->writeAmplifierParam(param);
  }

 protected:
  Tindra::HeadsetBleProtocol& headset() const override { return *protocol_; }

 private:
  std::shared_ptr<HeadphonesBLEProtocol> protocol_;
};

}  // namespace TsDevice::Headphones
