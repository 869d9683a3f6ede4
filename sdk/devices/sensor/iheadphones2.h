#pragma once

#include <cstdint>
#include <string>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/headset_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol.h"
#include "devices/sensor/isensor.h"

namespace TsDevice::Headphones2 {

// The second headphone generation's interface (family 6). The buses are filled
// by the protocol's worker, and their subscribers run on it, never on a
// caller's thread. Without motion and PPG sensors (the headphones protocol) the
// motion and PPG buses are the sensor's own, on which nothing is published, and
// their settings fail with 515 "Unsupported parameter".
class IHeadphones2 : public Sensor::ISensor {
 public:
  using Protocol = Tindra::HeadsetBleProtocol;

  virtual Protocol::BatteryBus& batteryBus() = 0;
  virtual Protocol::ResistBus& resistBus() = 0;
  virtual Protocol::AmpStatusBus& ampModeBus() = 0;
  virtual Protocol::SignalBus& signalBus() = 0;
  virtual Protocol::MemsBus& memsBus() = 0;
  virtual Protocol::FpgBus& fpgBus() = 0;
  // A failed write gives 513 "Failed send ping".
  virtual OpResult ping(std::uint8_t value) = 0;
  virtual OpResult readSerialNumber(std::string& serial) const = 0;
  virtual OpResult readParameter5(std::int32_t& value) const = 0;
  virtual OpResult readSamplingFrequency(std::uint8_t& code) const = 0;
  virtual OpResult readSamplingFrequencyResist(std::uint8_t& code) const = 0;
  virtual OpResult readParameter8(std::uint8_t& value) const = 0;
  virtual OpResult readDeviceInfo(DeviceInfoRecord& record) const = 0;
  virtual OpResult readBatteryPower(std::int32_t& value) const = 0;
  virtual OpResult readModelNumber(std::uint8_t& model) const = 0;
  virtual OpResult readAmpMode(std::uint8_t& mode) const = 0;
  virtual OpResult readAmplifierParam(AmplifierParam& param) const = 0;
  // 517 for a current or gain code the device does not take; the device's code
  // (or 513 without an answer) when it refuses the record, which then changes nothing.
  virtual OpResult writeAmplifierParam(const AmplifierParam& param) = 0;
  virtual OpResult readIrAmplitude(std::uint8_t& code) const = 0;
  virtual OpResult writeIrAmplitude(const std::uint8_t& code) = 0;
  virtual OpResult readRedAmplitude(std::uint8_t& code) const = 0;
  virtual OpResult writeRedAmplitude(const std::uint8_t& code) = 0;
  virtual OpResult readAccelerometerSensitivity(std::uint8_t& code) const = 0;
  virtual OpResult writeAccelerometerSensitivity(const std::uint8_t& code) = 0;
  virtual OpResult readGyroscopeSensitivity(std::uint8_t& code) const = 0;
  virtual OpResult writeGyroscopeSensitivity(const std::uint8_t& code) = 0;
  virtual OpResult readSamplingFrequencyFPG(std::uint8_t& code) const = 0;
  virtual OpResult readSamplingFrequencyMEMS(std::uint8_t& code) const = 0;
};

}  // namespace TsDevice::Headphones2
