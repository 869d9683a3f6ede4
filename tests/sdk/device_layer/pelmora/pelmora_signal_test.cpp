/*
 * Checks two pure parts without a device: the conversion between amplifier parameters and the
 * 80-byte converter image, and the decoding of signal packets into volts and resistances. Helpers
 * build uniform parameters and hand-made packets, so expected bytes and values can be worked out
 * from the inputs. The decoder appends to two output vectors and keeps filters and the latest
 * resistances in a shared parameter object, which is how results carry over from sample to sample.
 * Raw streams are first split into whole packets and then decoded the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "devices/protocols/pelmora/pelmora_signal.h"

// A namespace of this file's own: its using-directives reach no other source
// compiled in the same unity batch.
namespace pelmora_signal_test {
namespace {

using namespace TsDevice::Pelmora;
using Bytes = std::vector<std::uint8_t>;
using Image = std::array<std::uint8_t, kAdcConfigSize>;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Gives channels one mode and gain code, as a base that tests then alter. In the tests below, gain
// code 0 scales by 1 and code 7 by 24.
AmplifierParam uniform(std::uint8_t frequency, ChannelMode mode, std::uint8_t gain) {
  AmplifierParam p;
  p.frequency = frequency;
  p.referentMode = 1;
  p.channelModes.fill(static_cast<std::uint8_t>(mode));
  p.channelGains.fill(gain);
  return p;
}

// Block register of chip `chip` at `offset`.
std::size_t reg(std::size_t chip, std::size_t offset) { return 8 + 24 * chip + offset; }

TEST(PelmoraImageTest, AllSignalAt500HzGain24) {
  Image image{};
  ASSERT_TRUE(encodeAdcConfig(uniform(5, ChannelMode::Signal, 7), image).success);
  // Samples per packet: 146 payload bytes divided by one status byte plus three bytes per enabled
  // channel, so 146 / (1 + 24 * 3) = 2.
  EXPECT_EQ(image[0], 2);
  // Bytes 1 to 3 are the mask of enabled channels, lowest channels first.
  EXPECT_EQ(image[1], 0xFF);
  EXPECT_EQ(image[2], 0xFF);
  EXPECT_EQ(image[3], 0xFF);
  EXPECT_EQ(image[4], 1);
  for (std::size_t chip = 0; chip < 3; ++chip) {
    // Chip blocks of 24 bytes follow an 8-byte head; reg(2, 23) = 8 + 48 + 23 = 79 is the last
    // byte of the image.
    EXPECT_EQ(image[reg(chip, 0)], 0xD5);
    EXPECT_EQ(image[reg(chip, 1)], 0xD0);
    EXPECT_EQ(image[reg(chip, 2)], chip == 0 ? 0xEC : 0xE0);
    EXPECT_EQ(image[reg(chip, 3)], 0x07);
    // A channel register holds power-down in bit 7, gain in bits 4 to 6 and the input in the low
    // three bits. Gain code 7 becomes field 6, and a signal input is 0, hence 0x60.
    for (std::size_t ch = 0; ch < 8; ++ch) EXPECT_EQ(image[reg(chip, 4 + ch)], 0x60);
    EXPECT_EQ(image[reg(chip, 14)], 0);
    EXPECT_EQ(image[reg(chip, 15)], 0);
    EXPECT_EQ(image[reg(chip, 23)], 0x02);
  }
}

TEST(PelmoraImageTest, ModesGainsTestChipsAndPacketSize) {
  AmplifierParam p = uniform(4, ChannelMode::Off, 0);
  p.referentMode = 2;
  p.channelModes[9] = static_cast<std::uint8_t>(ChannelMode::Test);
  p.channelGains[9] = 3;
  Image image{};
  ASSERT_TRUE(encodeAdcConfig(p, image).success);
  EXPECT_EQ(image[0], 146 / 4);  // one enabled channel
  // Channel 9 is bit 1 of the second mask byte.
  EXPECT_EQ(image[2], 0x02);
  EXPECT_EQ(image[4], 2);
  EXPECT_EQ(image[reg(0, 0)], 0xD6);
  EXPECT_EQ(image[reg(1, 1)], 0xD4);  // chip 2 carries the test channel
  EXPECT_EQ(image[reg(0, 1)], 0xD0);
  // Channel 9 is channel 1 of the second chip. Gain code 3 becomes field 2 and the test input is
  // 5, hence 0x25.
  EXPECT_EQ(image[reg(1, 4 + 1)], 0x25);
  // Offset 14 has one bit per channel that is in test or shorted mode; channels that are off leave
  // it clear.
  EXPECT_EQ(image[reg(1, 14)], 0x02);
  EXPECT_EQ(image[reg(0, 4)], 0x81);  // off: power-down, input shorted

  AmplifierParam none = uniform(6, ChannelMode::Off, 7);
  none.channelModes[3] = 9;  // above 4 is written like Off
  Image empty{};
  ASSERT_TRUE(encodeAdcConfig(none, empty).success);
  // With no channel enabled a sample is its status byte alone, so 146 / 1 samples fit.
  EXPECT_EQ(empty[0], 146);
  EXPECT_EQ(empty[reg(0, 0)], 0xD4);
  // Off keeps the gain bits: 0x80 power-down, 0x60 gain, 0x01 shorted input.
  EXPECT_EQ(empty[reg(0, 4 + 3)], 0xE1);

  AmplifierParam shorted = uniform(5, ChannelMode::Shorted, 1);
  Image s{};
  ASSERT_TRUE(encodeAdcConfig(shorted, s).success);
  EXPECT_EQ(s[reg(2, 4)], 0x11);
  EXPECT_EQ(s[reg(2, 14)], 0xFF);
}

TEST(PelmoraImageTest, RefusalsCarry517AndTheirTexts) {
  struct Case {
    AmplifierParam param;
    const char* message;
  };
  // A single bad channel among 24 is enough to refuse the whole configuration.
  AmplifierParam gain2 = uniform(5, ChannelMode::Signal, 7);
  gain2.channelGains[12] = 2;  // known as ×3, refused by the amplifier
  AmplifierParam gain8 = uniform(5, ChannelMode::Signal, 8);
  AmplifierParam referents = uniform(5, ChannelMode::Signal, 7);
  referents.referentResist = 1;
  // Two referents need two SignalResist channels, but only channel 4 is one; the number in the
  // message is this mode.
  referents.referentMode = 2;
  referents.channelModes[4] = static_cast<std::uint8_t>(ChannelMode::SignalResist);
  const Case cases[] = {
      {uniform(3, ChannelMode::Signal, 7), "The specified Frequency value is not supported"},
      {uniform(7, ChannelMode::Signal, 7), "The specified Frequency value is not supported"},
      {gain2, "The specified Gain value is not supported"},
      {gain8, "The specified Gain value is not supported"},
      {referents,
       "To measure the resistance of the referents, it is required to turn on [2] channels in the "
       "signal measurement (SignalResist) mode"},
  };
  for (const auto& c : cases) {
    Image image{};
    const auto result = encodeAdcConfig(c.param, image);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, 517);
    EXPECT_EQ(result.message, c.message);
  }
}

TEST(PelmoraImageTest, ReferentBitsAndTheRoundTrip) {
  AmplifierParam p = uniform(6, ChannelMode::Signal, 5);
  p.referentResist = 1;
  p.referentMode = 2;
  p.channelModes[2] = static_cast<std::uint8_t>(ChannelMode::SignalResist);
  p.channelModes[5] = static_cast<std::uint8_t>(ChannelMode::SignalResist);  // same chip: only this bit stays
  p.channelModes[17] = static_cast<std::uint8_t>(ChannelMode::SignalResist);
  p.channelModes[20] = static_cast<std::uint8_t>(ChannelMode::Shorted);
  p.channelModes[21] = static_cast<std::uint8_t>(ChannelMode::Test);
  p.channelModes[22] = static_cast<std::uint8_t>(ChannelMode::Off);
  p.channelGains[23] = 0;
  Image image{};
  ASSERT_TRUE(encodeAdcConfig(p, image).success);
  // Channels 2 and 5 both count as referents, but the chip's register keeps only the later one,
  // bit 5.
  EXPECT_EQ(image[reg(0, 15)], 0x20);
  EXPECT_EQ(image[reg(1, 15)], 0x00);
  EXPECT_EQ(image[reg(2, 15)], 0x00);  // two referents found before channel 17

  const auto decoded = decodeAdcConfig(image);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->frequency, 6);
  EXPECT_EQ(decoded->referentMode, 2);
  EXPECT_EQ(decoded->referentResist, 1);
  // Channel 17 has no referent bit and still decodes as SignalResist, so the mode is not taken
  // from offset 15.
  EXPECT_EQ(decoded->channelModes, p.channelModes);
  // Gains come back even for channel 22, which is off, because its gain bits are still written.
  EXPECT_EQ(decoded->channelGains, p.channelGains);
}

TEST(PelmoraImageTest, DecodingUsesTheLastCompleteImageAndOddCodes) {
  // One byte short of an image gives no result at all.
  EXPECT_FALSE(decodeAdcConfig(Bytes(79, 0)));
  Image first{};
  Image second{};
  ASSERT_TRUE(encodeAdcConfig(uniform(4, ChannelMode::Signal, 7), first).success);
  ASSERT_TRUE(encodeAdcConfig(uniform(5, ChannelMode::Signal, 1), second).success);
  second[reg(0, 4)] = 0x02;  // input 2: off
  second[reg(0, 5)] = 0x70;  // gain field 7: no code
  second[reg(0, 0)] = 0xD3;  // a rate without a code
  // Two images and a 7-byte remainder: the second image is decoded, and the remainder is ignored.
  Bytes both(2 * kAdcConfigSize + 7, 0xEE);
  std::copy(first.begin(), first.end(), both.begin());
  std::copy(second.begin(), second.end(), both.begin() + kAdcConfigSize);
  const auto decoded = decodeAdcConfig(both);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->channelModes[0], static_cast<std::uint8_t>(ChannelMode::Off));
  // 255 marks a gain or rate that has no code; the decode still succeeds.
  EXPECT_EQ(decoded->channelGains[1], 255);
  // Gain code 1 exists only in the second image, which shows that the first, with code 7, was not
  // used.
  EXPECT_EQ(decoded->channelGains[2], 1);
  EXPECT_EQ(decoded->frequency, 255);
  EXPECT_EQ(decoded->referentResist, 0);
}

// ------------------------------------------------------------------ packets

// A packet of `samples` samples over `channels` (ascending), values in counts.
Bytes packet(std::uint32_t number, std::uint8_t resistMode, const std::vector<int>& channels,
             const std::vector<std::vector<std::int32_t>>& values, const std::vector<std::uint8_t>& status) {
  // The mask carries no order, so the channel list must be ascending, and each row of values needs
  // one entry per listed channel.
  std::uint32_t mask = 0;
  for (int c : channels) mask |= 1u << c;
  Bytes out{static_cast<std::uint8_t>(number),
            static_cast<std::uint8_t>(number >> 8),
            static_cast<std::uint8_t>(number >> 16),
            static_cast<std::uint8_t>(number >> 24),
            static_cast<std::uint8_t>(values.size()),
            resistMode,
            static_cast<std::uint8_t>(mask),
            static_cast<std::uint8_t>(mask >> 8),
            static_cast<std::uint8_t>(mask >> 16),
            0,
            0,
            0};
  for (std::size_t s = 0; s < values.size(); ++s) {
    // An empty status list means 0 for each sample; otherwise it needs one entry per sample.
    out.push_back(status.empty() ? 0 : status[s]);
    for (auto v : values[s]) {
      // Keeps the low 24 bits of the two's complement value, so -2 is sent as 0xFFFFFE, low byte
      // first.
      const auto raw = static_cast<std::uint32_t>(v) & 0xFFFFFFu;
      out.push_back(static_cast<std::uint8_t>(raw));
      out.push_back(static_cast<std::uint8_t>(raw >> 8));
      out.push_back(static_cast<std::uint8_t>(raw >> 16));
    }
  }
  return out;
}

// Shared because the decoder updates it: filters and the last resistances live here between
// packets.
std::shared_ptr<SignalProcessParam> state(ChannelMode mode, std::uint8_t gain = 0) {
  return std::make_shared<SignalProcessParam>(uniform(5, mode, gain));
}

TEST(PelmoraPacketTest, SignalValuesInVoltsAtTheirChannels) {
  const auto sp = state(ChannelMode::Signal, 7);
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  const std::vector<Bytes> packets{packet(0xFFFFFFFF, 0, {0, 5}, {{1000, 0xFFFFFF}, {0x800000, -2}}, {7, 0})};
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(signal.size(), 2u);
  EXPECT_TRUE(resist.empty());
  const double lsb = 9.0 / 24 / 16777216;
  EXPECT_EQ(signal[0].PackNum, 0xFFFFFFFFu);
  // Each sample takes the packet number plus its position, in 32 bits, so 0xFFFFFFFF is followed
  // by 0.
  EXPECT_EQ(signal[1].PackNum, 0u);  // wraps
  EXPECT_EQ(signal[0].Marker, 7);
  EXPECT_DOUBLE_EQ(signal[0].Samples[0], 1000 * lsb);
  EXPECT_DOUBLE_EQ(signal[0].Samples[5], 0.0);  // 0xFFFFFF reads as 0
  // Negative counts come out one higher than their two's complement value: 0x800000 is -8388608
  // and reads as -8388607, -2 reads as -1, while the positive 1000 is unchanged.
  EXPECT_DOUBLE_EQ(signal[1].Samples[0], -8388607 * lsb);
  EXPECT_DOUBLE_EQ(signal[1].Samples[5], -1 * lsb);
  // Channels missing from the mask are exactly 0, not left over from an earlier sample.
  for (int c : {1, 2, 3, 4, 6, 23}) EXPECT_EQ(signal[0].Samples[c], 0.0);
}

TEST(PelmoraPacketTest, ShortPacketsYieldTheirCompleteSamplesOnly) {
  const auto sp = state(ChannelMode::Signal);
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  Bytes full = packet(10, 0, {1, 2}, {{1, 2}, {3, 4}, {5, 6}}, {});
  // The full packet has 12 + 3 * 7 = 33 bytes. Without the last three, 18 payload bytes remain,
  // which is two complete samples of 7.
  Bytes cut(full.begin(), full.end() - 3);
  Bytes tiny(full.begin(), full.begin() + 12);
  // A bare header and an empty packet add nothing and do not stop the decode.
  const std::vector<Bytes> packets{cut, tiny, Bytes{}};
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(signal.size(), 2u);
  EXPECT_EQ(signal[1].PackNum, 11u);
  EXPECT_DOUBLE_EQ(signal[1].Samples[2], 4 * 9.0 / 16777216);
}

TEST(PelmoraPacketTest, SimpleResistanceDemodulatesAllButSignalChannels) {
  // Channel 0 a plain signal, channel 1 with lead-off current.
  AmplifierParam p = uniform(5, ChannelMode::SignalResist, 7);
  p.channelModes[0] = static_cast<std::uint8_t>(ChannelMode::Signal);
  const auto sp = std::make_shared<SignalProcessParam>(p);
  // A quarter-rate tone of amplitude A = (R + 1000) · 2.4e-8 / 1.1 for R = 4000 Ω at gain 24.
  const double amplitude = 5000 * 2.4e-8 / 1.1;
  const double counts = amplitude * 24 * 16777216 / 9.0;
  std::vector<Bytes> packets;
  for (std::uint32_t n = 0; n < 2000; n += 2) {
    std::vector<std::vector<std::int32_t>> values;
    for (std::uint32_t s = n; s < n + 2; ++s) {
      // A quarter-rate tone advances by π/2 per sample. The offset of 0.7 puts it between sine and
      // cosine, so the result is right only if both demodulated parts are combined.
      const double phase = (s + 1) * M_PI / 2 + 0.7;
      values.push_back({100, static_cast<std::int32_t>(std::lround(counts * std::sin(phase)))});
    }
    packets.push_back(packet(n, 1, {0, 1}, values, {}));
  }
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(signal.size(), 2000u);
  ASSERT_EQ(resist.size(), 2000u);
  EXPECT_DOUBLE_EQ(signal.back().Samples[0], 100 * 9.0 / 24 / 16777216);
  // A resistance channel reports the demodulated amplitude instead of the raw voltage: the last
  // raw sample is only sin(0.7), about 0.64, of it. Only the last record is compared, after 2000
  // samples for the filters to settle.
  EXPECT_NEAR(signal.back().Samples[1], amplitude, amplitude * 1e-3);
  EXPECT_NEAR(resist.back().resistances[1], 4000, 4000 * 1e-3);
  EXPECT_TRUE(std::isinf(resist.back().resistances[0]));
  // The latest value is also stored in the shared state, from where later samples can carry it on.
  EXPECT_DOUBLE_EQ(sp->channelResist[1], resist.back().resistances[1]);
  EXPECT_EQ(resist.back().packNum, 1999u);
}

TEST(PelmoraPacketTest, AHeldRateWithoutCodeStillDemodulates) {
  AmplifierParam p = uniform(5, ChannelMode::SignalResist, 0);
  // 255 is the rate decodeAdcConfig returns when it finds no code, so such parameters can reach
  // the decoder and must not turn the filters into NaN.
  p.frequency = 255;
  const auto sp = std::make_shared<SignalProcessParam>(p);
  std::vector<Bytes> packets{packet(0, 1, {3}, {{5000}, {-5000}, {5000}}, {})};
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(resist.size(), 3u);
  for (const auto& r : resist) EXPECT_FALSE(std::isnan(r.resistances[3]));
}

TEST(PelmoraPacketTest, ComplexPhasesSetChannelsAndReferentMinima) {
  // Filters replaced by pass-through ones, so R follows each sample directly.
  const auto sp = state(ChannelMode::SignalResist, 7);
  for (auto& f : sp->sinFilters) f->clear();
  for (auto& f : sp->cosFilters) f->clear();
  // Positions 0 (group 1), 8 (group 2), 16 (neither) over channels 0, 9 and 20.
  // At n = 1 (sample 0) sin = 1, cos = 0: A = 2|x|, R = A·1.1/2.4e-8 − 1000.
  auto countsFor = [](double ohms, int samplePhaseNumber) {
    (void)samplePhaseNumber;
    // Inverts the formula above; the extra / 2 is there because A = 2|x|. For 3000 Ω: 4000 *
    // 2.4e-8 / 1.1 / 2 V, which is 1952 counts.
    return static_cast<std::int32_t>(std::lround((ohms + 1000) * 2.4e-8 / 1.1 / 2 * 24 * 16777216 / 9.0));
  };
  std::vector<std::vector<std::int32_t>> values(4, std::vector<std::int32_t>(17, 0));
  auto set = [&](int sample, int position, double ohms) { values[sample][position] = countsFor(ohms, sample); };
  for (int pos = 0; pos < 17; ++pos) set(0, pos, 7000);
  set(0, 0, 3000);
  set(0, 8, 2000);
  set(0, 16, 1000);  // phase 1: group minima, position 16 counts for neither
  for (int pos = 0; pos < 17; ++pos) set(2, pos, 9000);
  std::vector<int> channels;
  // Channel 8 and channels 17 to 19 are left out, so position 8 is channel 9 and position 16 is
  // channel 20.
  for (int c : {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16, 20}) channels.push_back(c);
  // Samples 0..3 have n = 1..4: sin(nπ/2) = 1, 0, −1, 0, so samples 0 and 2 carry |x|.
  const std::vector<Bytes> packets{packet(0, 2, channels, values, {0x09, 0x0B, 0x08, 0x42})};
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(resist.size(), 4u);
  EXPECT_NEAR(resist[0].refResist1, 3000, 3);
  EXPECT_NEAR(resist[0].refResist2, 2000, 3);
  // The referent phase leaves the channel resistances alone, and no channel phase has run yet.
  EXPECT_TRUE(std::isinf(resist[0].resistances[0]));
  // A status byte that names a phase in use is not passed on as a marker.
  EXPECT_EQ(signal[0].Marker, 0);
  EXPECT_EQ(signal[1].Marker, 0x0B);  // phase 3: nothing
  EXPECT_EQ(signal[2].Marker, 0);
  EXPECT_NEAR(resist[2].resistances[0], 9000, 3);
  // Position 16 belongs to neither referent group but still gets its own resistance in the channel
  // phase.
  EXPECT_NEAR(resist[2].resistances[20], 9000, 3);
  EXPECT_NEAR(resist[2].refResist1, 3000, 1);  // carried over
  EXPECT_EQ(signal[3].Marker, 0x42);           // no phase bit: a marker
  EXPECT_NEAR(sp->channelResist[9], 9000, 3);
  EXPECT_NEAR(sp->refResist2, 2000, 3);
  // The common referent is set in phase 0x0A, which this packet does not contain.
  EXPECT_TRUE(std::isinf(sp->refResist3));
}

TEST(PelmoraPacketTest, CommonReferentAndZeroResistanceNeverAMinimum) {
  const auto sp = state(ChannelMode::SignalResist, 7);
  for (auto& f : sp->sinFilters) f->clear();
  for (auto& f : sp->cosFilters) f->clear();
  // Position 0 gives R = 0 (tiny amplitude, negative R raised to 0); position 1 gives 1500 Ω.
  const auto c1500 = static_cast<std::int32_t>(std::lround(2500 * 2.4e-8 / 1.1 / 2 * 24 * 16777216 / 9.0));
  // Count 1 gives A = 2 counts, about 4.5e-8 V, so R is about 2 - 1000, raised to 0. A plain
  // minimum would choose that 0; the result must be the 1500 Ω of position 1.
  const std::vector<Bytes> packets{packet(0, 2, {0, 1}, {{1, c1500}}, {0x0A})};
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  decodeSignalPackets(packets, sp, signal, resist);
  ASSERT_EQ(resist.size(), 1u);
  EXPECT_NEAR(resist[0].refResist3, 1500, 3);
  // Phase 0x0A sets only the common referent; the group referents keep their initial infinity.
  EXPECT_TRUE(std::isinf(resist[0].refResist1));
}

TEST(PelmoraPacketTest, AnUnmappedGainLeavesTheDecode) {
  const auto sp = state(ChannelMode::Signal, 255);
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  const std::vector<Bytes> packets{packet(0, 0, {0}, {{1}}, {})};
  // Gain code 255 has no factor, and the exception leaves the function before a record is
  // appended, as the empty vector at the end shows.
  EXPECT_THROW(decodeSignalPackets(packets, sp, signal, resist), std::runtime_error);
  // Neither call throws: with no packets the bad gain is never looked up, and a null state ends
  // the decode at once.
  decodeSignalPackets({}, sp, signal, resist);
  decodeSignalPackets(packets, nullptr, signal, resist);
  EXPECT_TRUE(signal.empty());
}

TEST(PelmoraPacketTest, RawStreamsSplitAtWholePackets) {
  const auto sp = state(ChannelMode::Signal);
  // 12 + 2 * (1 + 3 * 3) = 32 bytes; the second packet adds 12 + 1 + 3 = 16, so 48 are consumed.
  // The 7 bytes after them are too few for a header.
  Bytes stream = packet(0, 0, {0, 1, 2}, {{1, 2, 3}, {4, 5, 6}}, {});
  const Bytes second = packet(2, 0, {7}, {{9}}, {});
  stream.insert(stream.end(), second.begin(), second.end());
  const std::size_t whole = stream.size();
  stream.insert(stream.end(), 7, 0x33);
  std::vector<TsDevice::Tindra::_SignalData> signal;
  std::vector<_PelmoraResistData> resist;
  EXPECT_EQ(parseRawSignal(stream, sp, signal, resist), whole);
  EXPECT_EQ(signal.size(), 3u);

  // A header without samples or channels ends the split; so does a cut packet.
  Bytes stop = packet(0, 0, {}, {{}}, {});
  EXPECT_EQ(parseRawSignal(stop, sp, signal, resist), 0u);
  // Here 15 of 16 bytes consume nothing, whereas decodeSignalPackets takes the whole samples of a
  // short packet. The caller can keep the rest and retry with more data.
  Bytes cut(second.begin(), second.end() - 1);
  EXPECT_EQ(parseRawSignal(cut, sp, signal, resist), 0u);
  // A header alone, asking for one sample of three channels (mask 0x010101); the 10 bytes for it
  // are not there.
  EXPECT_EQ(parseRawSignal(Bytes(12, 1), sp, signal, resist), 0u);
}

}  // namespace
}  // namespace pelmora_signal_test
