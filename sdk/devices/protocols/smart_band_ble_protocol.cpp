/*
 * Runs the four-channel band on top of the shared headset scheme: which packet geometry it uses,
 * how its streams start and how amplifier settings reach the device. The constructor opens the
 * device with a family record whose callback writes the default settings. writeAmplifierParam
 * checks the codes, sends them as one command frame and, once the device acknowledges, updates the
 * signal channel, the resistance channel and the stored copy, so a refused write changes none of
 * them.
 */
#include "devices/protocols/smart_band_ble_protocol.h"

#include <spdlog/spdlog.h>

#include "devices/protocols/device_information.h"
#include "devices/protocols/headband_ble_protocol.h"
#include "devices/protocols/rt_exception.h"

namespace TsDevice::Tindra {

HeadsetProfile smartBandProfile() {
  auto profile = Headband::HeadbandBleProtocol::headbandProfile();
  profile.smartBand = true;
  profile.parameter27 = true;
  auto& resist = profile.resist;
  // Wiped first so nothing from the headband's resistance settings remains; the gain of 6 and the
  // 6 nA set below match the default amplifier codes 4 and 1.
  resist = {};
  resist.channelsCount = 4;
  resist.vref = profile.signal.vref;
  for (int c = 0; c < 4; ++c) {
    resist.gains[c] = 6;
    resist.maxValue[c] = 4'000'000;
    resist.minValue[c] = 0;
  }
  resist.resolution = 32;
  resist.current = 6e-9;
  // One 4-byte counter plus 4 channels of 4 bytes: 4 + 16 = 20.
  resist.packetSize = 20;
  resist.samplesPerPacket = 1;
  resist.sampleSize = 4;
  resist.counterSize = 4;
  return profile;
}

// The store holds the defaults from the start, so it reads as a valid record even if the device
// never acknowledges a write.
SmartBandScheme::SmartBandScheme(BLE::ChannelMap deviceInformation)
    : HeadsetBleProtocol(std::move(deviceInformation), 0x07), amplifier_(defaultAmplifierParam()) {}

AmplifierParam SmartBandScheme::defaultAmplifierParam() {
  AmplifierParam param;
  for (int i = 0; i < 4; ++i) {
    param.signalUse[i] = 1;
    param.resistUse[i] = 1;
    param.gain[i] = 4;
  }
  param.current = 1;
  return param;
}

HeadsetFamily SmartBandScheme::smartBandFamily(const char* failurePrefix, const char* unknownFailure,
                                               std::function<HeadsetProfile(const DeviceInfoRecord&)> profile) {
  // The callback captures this and must not run after the object is gone.
  return {failurePrefix, unknownFailure, std::move(profile), [this] {
            const auto result = writeAmplifierParam(defaultAmplifierParam());
            if (!result.success) {
              spdlog::warn("The device did not take the default amplifier parameters: [{}] {}", result.code,
                           result.message);
            }
          }};
}

AmplifierParam SmartBandScheme::storedAmplifierParam() const {
  std::lock_guard lock(ampMutex_);
  return amplifier_;
}

std::vector<std::uint8_t> SmartBandScheme::amplifierCommand(const AmplifierParam& param) {
  std::vector<std::uint8_t> frame(14, 0);
  frame[0] = 0x0A;
  // Channel i takes a use and gain pair at 1 + 2i and a resistance flag at 10 + i, around the
  // current code in byte 9: channel 2 fills bytes 5, 6 and 12.
  for (int i = 0; i < 4; ++i) {
    frame[1 + 2 * i] = param.signalUse[i] != 0 ? 1 : 0;
    frame[2 + 2 * i] = gainToDeviceCode(param.gain[i]);
    frame[10 + i] = param.resistUse[i] != 0 ? 1 : 0;
  }
  frame[9] = currentToDeviceCode(param.current);
  return frame;
}

OpResult SmartBandScheme::writeAmplifierParam(const AmplifierParam& param) {
  // Held through the reply so that another writer cannot slip its settings between this command
  // and the updates that follow it.
  std::unique_lock lock(commandLock_);
  // These are copies, so a bad gain found on a later channel returns with the live channels
  // untouched.
  auto signal = signalChannel()->getParam();
  auto resist = resistChannel()->getParam();
  if (param.current > 4) return {false, kErrorWrongParamValue, "The specified Current value is not supported"};
  resist.current = currentToValue(param.current);
  for (int i = 0; i < 4; ++i) {
    if (param.gain[i] > 6) return {false, kErrorWrongParamValue, "The specified Gain value is not supported"};
    signal.gains[i] = resist.gains[i] = gainToValue(param.gain[i]);
    signal.channelFlags[i] = param.signalUse[i];
    resist.channelFlags[i] = param.resistUse[i];
  }
  const auto reply = execCmd(amplifierCommand(param), kCommandRetries);
  if (reply.error != 0) return toOpResult(reply);
  signalChannel()->setParam(signal);
  resistChannel()->setParam(resist);
  std::lock_guard store(ampMutex_);
  amplifier_ = param;
  return {};
}

OpResult SmartBandScheme::startSignal() { return switchStreams(3, 0x03, true, false); }
OpResult SmartBandScheme::startResist() { return switchStreams(4, 0x04, false, true); }
OpResult SmartBandScheme::startSignalResist() { return switchStreams(5, 0x09, true, true); }

OpResult SmartBandScheme::readSamplingFrequencyResist(std::uint8_t& code) const {
  code = resistChannel() ? 0 : 255;
  return {};
}

HeadsetProfile SmartBandBleProtocol::profileFor(const DeviceInfoRecord& record) {
  if (record.modelMajor != 71 && record.modelMajor != 80) {
    throw Utility::rt_exception("Device unsupported. Failed recognized the device Family");
  }
  auto profile = smartBandProfile();
  profile.suffix = record.modelMajor == 80 ? "95" : "90";
  return profile;
}

SmartBandBleProtocol::SmartBandBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                           BLE::ChannelMap deviceInformation)
    : SmartBandScheme(std::move(deviceInformation)) {
  open(device, smartBandFamily("Failed create Headband Black BLE Protocol",
                               "Failed create Cannot create Headband Black BLE Protocol.", &profileFor));
}

}  // namespace TsDevice::Tindra
