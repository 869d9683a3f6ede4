#pragma once

#include <memory>

#include "devices/protocols/smart_band_ble_protocol.h"

namespace TsDevice::Tindra {

// The second smart-band generation (model numbers 71, 73 and 80): every data
// packet little-endian with a 4-byte counter.
class SmartBandBleProtocol2 final : public SmartBandScheme {
 public:
  using DevStatusPack = TsDevice::DevStatusPack;
  using OpCmdRes = TsDevice::OpCmdRes;

  // Throws rt_exception (logged) on failure.
  SmartBandBleProtocol2(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInformation);

  // The last record the device acknowledged, else the defaults; waits while a
  // command runs.
  OpResult readAmplifierParam(AmplifierParam& param) const;

  static HeadsetProfile profileFor(const DeviceInfoRecord& record);
};

}  // namespace TsDevice::Tindra
