#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include "devices/protocols/headset_ble_protocol.h"

namespace TsDevice {

// The amplifier settings of the four-channel headsets (13 bytes).
struct AmplifierParam {
  std::uint8_t signalUse[4] = {};  // non-zero: the channel takes part in signal measurement
  std::uint8_t resistUse[4] = {};  // non-zero: the device measures its resistance
  std::uint8_t gain[4] = {};       // gain codes 0-6 (x1, x2, x3, x4, x6, x8, x12)
  std::uint8_t current = 0;        // test current code 0-4 (0, 6, 12, 18, 24 nA)
};
static_assert(sizeof(AmplifierParam) == 13);

namespace Tindra {

// What both smart-band generations share on top of the headset scheme: the
// resistance characteristic, the signal-and-resistance mode, one-byte start
// commands and the amplifier settings (command 0A).
class SmartBandScheme : public HeadsetBleProtocol {
 public:
  // 03 / 04 / 09; after an acknowledged reply the signal and resistance
  // notifications are switched to match the mode.
  OpResult startSignal() override;
  OpResult startResist() override;
  OpResult startSignalResist() override;
  // Code 0 (10 Hz): the resistance channel always exists.
  OpResult readSamplingFrequencyResist(std::uint8_t& code) const override;

  // Sends the record as command 0A. Refuses a current code above 4 or a gain
  // code above 6 with 517 (nothing sent); a refusal of the device gives its code,
  // silence 513. Only an acknowledged record reaches the channels and the store.
  OpResult writeAmplifierParam(const AmplifierParam& param);
  // The 14 command bytes of `param` (codes assumed valid).
  static std::vector<std::uint8_t> amplifierCommand(const AmplifierParam& param);
  // signalUse 1, resistUse 1, gain code 4 on every channel, current code 1.
  static AmplifierParam defaultAmplifierParam();

 protected:
  explicit SmartBandScheme(BLE::ChannelMap deviceInformation);
  // The family record with the amplifier settings written after the worker
  // starts; a device that refuses them or stays silent is still created.
  HeadsetFamily smartBandFamily(const char* failurePrefix, const char* unknownFailure,
                                std::function<HeadsetProfile(const DeviceInfoRecord&)> profile);
  AmplifierParam storedAmplifierParam() const;

 private:
  mutable std::mutex ampMutex_;
  AmplifierParam amplifier_;
};

// The first smart-band generation (model numbers 71 and 80): big-endian signal,
// motion and PPG packets with 2-byte counters, little-endian 20-byte resistance.
class SmartBandBleProtocol final : public SmartBandScheme {
 public:
  using DevStatusPack = TsDevice::DevStatusPack;
  using OpCmdRes = TsDevice::OpCmdRes;

  // Throws rt_exception (logged) on failure.
  SmartBandBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInformation);

  static HeadsetProfile profileFor(const DeviceInfoRecord& record);
};

// The channel records both generations share (the geometry of the first).
HeadsetProfile smartBandProfile();

}  // namespace Tindra
}  // namespace TsDevice
