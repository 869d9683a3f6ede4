/*
 * Adapts the shared headphone scheme to seven channels and republishes its decoded records in a
 * seven-value form. The profile starts from the four-channel generation and replaces what differs.
 * Decoded batches arrive from the scheme's buses, pass through toHeadphones and leave on this
 * class's own buses. The forwarders have to be subscribed before the device is opened, because
 * opening starts the worker that publishes. Amplifier writes and reads use the shared record
 * functions with this generation's code checks and a longer frame.
 */
#include "devices/protocols/headphones_ble_protocol.h"

#include "devices/protocols/device_information.h"
#include "devices/protocols/headset_channels.h"

namespace TsDevice::Headphones {

namespace {

constexpr std::size_t kChannels = 7;

// Codes 2 and 3, which are 12 and 18 nA, are refused, leaving 0, 1, 4, 5 and 6.
bool currentAccepted(std::uint8_t code) { return code <= 6 && code != 2 && code != 3; }
// Code 2, gain 3, is refused; the remaining codes stand for gains 1, 2, 4, 6, 8 and 12.
bool gainAccepted(std::uint8_t code) { return code <= 6 && code != 2; }

// One seven-channel record per record of at least seven values; `fill` sets the
// record's other fields and gives its values.
template <class Out, class In, class Fill>
std::vector<Out> sevenChannels(const std::vector<In>& records, Fill fill) {
  std::vector<Out> out;
  out.reserve(records.size());
  for (const auto& record : records) {
    Out made;
    // The pointer leads into the input record, so it stays valid for this pass and the values are
    // not copied twice.
    const std::vector<double>& values = *fill(record, made);
    // Guards the fixed indexes below. Short records are left out, so the result can have fewer
    // entries than the input; values past the seventh are ignored.
    if (values.size() < kChannels) continue;
    made.PackNum = record.PackNum;
    made.Value1 = values[0];
    made.Value2 = values[1];
    made.Value3 = values[2];
    made.Value4 = values[3];
    made.Value5 = values[4];
    made.Value6 = values[5];
    made.Value7 = values[6];
    out.push_back(made);
  }
  return out;
}

}  // namespace

Tindra::HeadsetProfile HeadphonesBLEProtocol::headphonesProfile() {
  // Byte order, suffix, resolutions, sample sizes and the current stay as in that profile, so a
  // change there reaches this generation too.
  auto profile = Headphones2::Headphones2BLEProtocol::headphones2Profile();
  auto& signal = profile.signal;
  auto& resist = profile.resist;
  signal.channelsCount = resist.channelsCount = kChannels;
  signal.vref = resist.vref = 4.5;
  // 4 counter bytes and 7 samples of 3 bytes take 25 of these 26 bytes; the resistance packet is 4
  // and 7 times 4, exactly 32.
  signal.packetSize = 26;
  resist.packetSize = 32;
  // The borrowed profile filled four channels only, so channels 4 to 6 get their gains and limits
  // here.
  for (std::size_t c = 0; c < kChannels; ++c) {
    signal.gains[c] = resist.gains[c] = 6;
    resist.maxValue[c] = 4'000'000;
    resist.minValue[c] = 0;
  }
  return profile;
}

HeadphonesAmplifierParam HeadphonesBLEProtocol::defaultAmplifierParam() {
  HeadphonesAmplifierParam param;
  for (std::size_t i = 0; i < kChannels; ++i) {
    param.signalUse[i] = 1;
    param.resistUse[i] = 1;
    param.gain[i] = 4;
  }
  param.current = 1;
  return param;
}

// The layout is that of the four-channel frame, stretched: pairs in bytes 1 to 14, the current in
// 15 and the resistance flags in 16 to 22. The last channel, i = 6, fills bytes 13, 14 and 22.
std::vector<std::uint8_t> HeadphonesBLEProtocol::amplifierCommand(const HeadphonesAmplifierParam& param) {
  std::vector<std::uint8_t> frame(23, 0);
  frame[0] = 0x08;
  for (std::size_t i = 0; i < kChannels; ++i) {
    frame[1 + 2 * i] = param.signalUse[i] != 0 ? 1 : 0;
    frame[2 + 2 * i] = Tindra::headphoneGainToDeviceCode(param.gain[i]);
    frame[16 + i] = param.resistUse[i] != 0 ? 1 : 0;
  }
  frame[15] = Tindra::headphoneCurrentToDeviceCode(param.current, false);
  return frame;
}

std::vector<_HeadphonesSignalData> HeadphonesBLEProtocol::toHeadphones(
    const std::vector<Tindra::_SignalData>& records) {
  return sevenChannels<_HeadphonesSignalData>(records, [](const Tindra::_SignalData& record, auto& made) {
    made.Marker = record.Marker;
    return &record.Samples;
  });
}

std::vector<_HeadphonesResistData> HeadphonesBLEProtocol::toHeadphones(
    const std::vector<Tindra::_ResistData>& records) {
  return sevenChannels<_HeadphonesResistData>(records,
                                              [](const Tindra::_ResistData& record, auto&) { return &record.Values; });
}

HeadphonesBLEProtocol::HeadphonesBLEProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                             BLE::ChannelMap deviceInformation)
    : HeadphonesBleScheme(std::move(deviceInformation)),
      buses_(std::make_shared<Buses>()),
      amplifier_(defaultAmplifierParam()) {
  // The scheme's worker publishes the decoded records; they leave here as
  // seven-channel records, on the worker's thread.
  signalForwarder_ = std::make_shared<HeadsetBleProtocol::SignalBus::Function>(
      [buses = buses_](const std::vector<Tindra::_SignalData>& records) {
        // The forwarder holds the buses through a shared pointer and not through this object, so
        // they stay alive as long as the forwarder does.
        auto made = toHeadphones(records);
        // A batch whose records were all too short is not announced, so subscribers do not receive
        // an empty list.
        if (!made.empty()) buses->signal.notify(made);
      });
  resistForwarder_ = std::make_shared<HeadsetBleProtocol::ResistBus::Function>(
      [buses = buses_](const std::vector<Tindra::_ResistData>& records) {
        auto made = toHeadphones(records);
        if (!made.empty()) buses->resist.notify(made);
      });
  HeadsetBleProtocol::signalBus().subscribe(signalForwarder_);
  HeadsetBleProtocol::resistBus().subscribe(resistForwarder_);
  // The callback captures this object and writes the same defaults that amplifier_ already holds,
  // so a refusal by the device leaves the stored record unchanged.
  openHeadphones(device, headphonesProfile(), [this] { return writeAmplifierParam(defaultAmplifierParam()); });
}

OpResult HeadphonesBLEProtocol::writeAmplifierParam(const HeadphonesAmplifierParam& param) {
  return writeRecord(param, kChannels, &currentAccepted, &gainAccepted, amplifierCommand(param), amplifier_);
}

OpResult HeadphonesBLEProtocol::readAmplifierParam(HeadphonesAmplifierParam& param) const {
  return readRecord(param, amplifier_);
}

}  // namespace TsDevice::Headphones
