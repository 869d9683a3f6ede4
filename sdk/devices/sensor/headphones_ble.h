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

  Protocol::ResistBus& resistBus() override { return protocol_->resistBus(); }
  Protocol::SignalBus& signalBus() override { return protocol_->signalBus(); }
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
