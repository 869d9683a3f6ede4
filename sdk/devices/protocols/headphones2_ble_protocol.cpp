/*
 * Holds the steps both headphone generations share and the four-channel generation built on them.
 * The shared part opens the device, switches the data streams and writes the amplifier record; a
 * generation adds its profile, its accepted codes and its command frame. An amplifier write goes
 * from the public method through writeRecord to writeAmplifier, which checks the codes, sends the
 * frame and, once the device has acknowledged it, updates both channels and the stored record. The
 * command lock is held throughout, so a reader of the record sees the state before or after a
 * write.
 */
#include "devices/protocols/headphones2_ble_protocol.h"

#include <spdlog/spdlog.h>

#include "devices/protocols/device_information.h"
#include "devices/protocols/headset_channels.h"
#include "devices/protocols/rt_exception.h"

namespace TsDevice {

namespace Headphones {

HeadphonesBleScheme::HeadphonesBleScheme(BLE::ChannelMap deviceInformation)
    : HeadsetBleProtocol(std::move(deviceInformation), 0xFF) {}

void HeadphonesBleScheme::openHeadphones(const std::shared_ptr<BLE::IBLEDevice>& device, Tindra::HeadsetProfile profile,
                                         std::function<OpResult()> writeDefaults) {
  // The family bundles the failure texts, the model check that yields the profile, and the step
  // that writes the defaults. Both callables own what they were given, as it is moved into them.
  Tindra::HeadsetFamily family{
      "Failed create Headphones BLE Protocol", "Failed create Cannot create Headphones BLE Protocol.",
      [profile = std::move(profile)](const DeviceInfoRecord& record) {
        if (record.modelMajor != 73) {
          throw Utility::rt_exception("Device unsupported. Failed recognized the device Family");
        }
        return profile;
      },
      [writeDefaults = std::move(writeDefaults)] {
        const auto result = writeDefaults();
        // A refusal is logged and not thrown, so construction goes on and the stored record
        // remains the one set by the constructor.
        if (!result.success) {
          spdlog::warn("The device did not take the default amplifier parameters: [{}] {}", result.code,
                       result.message);
        }
      },
      true};
  open(device, family);
}

// The first argument is the mode and the second the command byte, followed by whether signal and
// resistance notifications should run. The two numbers are not interchangeable: mode 5 is
// requested with byte 07.
OpResult HeadphonesBleScheme::startSignal() { return switchStreams(3, 0x03, true, false); }
OpResult HeadphonesBleScheme::startResist() { return switchStreams(4, 0x04, false, true); }
OpResult HeadphonesBleScheme::startSignalResist() { return switchStreams(5, 0x07, true, true); }

OpResult HeadphonesBleScheme::readSamplingFrequencyResist(std::uint8_t& code) const {
  code = Tindra::frequencyToCode(10);
  return {};
}

OpResult HeadphonesBleScheme::writeAmplifier(const AmplifierFields& fields, bool (*currentAccepted)(std::uint8_t),
                                             bool (*gainAccepted)(std::uint8_t), const std::vector<std::uint8_t>& frame,
                                             const std::function<void()>& store) {
  // Taken exclusively before the parameters are copied, so two writers cannot both start from the
  // same old values and overwrite each other's result.
  std::unique_lock lock(commandLock_);
  // All changes are made on copies. If the code of the third channel is refused, the first two
  // have been changed only in the copies and the live channels are untouched.
  auto signal = signalChannel()->getParam();
  auto resist = resistChannel()->getParam();
  if (!currentAccepted(fields.current)) {
    return {false, kErrorWrongParamValue, "The specified Current value is not supported"};
  }
  resist.current = currentToValue(fields.current);
  for (std::size_t i = 0; i < fields.channels; ++i) {
    if (!gainAccepted(fields.gain[i])) {
      return {false, kErrorWrongParamValue, "The specified Gain value is not supported"};
    }
    // The acceptance test above keeps codes to 6 or less, so gainToValue, which throws above 10,
    // cannot throw here. Code 4 gives gain 6 for both signal and resistance.
    signal.gains[i] = resist.gains[i] = gainToValue(fields.gain[i]);
    signal.channelFlags[i] = fields.signalUse[i];
    resist.channelFlags[i] = fields.resistUse[i];
  }
  const auto reply = execCmd(frame, kCommandRetries);
  // Leaving here keeps the channels in step with the device, which has not confirmed the new
  // settings.
  if (reply.error != 0) return toOpResult(reply);
  signalChannel()->setParam(signal);
  resistChannel()->setParam(resist);
  store();
  return {};
}

}  // namespace Headphones

namespace Headphones2 {

namespace {
// The single-precision 2.4 widened, as the device's converter reference is given.
constexpr double kVref = static_cast<double>(2.4f);
constexpr std::size_t kChannels = 4;

// These limits keep to the codes that have a value in currentToValue and gainToValue: at most 24
// nA and gain 12.
bool currentAccepted(std::uint8_t code) { return code <= 4; }
bool gainAccepted(std::uint8_t code) { return code <= 6; }
}  // namespace

// Packet sizes follow from the layout: a resistance packet is 4 counter bytes and 4 values of 4
// bytes, exactly 20, and a signal packet holds 4 and 4 times 3, which is 16 of its 17 bytes. Gain
// 6 and current code 1 equal the default amplifier record, so the channels start out matching what
// is written to the device.
Tindra::HeadsetProfile Headphones2BLEProtocol::headphones2Profile() {
  Tindra::HeadsetProfile profile;
  profile.suffix = "96";
  profile.smartBand = true;
  profile.littleEndian = true;
  profile.parameter27 = true;
  auto& signal = profile.signal;
  signal.channelsCount = kChannels;
  signal.vref = kVref;
  signal.resolution = 24;
  signal.packetSize = 17;
  signal.samplesPerPacket = 1;
  signal.sampleSize = 3;
  signal.counterSize = 4;
  auto& resist = profile.resist;
  resist.channelsCount = kChannels;
  resist.vref = kVref;
  resist.resolution = 32;
  resist.current = currentToValue(1);
  resist.packetSize = 20;
  resist.samplesPerPacket = 1;
  resist.sampleSize = 4;
  resist.counterSize = 4;
  for (std::size_t c = 0; c < kChannels; ++c) {
    signal.gains[c] = resist.gains[c] = 6;
    resist.maxValue[c] = 4'000'000;
    resist.minValue[c] = 0;
  }
  return profile;
}

AmplifierParam Headphones2BLEProtocol::defaultAmplifierParam() {
  return Tindra::SmartBandScheme::defaultAmplifierParam();
}

// Byte 0 is the command, bytes 1 to 8 hold a signal flag and a gain for each channel, byte 9 the
// current and bytes 10 to 13 the resistance flags. The last channel, i = 3, therefore fills bytes
// 7, 8 and 13. Any non-zero flag is sent as 1.
std::vector<std::uint8_t> Headphones2BLEProtocol::amplifierCommand(const AmplifierParam& param) {
  std::vector<std::uint8_t> frame(14, 0);
  frame[0] = 0x08;
  for (std::size_t i = 0; i < kChannels; ++i) {
    frame[1 + 2 * i] = param.signalUse[i] != 0 ? 1 : 0;
    frame[2 + 2 * i] = Tindra::headphoneGainToDeviceCode(param.gain[i]);
    frame[10 + i] = param.resistUse[i] != 0 ? 1 : 0;
  }
  frame[9] = Tindra::headphoneCurrentToDeviceCode(param.current, false);
  return frame;
}

Headphones2BLEProtocol::Headphones2BLEProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                               BLE::ChannelMap deviceInformation)
    : HeadphonesBleScheme(std::move(deviceInformation)), amplifier_(defaultAmplifierParam()) {
  // The stored record is initialized before this call, which may already replace it when the
  // default write is acknowledged.
  openHeadphones(device, headphones2Profile(), [this] { return writeAmplifierParam(defaultAmplifierParam()); });
}

OpResult Headphones2BLEProtocol::writeAmplifierParam(const AmplifierParam& param) {
  // The frame is built as an argument, thus before the codes are checked; when a code is refused
  // it is dropped unsent.
  return writeRecord(param, kChannels, &currentAccepted, &gainAccepted, amplifierCommand(param), amplifier_);
}

OpResult Headphones2BLEProtocol::readAmplifierParam(AmplifierParam& param) const {
  return readRecord(param, amplifier_);
}

}  // namespace Headphones2
}  // namespace TsDevice
