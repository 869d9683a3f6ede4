#pragma once

#include <cstdint>
#include <string>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/headset_ble_protocol.h"
#include "devices/sensor/isensor.h"

namespace TsDevice::Sensor {

// What the interfaces of the headset families (headband, both headphone
// generations) have in common. The buses are filled by the protocol's worker,
// and their subscribers run on it, never on a caller's thread.
class IHeadset : public ISensor {
 public:
  virtual Tindra::HeadsetBleProtocol::BatteryBus& batteryBus() = 0;
  virtual Tindra::HeadsetBleProtocol::AmpStatusBus& ampModeBus() = 0;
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
};

// The four-channel headsets (the headband and the smart bands, and the second
// headphone generation): four-channel EEG and resistance records, motion and PPG
// with their settings.
class IFourChannelHeadset : public IHeadset {
 public:
  using Protocol = Tindra::HeadsetBleProtocol;

  virtual Protocol::ResistBus& resistBus() = 0;
  virtual Protocol::SignalBus& signalBus() = 0;
  virtual Protocol::MemsBus& memsBus() = 0;
  virtual Protocol::FpgBus& fpgBus() = 0;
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

}  // namespace TsDevice::Sensor
