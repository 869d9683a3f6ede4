/*
 * Feeds hand-built notification bytes to the headset data channels and checks the records they
 * decode to. A test wraps a fake, already notifying characteristic in a channel, pushes packets
 * into it and reads the stored records back, while a log capture counts warnings about bad
 * lengths. Further tests drive the signal-to-resistance converter directly with records, where a
 * marked record both closes one block and opens the next. The last ones pin the lookup tables and
 * the default amplifier command as literal values.
 */
#include "devices/protocols/headset_channels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "devices/protocols/headband_ble_protocol.h"
#include "devices/protocols/smart_band_ble_protocol.h"
#include "sdk/session/log_capture.h"
#include "support/fake_ble_channel.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace headset_channels_test {
namespace {

using namespace TsDevice;
using namespace TsDevice::Tindra;
using Bytes = std::vector<std::uint8_t>;
using lumaro::test::FakeBLEChannel;

const double kInf = std::numeric_limits<double>::infinity();

// Signal, resistance, motion and PPG tests share this one UUID, so the channel class and its
// parameters decide the decoding, not the characteristic.
std::shared_ptr<FakeBLEChannel> notifyingChannel() {
  auto channel = std::make_shared<FakeBLEChannel>(Utility::UUID("7E400004-B534-F393-68A9-E50E24DCCA95"));
  channel->startNotify();
  return channel;
}

// Record appears only in the return type and can't be deduced, so callers name both template
// arguments. The buffer is sized from totalCount() and then cut to the number of records
// readData() reports, so a short read leaves no default records at the end.
template <class Channel, class Record>
std::vector<Record> readAll(const Channel& channel) {
  std::vector<Record> out(channel.totalCount());
  out.resize(channel.readData(out.data(), 0, out.size()));
  return out;
}

// A headband packet: counter 0x0102, sample k has marker k and the values of `values` (3 bytes each).
Bytes headbandPacket(const std::vector<Bytes>& values) {
  // The size comes to 2 + 8 * (1 + 4 * 3) = 106 bytes, the length of one whole packet in the
  // length test below.
  Bytes packet{0x01, 0x02};
  for (int k = 0; k < 8; ++k) {
    packet.push_back(static_cast<std::uint8_t>(k));
    for (int c = 0; c < 4; ++c) {
      // Indexing is unchecked, so `values` must hold at least four entries.
      const auto& value = values[static_cast<std::size_t>(c)];
      packet.insert(packet.end(), value.begin(), value.end());
    }
  }
  return packet;
}

TEST(HeadsetChannels, HeadbandSignalPacketDecodesToVolts) {
  const auto characteristic = notifyingChannel();
  const auto wake = std::make_shared<Utility::CvWait>();
  // The last argument selects the byte order: with false the counter 0x01 0x02 reads as 258, most
  // significant byte first; the tests that pass true send the least significant byte first.
  BLESignalChannel channel(characteristic, Headband::HeadbandBleProtocol::headbandProfile().signal, wake, false);
  characteristic->push(
      headbandPacket({{0xFF, 0xFF, 0xFF}, {0x80, 0x00, 0x00}, {0x7F, 0xFF, 0xFF}, {0x00, 0x00, 0x01}}));

  const auto records = readAll<BLESignalChannel, _SignalData>(channel);
  ASSERT_EQ(records.size(), 8u);
  // The reference is 2.4 as a float widened to double, spread over 2^23 - 1 steps and divided by
  // the gain of 6, which gives about 4.77e-8 V per step.
  const double lsb = 2.4000000953674316 / (8388607.0 * 6.0);
  for (std::size_t k = 0; k < 8; ++k) {
    // A record's number is the packet counter plus its index in the packet, so this packet yields
    // 258 to 265.
    EXPECT_EQ(records[k].PackNum, 258 + k);
    EXPECT_EQ(records[k].Marker, k);
    ASSERT_EQ(records[k].Samples.size(), 4u);
    EXPECT_EQ(records[k].Samples[0], 0.0);  // the all-ones pattern reads as 0
    // As two's complement 0x800000 would be -8388608; the expected value is one step higher, which
    // keeps the range symmetric around zero.
    EXPECT_DOUBLE_EQ(records[k].Samples[1], -8388607 * lsb);
    EXPECT_DOUBLE_EQ(records[k].Samples[2], 8388607 * lsb);
    EXPECT_DOUBLE_EQ(records[k].Samples[3], lsb);
  }
}

TEST(HeadsetChannels, OnlyWholePacketsDecodeAndOddLengthsWarn) {
  lumaro::test::ScopedDefaultLogCapture log;
  const auto characteristic = notifyingChannel();
  BLESignalChannel channel(characteristic, Headband::HeadbandBleProtocol::headbandProfile().signal, {}, false);
  // One byte short of a packet, so nothing is decoded and one warning is logged.
  characteristic->push(Bytes(105, 0));
  EXPECT_EQ(channel.totalCount(), 0u);
  EXPECT_EQ(log.Count("Error data length. Device: [Tindra BLE Signal Data]"), 1u);
  characteristic->push(Bytes(212, 0));  // two packets in one notification: dropped silently
  characteristic->push(Bytes{});
  EXPECT_EQ(channel.totalCount(), 0u);
  // The count is still 1 because 212 and 0 are multiples of 106, unlike 105.
  EXPECT_EQ(log.Count("Error data length"), 1u);
  characteristic->push(Bytes(106, 0));
  EXPECT_EQ(channel.totalCount(), 8u);
}

TEST(HeadsetChannels, ResistanceOutsideItsLimitsIsInfinite) {
  lumaro::test::ScopedDefaultLogCapture log;
  ResistChannelParam param;  // the seven-channel headphones' record
  param.channelsCount = 7;
  for (int c = 0; c < 7; ++c) {
    param.maxValue[c] = 4'000'000;
    param.minValue[c] = 0;
  }
  // 4 counter bytes plus 7 channels of 4 bytes make 32.
  param.packetSize = 32;
  param.samplesPerPacket = 1;
  param.sampleSize = 4;
  param.counterSize = 4;
  const auto characteristic = notifyingChannel();
  BLEResistChannel channel(characteristic, param, {}, true);
  Bytes packet{0x07, 0x00, 0x00, 0x00};
  // Both limits are inclusive: 4,000,000 and 0 come back as they are, while 4,000,001 is already
  // infinite.
  for (const std::uint32_t value : {4'000'000u, 4'000'001u, 0xFFFFFFFFu, 0u, 1u, 1000u, 3'999'999u}) {
    for (int i = 0; i < 4; ++i) packet.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  characteristic->push(packet);
  // One byte over the packet size: it adds a warning but no record.
  characteristic->push(Bytes(33, 0));
  const auto records = readAll<BLEResistChannel, _ResistData>(channel);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].PackNum, 7u);
  EXPECT_EQ(records[0].Values, (std::vector<double>{4'000'000, kInf, kInf, 0, 1, 1000, 3'999'999}));
  EXPECT_EQ(log.Count("Error data length. Device: [Tindra BLE Resist Data]"), 1u);
}

TEST(HeadsetChannels, MotionScalesBySensitivityAndPpgPassesCounts) {
  const auto imuCharacteristic = notifyingChannel();
  IMUChannelParam imuParam{98, 2, 2, 1, 9};  // 4 g; gyroscope code 9 has no scale
  BLEIMUChannel imu(imuCharacteristic, imuParam, {}, false);
  Bytes motion{0x00, 0x10};
  for (int k = 0; k < 8; ++k) {
    // 0x7FFF is the largest positive 16-bit value and must map to exactly the full scale of 4. The
    // packet is 2 + 8 * 6 * 2 = 98 bytes, as the parameters say.
    for (int axis = 0; axis < 6; ++axis) motion.insert(motion.end(), {0x7F, 0xFF});
  }
  imuCharacteristic->push(motion);
  const auto motions = readAll<BLEIMUChannel, _IMUData>(imu);
  ASSERT_EQ(motions.size(), 8u);
  EXPECT_EQ(motions[7].PackNum, 23u);
  EXPECT_EQ(motions[0].Accelerometer, (std::array<double, 3>{4.0, 4.0, 4.0}));
  EXPECT_EQ(motions[0].Gyroscope, (std::array<double, 3>{0.0, 0.0, 0.0}));

  const auto fpgCharacteristic = notifyingChannel();
  BLEFPGChannel fpg(fpgCharacteristic, FPGChannelParam{52, 3, 4, 5, 5}, {}, true);
  Bytes ppg{0xFF, 0xFF, 0xFF, 0xFF};
  for (int k = 0; k < 8; ++k) ppg.insert(ppg.end(), {0x01, 0x00, 0x00, 0xFF, 0xFF, 0xFF});
  fpgCharacteristic->push(ppg);
  const auto ppgs = readAll<BLEFPGChannel, _FPGData>(fpg);
  ASSERT_EQ(ppgs.size(), 8u);
  EXPECT_EQ(ppgs[1].PackNum, 0u);  // the counter wraps in 32-bit arithmetic
  EXPECT_EQ(ppgs[0].Value1, 1.0);
  // All ones is an ordinary unsigned count here, whereas the signal channel reads the same three
  // bytes as 0.
  EXPECT_EQ(ppgs[0].Value2, 16777215.0);
}

TEST(HeadsetChannels, NewParametersApplyToTheNextNotification) {
  const auto characteristic = notifyingChannel();
  auto param = Headband::HeadbandBleProtocol::headbandProfile().signal;
  BLESignalChannel channel(characteristic, param, {}, false);
  const auto packet = headbandPacket({{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}});
  characteristic->push(packet);
  // Halving the gain from 6 to 3 doubles the volts that the same raw bytes stand for.
  for (int c = 0; c < 4; ++c) param.gains[c] = 3;
  channel.setParam(param);
  EXPECT_EQ(channel.getParam().gains[0], 3);
  characteristic->push(packet);
  const auto records = readAll<BLESignalChannel, _SignalData>(channel);
  ASSERT_EQ(records.size(), 16u);
  // Record 8 is the first of the second packet. Record 0 is read after setParam() too but keeps
  // the old scale, since scaling happens on arrival, not on reading.
  EXPECT_DOUBLE_EQ(records[8].Samples[0], 2 * records[0].Samples[0]);
}

// Only the first record carries a block marker, so block(1, 0.0) can serve as the closer of an
// earlier block. `size` must be at least 1.
std::vector<_SignalData> block(std::size_t size, double value) {
  std::vector<_SignalData> records(size);
  for (auto& record : records) record.Samples.assign(4, value);
  records[0].Marker = 0xAA;
  return records;
}

TEST(SignalToResistConverter, BlocksOfTheHeadband) {
  const auto param = Headband::HeadbandBleProtocol::headbandProfile().resist;
  const auto closer = block(1, 0.0);

  SignalToResistConverter shortBlock(param);
  std::vector<double> out;
  auto records = block(255, 0.0);
  // 255 records are one short of a block, so the marker that follows discards them instead of
  // giving a result.
  EXPECT_FALSE(shortBlock.process(records.data(), records.size(), out));
  EXPECT_FALSE(shortBlock.process(closer.data(), closer.size(), out));
  EXPECT_TRUE(out.empty());

  SignalToResistConverter zeros(param);
  records = block(256, 0.0);
  EXPECT_FALSE(zeros.process(records.data(), records.size(), out));
  EXPECT_TRUE(zeros.process(closer.data(), closer.size(), out));
  EXPECT_EQ(out, (std::vector<double>{0, 0, 0, 0}));

  // Channel 1: +3 mV in samples 24-31 of its run, -3 mV in 56-63; channel 2 reaches 0.8 V.
  SignalToResistConverter measured(param);
  records = block(256, 0.0);
  // A block is four runs of 64 records, one per channel: channel 1 is measured in records 64-127
  // and channel 2 in 128-191.
  for (int i = 0; i < 8; ++i) {
    records[64 + 24 + i].Samples[1] = 3e-3;
    records[64 + 56 + i].Samples[1] = -3e-3;
  }
  // A single sample at 0.8 V is enough to make the whole channel read as infinite.
  records[128 + 27].Samples[2] = 0.8;
  // Drops the zeros left by the previous converter, so that the size check below counts this
  // result alone.
  out.clear();
  measured.process(records.data(), records.size(), out);
  EXPECT_TRUE(measured.process(closer.data(), closer.size(), out));
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], 0.0);
  // Worked through, 6e-3 / 6e-7 gives 10,000.
  EXPECT_NEAR(out[1], 6e-3 / (4 * 1.5e-7), 1e-6);  // a quarter of the phase difference over the current
  EXPECT_EQ(out[2], kInf);
  EXPECT_EQ(out[3], 0.0);
}

TEST(SignalToResistConverter, BlockStaysBoundedWithoutMarkersAndResetDropsIt) {
  const auto param = Headband::HeadbandBleProtocol::headbandProfile().resist;
  const auto closer = block(1, 0.0);
  std::vector<double> out;

  // An hour at 250 Hz with no marker keeps one block's worth.
  SignalToResistConverter unmarked(param);
  auto records = block(250, 0.0);
  records[0].Marker = 0;
  for (int i = 0; i < 3600; ++i) EXPECT_FALSE(unmarked.process(records.data(), records.size(), out));
  EXPECT_EQ(unmarked.pending(), 256u);
  // The 256 records kept from the unmarked stream count as a full block once a marker arrives.
  EXPECT_TRUE(unmarked.process(closer.data(), closer.size(), out));
  EXPECT_EQ(out.size(), 4u);
  // The closing record itself is the one left pending, as the first of the next block.
  EXPECT_EQ(unmarked.pending(), 1u);

  // A block cut short by leaving the mode gives nothing when a marker comes later.
  SignalToResistConverter left(param);
  records = block(256, 0.0);
  left.process(records.data(), records.size(), out);
  left.reset();
  EXPECT_EQ(left.pending(), 0u);
  out.clear();
  // Without the reset this closer would complete the 256 pending records and return true.
  EXPECT_FALSE(left.process(closer.data(), closer.size(), out));
  EXPECT_TRUE(out.empty());
}

TEST(HeadsetChannels, CodeMapsOfTheHeadphones) {
  // 255 is the answer for a frequency with no code, such as 20 or 300 Hz.
  const std::pair<int, int> frequencies[] = {{10, 0},   {20, 255}, {100, 2},  {125, 3},  {250, 4},  {500, 5},
                                             {1000, 6}, {2000, 7}, {4000, 8}, {8000, 9}, {300, 255}};
  for (const auto& [hz, code] : frequencies) EXPECT_EQ(frequencyToCode(hz), code) << hz;
  // The index is the input code and the element the device code. Inputs 2 and 7 both map to 6, and
  // 8, past the end of the table, falls back to 0.
  const int gains[] = {0, 1, 6, 2, 3, 4, 5, 6, 0};
  // The cast makes a failure print the code as a number; a std::uint8_t would be streamed as a
  // character.
  for (std::uint8_t c = 0; c < std::size(gains); ++c) EXPECT_EQ(headphoneGainToDeviceCode(c), gains[c]) << int(c);
  const int fine[] = {0, 1, 2, 3, 4, 0, 0};
  // The same input can differ by range: 4 maps to 4 in the fine table but to 2 here, and inputs
  // without an entry give 0.
  const int coarse[] = {0, 1, 0, 0, 2, 3, 4, 0};
  for (std::uint8_t c = 0; c < std::size(fine); ++c) EXPECT_EQ(headphoneCurrentToDeviceCode(c, true), fine[c]);
  for (std::uint8_t c = 0; c < std::size(coarse); ++c) EXPECT_EQ(headphoneCurrentToDeviceCode(c, false), coarse[c]);
}

// Comparing the whole vector pins the length and order of the command as well as the default
// values.
TEST(SmartBandAmplifier, DefaultCommandBytes) {
  EXPECT_EQ(SmartBandScheme::amplifierCommand(SmartBandScheme::defaultAmplifierParam()),
            (Bytes{0x0A, 0x01, 0x03, 0x01, 0x03, 0x01, 0x03, 0x01, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01}));
}

}  // namespace
}  // namespace headset_channels_test
