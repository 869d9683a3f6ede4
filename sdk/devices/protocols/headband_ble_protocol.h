#pragma once

#include <memory>

#include "devices/protocols/headset_ble_protocol.h"

namespace TsDevice::Headband {

// The headband whose model number begins with 80: four big-endian 24-bit
// channels at 250 Hz, resistance computed from the signal while the device
// drives its test current, optional motion and PPG characteristics.
class HeadbandBleProtocol final : public Tindra::HeadsetBleProtocol {
 public:
  // Reads the device information, checks the device and its characteristics,
  // reads the status, starts the worker and puts a streaming device into power
  // down. Throws rt_exception (logged) on failure.
  HeadbandBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInformation);

  // [3, 0 x 4]; a reply in mode 3 gives the channel gain 6 and starts the signal notifications.
  OpResult startSignal() override;
  // [4, 0x30 x 4]; a reply in mode 4 gives the channel gain 3 and starts the signal notifications.
  OpResult startResist() override;
  // 255: the headband has no resistance channel.
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override;

  // The headband's profile (signal, converter, motion and PPG records).
  static Tindra::HeadsetProfile headbandProfile();
};

}  // namespace TsDevice::Headband
