#pragma once

#include <cstdint>
#include <string>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/headphones_ble_protocol.h"
#include "devices/sensor/isensor.h"

namespace TsDevice::Headphones {

// The first headphone generation's interface (family 5). The buses are filled
// by the protocol's worker, and their subscribers run on it, never on a
// caller's thread.
class IHeadphones : public Sensor::ISensor {
 public:
  using Protocol = HeadphonesBLEProtocol;

  virtual Protocol::BatteryBus& batteryBus() = 0;
  virtual Protocol::ResistBus& resistBus() = 0;
  virtual Protocol::AmpStatusBus& ampModeBus() = 0;
  virtual Protocol::SignalBus& signalBus() = 0;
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
  virtual OpResult readAmplifierParam(HeadphonesAmplifierParam& param) const = 0;
  // 517 for a current or gain code the device does not take; the device's code
  // (or 513 without an answer) when it refuses the record, which then changes nothing.
  virtual OpResult writeAmplifierParam(const HeadphonesAmplifierParam& param) = 0;
};

}  // namespace TsDevice::Headphones
