/*
 * Checks the conversions of both headphones protocols without a device or connection: amplifier
 * settings into a command frame, emulator packets into volts and ohms, and channel records into
 * records of seven named values. The first generation has seven channels and the second has four,
 * so the same kind of data lands at different byte positions. Inputs come from the emulator's
 * packet builders or are written out by hand, and the tests share no state.
 */
#include <gtest/gtest.h>

#include <limits>
#include <vector>

#include "devices/protocols/headphones2_ble_protocol.h"
#include "devices/protocols/headphones_ble_protocol.h"
#include "devices/protocols/headset_channels.h"
#include "devices/transport/sim/headphones_emulator.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace headphones_protocol_test {
namespace {

using namespace TsDevice;
using Bytes = std::vector<std::uint8_t>;
using Headphones::HeadphonesBLEProtocol;
using Headphones2::Headphones2BLEProtocol;
namespace wire = BLE::Sim::headphones_wire;

constexpr double kInf = std::numeric_limits<double>::infinity();

// A frame is the command byte 08, one pair of signal flag and gain per channel, the current, then
// one resistance flag per channel. Seven channels give 1 + 14 + 1 + 7 = 23 bytes and four give 1 +
// 8 + 1 + 4 = 14. The default gain is sent as device code 3.
TEST(HeadphonesAmplifierCommand, DefaultsOfBothGenerations) {
  EXPECT_EQ(HeadphonesBLEProtocol::amplifierCommand(HeadphonesBLEProtocol::defaultAmplifierParam()),
            (Bytes{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(Headphones2BLEProtocol::amplifierCommand(Headphones2BLEProtocol::defaultAmplifierParam()),
            (Bytes{0x08, 1, 3, 1, 3, 1, 3, 1, 3, 1, 1, 1, 1, 1}));
}

TEST(HeadphonesAmplifierCommand, GainAndCurrentCodesOfBothGenerations) {
  // Second generation: gain codes 0-6, current codes 0-4 (2 and 3 send 0).
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> gains2 = {{0, 0}, {1, 1}, {2, 6}, {3, 2},
                                                                     {4, 3}, {5, 4}, {6, 5}};
  // The gain of channel c sits at byte 2 + 2c, so gain[1] is byte 4. Device codes do not follow
  // the order of the settings: 2 is sent as 6, and 3 to 6 are each sent as one less.
  for (const auto& [code, device] : gains2) {
    auto param = Headphones2BLEProtocol::defaultAmplifierParam();
    param.gain[1] = code;
    EXPECT_EQ(Headphones2BLEProtocol::amplifierCommand(param)[4], device) << int(code);
  }
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> currents2 = {{0, 0}, {1, 1}, {2, 0}, {3, 0}, {4, 2}};
  for (const auto& [code, device] : currents2) {
    auto param = Headphones2BLEProtocol::defaultAmplifierParam();
    param.current = code;
    EXPECT_EQ(Headphones2BLEProtocol::amplifierCommand(param)[9], device) << int(code);
  }
  // First generation: gain codes 0, 1, 3-6, current codes 0, 1, 4-6.
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> gains = {{0, 0}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}};
  // Code 2 has no row because this generation does not support it. Here gain[6] is byte 2 + 12 =
  // 14, directly before the current at byte 15.
  for (const auto& [code, device] : gains) {
    auto param = HeadphonesBLEProtocol::defaultAmplifierParam();
    param.gain[6] = code;
    EXPECT_EQ(HeadphonesBLEProtocol::amplifierCommand(param)[14], device) << int(code);
  }
  const std::vector<std::pair<std::uint8_t, std::uint8_t>> currents = {{0, 0}, {1, 1}, {4, 2}, {5, 3}, {6, 4}};
  for (const auto& [code, device] : currents) {
    auto param = HeadphonesBLEProtocol::defaultAmplifierParam();
    param.current = code;
    EXPECT_EQ(HeadphonesBLEProtocol::amplifierCommand(param)[15], device) << int(code);
  }
  // Flags: signal use in the pairs, resistance use at the end.
  auto param = HeadphonesBLEProtocol::defaultAmplifierParam();
  param.signalUse[2] = 0;
  // A flag is sent as 0 or 1, so the 9 must come out as 1. Resistance flags start at byte 16,
  // which puts this one at byte 20.
  param.resistUse[4] = 9;
  param.resistUse[5] = 0;
  const auto frame = HeadphonesBLEProtocol::amplifierCommand(param);
  EXPECT_EQ(frame[5], 0);
  EXPECT_EQ(frame[20], 1);
  EXPECT_EQ(frame[21], 0);
}

// The emulator's packets decode with the protocols' channel records: volts at
// the generation's reference, ohms with +infinity above 4,000,000, and only
// packets of exactly the packet size.
TEST(HeadphonesChannels, PacketsOfBothGenerationsDecode) {
  struct Case {
    Tindra::HeadsetProfile profile;
    BLE::Sim::HeadsetKind kind;
    double vref;
  };
  // The reference 2.4 is widened from float. It differs from the double 2.4 by about 1e-7, far
  // more than EXPECT_DOUBLE_EQ tolerates.
  for (const auto& c : {Case{Headphones2BLEProtocol::headphones2Profile(), BLE::Sim::HeadsetKind::Headphones2,
                             static_cast<double>(2.4f)},
                        Case{HeadphonesBLEProtocol::headphonesProfile(), BLE::Sim::HeadsetKind::Headphones, 4.5}}) {
    const std::size_t n = wire::channelCount(c.kind);
    SCOPED_TRACE(n);
    // Cut to the channel count, the list still gives four channels both ends of the range, one
    // step and zero; the value -2 is reached only with seven channels.
    std::vector<std::int32_t> counts = {8388607, -8388607, 1, 0, -2, 4096, 100};
    counts.resize(n);
    const auto signal = wire::signalPacket(0x01020304, 0xAA, counts);
    ASSERT_EQ(signal.size(), c.profile.signal.packetSize);
    std::vector<Tindra::_SignalData> records;
    ASSERT_TRUE(Tindra::decodeSignal(signal.data(), signal.size(), c.profile.signal, true, records));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].PackNum, 0x01020304u);
    EXPECT_EQ(records[0].Marker, 0xAA);
    // Volts per count at gain factor 6: 4.5 / (8388607 * 6) is about 8.94e-8.
    const double lsb = c.vref / (8388607.0 * 6.0);
    ASSERT_EQ(records[0].Samples.size(), n);
    for (std::size_t i = 0; i < n; ++i) {
      // A negative count reads one step closer to 0.
      EXPECT_DOUBLE_EQ(records[0].Samples[i], (counts[i] < 0 ? counts[i] + 1 : counts[i]) * lsb) << i;
    }
    auto longer = signal;
    longer.push_back(0);
    // Cleared so that the check for emptiness sees only what the two refused packets might have
    // added.
    records.clear();
    EXPECT_FALSE(Tindra::decodeSignal(longer.data(), longer.size(), c.profile.signal, true, records));
    EXPECT_FALSE(Tindra::decodeSignal(signal.data(), signal.size() - 1, c.profile.signal, true, records));
    EXPECT_TRUE(records.empty());

    // The limit itself is still a reading: 4,000,000 stays a number and 4,000,001 becomes
    // infinity. Both stand among the first four values, so both generations meet them.
    std::vector<double> ohms = {5'000, 4'000'000, 4'000'001, 3e9, 0, 1, 7};
    ohms.resize(n);
    const auto resist = wire::resistPacket(7, ohms);
    ASSERT_EQ(resist.size(), c.profile.resist.packetSize);
    std::vector<Tindra::_ResistData> values;
    ASSERT_TRUE(Tindra::decodeResist(resist.data(), resist.size(), c.profile.resist, true, values));
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].PackNum, 7u);
    std::vector<double> expected = {5'000, 4'000'000, kInf, kInf, 0, 1, 7};
    expected.resize(n);
    EXPECT_EQ(values[0].Values, expected);
  }
}

// A short record is dropped whole, not padded, so the packet numbers that come out jump from 1 to
// 3.
TEST(HeadphonesRecords, FewerThanSevenValuesAreDropped) {
  std::vector<Tindra::_SignalData> signals(3);
  signals[0] = {1, 5, {1, 2, 3, 4, 5, 6, 7}};
  signals[1] = {2, 0, {1, 2, 3, 4, 5, 6}};
  signals[2] = {3, 9, {1, 2, 3, 4, 5, 6, 7, 8}};
  const auto made = HeadphonesBLEProtocol::toHeadphones(signals);
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0].PackNum, 1u);
  EXPECT_EQ(made[0].Marker, 5);
  EXPECT_EQ(made[0].Value7, 7);
  EXPECT_EQ(made[1].PackNum, 3u);
  EXPECT_EQ(made[1].Value7, 7);  // the eighth value is ignored

  // Only the number of values decides: three are too few, while an infinite reading counts as a
  // value and is passed on in its place.
  std::vector<Tindra::_ResistData> resists = {{4, {1, 2, 3}}, {5, {10, 20, kInf, 40, 50, 60, 70}}};
  const auto readings = HeadphonesBLEProtocol::toHeadphones(resists);
  ASSERT_EQ(readings.size(), 1u);
  EXPECT_EQ(readings[0].PackNum, 5u);
  EXPECT_EQ(readings[0].Value3, kInf);
  EXPECT_EQ(readings[0].Value7, 70);
}

}  // namespace
}  // namespace headphones_protocol_test
