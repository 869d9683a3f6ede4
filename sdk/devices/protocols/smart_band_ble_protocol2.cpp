/*
 * Adapts the shared smart-band profile to a second packet layout, little-endian with 4-byte signal
 * counters, and opens the device with it. Amplifier settings are read from the stored copy that
 * acknowledged writes update, not from the device.
 */
#include "devices/protocols/smart_band_ble_protocol2.h"

#include "devices/protocols/rt_exception.h"

namespace TsDevice::Tindra {

HeadsetProfile SmartBandBleProtocol2::profileFor(const DeviceInfoRecord& record) {
  const auto model = record.modelMajor;
  if (model != 71 && model != 73 && model != 80) {
    throw Utility::rt_exception("Device unsupported. Failed recognized the device Family");
  }
  auto profile = smartBandProfile();
  profile.suffix = model == 80 ? "95" : model == 73 ? "96" : "90";
  profile.littleEndian = true;
  profile.parameter27 = model != 73;
  profile.signal.packetSize = 108;
  profile.signal.counterSize = 4;
  profile.imu = {100, 2, 4, 1, 1};
  profile.fpg = {52, 3, 4, 5, 5};
  return profile;
}

SmartBandBleProtocol2::SmartBandBleProtocol2(const std::shared_ptr<BLE::IBLEDevice>& device,
                                             BLE::ChannelMap deviceInformation)
    : SmartBandScheme(std::move(deviceInformation)) {
  open(device,
       smartBandFamily("Failed create Smart Band BLE Protocol", "Failed create Smart Band BLE Protocol.", &profileFor));
}

OpResult SmartBandBleProtocol2::readAmplifierParam(AmplifierParam& param) const {
  // Shared, so readers do not block each other but wait for a write in progress, which holds the
  // lock exclusively until its reply is handled.
  std::shared_lock lock(commandLock_);
  param = storedAmplifierParam();
  return {};
}

}  // namespace TsDevice::Tindra
