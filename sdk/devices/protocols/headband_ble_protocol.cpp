/*
 * Adapts the common headset scheme to the headband by supplying its profile, its model check and
 * its two start commands. The constructor hands the check to the scheme's open step, which gets
 * the profile from it. Signal and resistance modes share one channel and one characteristic and
 * differ in the command bytes and the channel gain, so each start sets the gain again before
 * notifications begin.
 */
#include "devices/protocols/headband_ble_protocol.h"

#include "devices/protocols/rt_exception.h"

namespace TsDevice::Headband {

namespace {
// The single-precision 2.4 widened, as the device's converter reference is given.
constexpr double kVref = static_cast<double>(2.4f);
}  // namespace

// The sizes belong together: 2 counter bytes and 8 samples of 4 channels at 3 bytes make 98 of the
// 106 packet bytes. A change to one of these numbers has to be checked against the others.
Tindra::HeadsetProfile HeadbandBleProtocol::headbandProfile() {
  Tindra::HeadsetProfile profile;
  profile.suffix = "95";
  auto& signal = profile.signal;
  signal.channelsCount = 4;
  signal.vref = kVref;
  for (int c = 0; c < 4; ++c) signal.gains[c] = 6;
  signal.resolution = 24;
  signal.packetSize = 106;
  signal.samplesPerPacket = 8;
  signal.sampleSize = 3;
  signal.counterSize = 2;
  auto& resist = profile.resist;
  resist.channelsCount = 4;
  resist.vref = kVref;
  for (int c = 0; c < 4; ++c) {
    resist.gains[c] = 1;
    resist.maxValue[c] = 0.8;
    resist.minValue[c] = -0.8;
  }
  resist.resolution = 24;
  resist.current = 1.5e-07;
  resist.packetSize = 106;
  resist.samplesPerPacket = 8;
  resist.sampleSize = 3;
  resist.counterSize = 2;
  profile.imu = {98, 2, 2, 1, 1};
  profile.fpg = {50, 3, 2, 5, 5};
  return profile;
}

HeadbandBleProtocol::HeadbandBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                         BLE::ChannelMap deviceInformation)
    : HeadsetBleProtocol(std::move(deviceInformation), 0xFF) {
  open(device, {"Failed create Headband Black BLE Protocol",
                "Failed create Cannot create Headband Black BLE Protocol.",
                [](const DeviceInfoRecord& record) {
                  // The profile is handed out only after this check, so a device of another model
                  // ends in the exception.
                  if (record.modelMajor != 80) {
                    throw Utility::rt_exception("Device unsupported. Failed recognized the device Family");
                  }
                  return headbandProfile();
                },
                {}});
}

OpResult HeadbandBleProtocol::startSignal() {
  // The handler captures the channel, the characteristic and the parameters instead of this
  // object, so it does not reach back into the protocol when the reply arrives.
  return modeCommand(3, {3, 0, 0, 0, 0},
                     [channel = signalChannel(), characteristic = signalCharacteristic(),
                      param = profile().signal](const OpCmdRes& reply) {
                       if (reply.mode != 3) return;
                       // The parameters go in before the notifications start; otherwise the first
                       // packets could be converted with the gain of 3 left by a resistance run.
                       channel->setParam(param);
                       characteristic->startNotify();
                     });
}

OpResult HeadbandBleProtocol::startResist() {
  auto param = profile().signal;
  // Only the local copy is changed, so the profile keeps gain 6 for the next startSignal.
  for (std::uint32_t c = 0; c < param.channelsCount; ++c) param.gains[c] = 3.0;
  return modeCommand(
      4, {4, 0x30, 0x30, 0x30, 0x30},
      [channel = signalChannel(), characteristic = signalCharacteristic(), param](const OpCmdRes& reply) {
        if (reply.mode != 4) return;
        channel->setParam(param);
        characteristic->startNotify();
      });
}

OpResult HeadbandBleProtocol::readSamplingFrequencyResist(std::uint8_t& code) const {
  // The result still reports success, so a caller has to look at the code itself.
  code = 255;
  return {};
}

}  // namespace TsDevice::Headband
