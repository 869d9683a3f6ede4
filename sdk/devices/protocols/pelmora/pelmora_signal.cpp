/*
 * Translates amplifier settings to and from an 80-byte register image, and turns packets of 24-bit
 * samples into signal and resistance records. parseRawSignal cuts a byte stream into packets for
 * decodeSignalPackets, which scales each sample and, in a resistance mode, demodulates the
 * lead-off tone on every channel not set to Signal. The filters and last resistances live in the
 * shared SignalProcessParam and carry over from one packet to the next, so packets must come in
 * stream order. Its mutex is held for a whole batch, so settings and filter banks change only
 * between batches.
 */
#include "devices/protocols/pelmora/pelmora_signal.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <string>

#include "devices/protocols/device_information.h"

namespace TsDevice::Pelmora {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
constexpr std::size_t kBlockOffset = 8;
constexpr std::size_t kBlockSize = 24;

// Register offsets inside one chip's block.
enum Register : std::size_t {
  Config1 = 0,
  Config2 = 1,
  Config3 = 2,
  LeadOff = 3,
  ChannelSet = 4,
  LeadOffSenseP = 14,
  LeadOffSenseN = 15,
  Last = 23,
};

// Three blocks of 24 bytes follow an 8-byte head, so the last register of chip 2 is 8 + 2 * 24 +
// 23 = 79, the final byte of the image.
std::size_t reg(std::size_t chip, std::size_t offset) { return kBlockOffset + chip * kBlockSize + offset; }

bool leadOffMode(std::uint8_t mode) { return mode == 1 || mode == 2 || mode == 4; }
bool enabledMode(std::uint8_t mode) { return mode >= 1 && mode <= 4; }

OpResult refuse(std::string message) { return {false, 517, std::move(message)}; }

std::uint32_t readLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t channelMask(const std::uint8_t* packet) {
  return std::uint32_t{packet[6]} | (std::uint32_t{packet[7]} << 8) | (std::uint32_t{packet[8]} << 16);
}

// A 24-bit value as the amplifier interface reads it: a set top bit subtracts 2^24 - 1.
double sampleValue(const std::uint8_t* p) {
  // Least significant byte first. 0x7FFFFF gives 8388607 and 0x800000 gives -8388607, so the range
  // is symmetric and both 0x000000 and 0xFFFFFF read as zero.
  const std::int32_t u = p[0] | (p[1] << 8) | (p[2] << 16);
  return static_cast<double>((u & 0x800000) != 0 ? u - 16777215 : u);
}

std::vector<std::shared_ptr<ITFilter>> makeBank(const char* text) {
  // The text is parsed once; each channel then gets its own copy, since a filter carries the
  // history of one channel and sharing it would mix them.
  const IIRCanonicalFilter prototype(text);
  std::vector<std::shared_ptr<ITFilter>> bank;
  bank.reserve(kChannelCount);
  for (std::size_t i = 0; i < kChannelCount; ++i) bank.push_back(std::make_shared<IIRCanonicalFilter>(prototype));
  return bank;
}

// Positions in a packet's channel list of the two referent groups.
constexpr std::uint32_t kReferentGroup1 = 0x3800FF;
// The first group covers positions 0-7 and 19-21, the second 8-15 and 22-23; positions 16-18
// belong to neither.
constexpr std::uint32_t kReferentGroup2 = 0xC0FF00;

}  // namespace

// ------------------------------------------------------------------ image

OpResult encodeAdcConfig(const AmplifierParam& param, std::span<std::uint8_t, kAdcConfigSize> image) {
  if (param.frequency < 4 || param.frequency > 6) {
    return refuse("The specified Frequency value is not supported");
  }
  const std::uint8_t referents = param.referentMode == 1 ? 1 : 2;
  image[4] = referents;
  // The low three bits and the frequency code add up to 10 (code 4 writes 6, code 6 writes 4);
  // decodeAdcConfig reads the rate back from those bits.
  const std::uint8_t config1 = param.frequency == 4 ? 0xD6 : param.frequency == 5 ? 0xD5 : 0xD4;
  for (std::size_t chip = 0; chip < 3; ++chip) image[reg(chip, Config1)] = config1;

  // Index 2 is a hole that the gain check rejects before the lookup. Code 4 becomes field 3,
  // written as 0x30, and kGainCode[3] in the decoder turns it back into 4; the two tables must
  // change together.
  static constexpr std::uint8_t kGainField[8] = {0, 1, 0xFF, 2, 3, 4, 5, 6};
  unsigned enabled = 0;
  bool testChip[3] = {false, false, false};
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const std::size_t chip = i / 8;
    const auto bit = static_cast<std::uint8_t>(1u << (i % 8));
    const std::uint8_t gain = param.channelGains[i];
    if (gain == 2 || gain > 7) return refuse("The specified Gain value is not supported");
    const auto gainBits = static_cast<std::uint8_t>(kGainField[gain] << 4);
    const std::uint8_t mode = param.channelModes[i];
    std::uint8_t setting = 0;
    switch (mode) {
      case 1: setting = gainBits | 0x01; break;
      case 2:
      case 3: setting = gainBits; break;
      case 4: setting = gainBits | 0x05; break;
      default: setting = gainBits | 0x81; break;
    }
    image[reg(chip, ChannelSet + i % 8)] = setting;
    if (enabledMode(mode)) {
      image[1 + chip] |= bit;
      ++enabled;
    }
    if (leadOffMode(mode)) image[reg(chip, LeadOffSenseP)] |= bit;
    if (mode == 4) testChip[chip] = true;
  }
  for (std::size_t chip = 0; chip < 3; ++chip) {
    image[reg(chip, Config2)] = testChip[chip] ? 0xD4 : 0xD0;
    image[reg(chip, Config3)] = chip == 0 ? 0xEC : 0xE0;
    image[reg(chip, LeadOff)] = 0x07;
    image[reg(chip, Last)] = 0x02;
  }
  if (param.referentResist != 0) {
    unsigned left = referents;
    for (std::size_t i = 0; i < kChannelCount && left > 0; ++i) {
      if (param.channelModes[i] != 2) continue;
      image[reg(i / 8, LeadOffSenseN)] = static_cast<std::uint8_t>(1u << (i % 8));
      --left;
    }
    if (left > 0) {
      return refuse("To measure the resistance of the referents, it is required to turn on [" +
                    std::to_string(referents) + "] channels in the signal measurement (SignalResist) mode");
    }
  }
  // The quotient is how many samples of one status byte plus three bytes per enabled channel fit
  // in 146 bytes: 8 channels give 146 / 25 = 5, all 24 give 146 / 73 = 2. With none enabled it is
  // 146, which still fits the byte.
  image[0] = static_cast<std::uint8_t>(std::max(1u, 146u / (3u * enabled + 1u)));
  return {};
}

std::optional<AmplifierParam> decodeAdcConfig(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kAdcConfigSize) return std::nullopt;
  // 200 bytes hold two complete images, so bytes 80-159 are read and the trailing 40 ignored. The
  // size check above keeps the quotient at 1 or more; at 0 the subtraction would wrap.
  const auto image = bytes.subspan((bytes.size() / kAdcConfigSize - 1) * kAdcConfigSize, kAdcConfigSize);
  static constexpr std::uint8_t kGainCode[8] = {0, 1, 3, 4, 5, 6, 7, 255};
  AmplifierParam param;
  param.referentMode = image[4] == 1 ? 1 : 2;
  // Starts from the raw referent count and drops with each SignalResist channel found, so it ends
  // at 0 only if the candidates cover that count.
  unsigned left = image[4];
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const std::size_t chip = i / 8;
    const std::uint8_t setting = image[reg(chip, ChannelSet + i % 8)];
    // Lead-off sensing is what tells SignalResist from Signal: both write zero in the low three
    // bits of the channel setting.
    const bool leadOff = ((image[reg(chip, LeadOffSenseP)] >> (i % 8)) & 1) != 0;
    ChannelMode mode = ChannelMode::Off;
    if ((setting & 0x80) == 0) {
      switch (setting & 0x07) {
        case 1: mode = ChannelMode::Shorted; break;
        case 5: mode = ChannelMode::Test; break;
        case 0: mode = leadOff ? ChannelMode::SignalResist : ChannelMode::Signal; break;
        default: break;
      }
    }
    param.channelModes[i] = static_cast<std::uint8_t>(mode);
    param.channelGains[i] = kGainCode[(setting >> 4) & 0x07];
    if (left > 0 && mode == ChannelMode::SignalResist) --left;
  }
  const bool anyReferent =
      image[reg(0, LeadOffSenseN)] != 0 || image[reg(1, LeadOffSenseN)] != 0 || image[reg(2, LeadOffSenseN)] != 0;
  param.referentResist = left == 0 && anyReferent ? 1 : 0;
  switch (image[reg(0, Config1)] & 0x07) {
    case 6: param.frequency = 4; break;
    case 5: param.frequency = 5; break;
    case 4: param.frequency = 6; break;
    default: param.frequency = 255; break;
  }
  return param;
}

// ------------------------------------------------------------------ decoding state

SignalProcessParam::SignalProcessParam(const AmplifierParam& initial)
    : SignalProcessParam(initial, kResistFilterText500Hz, kResistFilterText500Hz) {}

SignalProcessParam::SignalProcessParam(const AmplifierParam& initial, const char* sinText, const char* cosText)
    : param(initial), refResist1(kInfinity), refResist2(kInfinity), refResist3(kInfinity) {
  channelResist.fill(kInfinity);
  loadFilters(sinText, cosText);
}

void SignalProcessParam::loadFilters(const char* sinText, const char* cosText) {
  // Both banks are built before the lock is taken: if either text fails, neither bank changes, and
  // a running decode is not held up by parsing.
  auto sin = makeBank(sinText);
  auto cos = makeBank(cosText);
  std::lock_guard lock(mutex);
  sinFilters = std::move(sin);
  cosFilters = std::move(cos);
}

void SignalProcessParam::loadSinFilters(const char* text) {
  auto bank = makeBank(text);
  std::lock_guard lock(mutex);
  sinFilters = std::move(bank);
}

void SignalProcessParam::loadCosFilters(const char* text) {
  auto bank = makeBank(text);
  std::lock_guard lock(mutex);
  cosFilters = std::move(bank);
}

namespace {

// Runs one loader; any failure is a warning and false.
template <class Load>
bool guardedLoad(Load load) {
  try {
    load();
    return true;
  } catch (...) {
    spdlog::warn("Failed load resist filter cos");
    return false;
  }
}

}  // namespace

bool SignalProcessParam::setSinFilterText(const char* text) {
  return guardedLoad([&] { loadSinFilters(text); });
}

bool SignalProcessParam::setCosFilterText(const char* text) {
  return guardedLoad([&] { loadCosFilters(text); });
}

AmplifierParam SignalProcessParam::currentParam() const {
  std::lock_guard lock(mutex);
  return param;
}

// Only the settings change: filter history and last resistances carry on, and the new modes and
// gains apply from the next decode batch.
void SignalProcessParam::setParam(const AmplifierParam& value) {
  std::lock_guard lock(mutex);
  param = value;
}

// ------------------------------------------------------------------ packets

void decodeSignalPackets(std::span<const std::vector<std::uint8_t>> packets,
                         const std::shared_ptr<SignalProcessParam>& state, std::vector<Tindra::_SignalData>& signal,
                         std::vector<_PelmoraResistData>& resist) {
  if (packets.empty() || !state) return;
  SignalProcessParam& sp = *state;
  // Held to the end because the raw filter pointers taken below stay valid only while no loader
  // can replace the banks.
  std::lock_guard lock(sp.mutex);
  // The lead-off tone sits at a quarter of the sampling rate: ω = π/2 per sample
  // for every rate, so sin(nω) and cos(nω) cycle through these values exactly.
  static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
  static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
  std::array<std::uint8_t, kChannelCount> channels{};
  std::array<double, kChannelCount> scale{};
  std::array<bool, kChannelCount> plain{};
  std::array<ITFilter*, kChannelCount> sinBank{};
  std::array<ITFilter*, kChannelCount> cosBank{};
  for (std::size_t c = 0; c < kChannelCount; ++c) {
    sinBank[c] = c < sp.sinFilters.size() ? sp.sinFilters[c].get() : nullptr;
    cosBank[c] = c < sp.cosFilters.size() ? sp.cosFilters[c].get() : nullptr;
  }

  for (const auto& packet : packets) {
    if (packet.size() <= kPacketHeaderSize) continue;
    const std::uint8_t* p = packet.data();
    const std::uint32_t number = readLe32(p);
    const std::size_t announced = p[4];
    const std::uint8_t resistMode = p[5];
    const std::uint32_t mask = channelMask(p);
    std::size_t k = 0;
    for (std::uint8_t c = 0; c < kChannelCount; ++c) {
      if ((mask >> c) & 1u) channels[k++] = c;
    }
    // Each sample is one status byte and three bytes per present channel. With 8 channels the
    // stride is 25, so 60 payload bytes give two samples even if the header announces more.
    const std::size_t stride = 3 * k + 1;
    const std::size_t samples = std::min(announced, (packet.size() - kPacketHeaderSize) / stride);
    if (samples == 0) continue;
    for (std::size_t j = 0; j < k; ++j) {
      const std::uint8_t c = channels[j];
      // Computed before any sample of the packet, so an unmapped gain throws before this packet
      // adds a record. A gain of 1 turns the largest reading, 8388607, into just under 4.5 volts.
      scale[j] = 9.0 / gainToValue(sp.param.channelGains[c]) / 16777216.0;
      plain[j] = resistMode == 0 || sp.param.channelModes[c] == static_cast<std::uint8_t>(ChannelMode::Signal);
    }

    for (std::size_t s = 0; s < samples; ++s) {
      const std::uint8_t* sample = p + kPacketHeaderSize + s * stride;
      const std::uint8_t status = sample[0];
      Tindra::_SignalData record;
      record.PackNum = number + static_cast<std::uint32_t>(s);
      record.Marker = status;
      record.Samples.assign(kChannelCount, 0.0);
      _PelmoraResistData resistance;
      if (resistMode != 0) {
        resistance.packNum = record.PackNum;
        // The record starts from the last known values, so channels and referents this sample does
        // not measure repeat their earlier reading.
        resistance.resistances.assign(sp.channelResist.begin(), sp.channelResist.end());
        resistance.refResist1 = sp.refResist1;
        resistance.refResist2 = sp.refResist2;
        resistance.refResist3 = sp.refResist3;
      }
      // The phase comes from the sample number, not a running count, so lost packets do not shift
      // it: number 4 gives 5 & 3 = 1. Wrapping at 2^32, a multiple of 4, keeps the cycle intact.
      const std::uint32_t phase = (record.PackNum + 1u) & 3u;
      const bool phased = resistMode == 2 && (status & 0x08) != 0;
      const unsigned phaseKind = status & 0x03;
      // The referent minima of a phase sample start afresh at its first
      // demodulated channel, also when plain channels come before it.
      bool referentsReset = false;

      for (std::size_t j = 0; j < k; ++j) {
        const std::uint8_t c = channels[j];
        const double x = scale[j] * sampleValue(sample + 1 + 3 * j);
        if (plain[j]) {
          record.Samples[c] = x;
          continue;
        }
        const double si = kSin[phase] * x;
        const double co = kCos[phase] * x;
        // Filters run on every demodulated sample, even one whose status selects no measurement,
        // so that their history has no gaps.
        const double i = sinBank[c] != nullptr ? sinBank[c]->filter(si) : si;
        const double q = cosBank[c] != nullptr ? cosBank[c]->filter(co) : co;
        // With low-pass filters of unit gain, a tone of amplitude A settles at A/2 times the
        // cosine and sine of its phase offset; the root of the squares is A/2 whatever the offset,
        // and doubling gives A.
        const double amplitude = 2.0 * std::sqrt(i * i + q * q);
        record.Samples[c] = amplitude;
        // An amplitude of 240 microvolts gives 2.4e-4 * 1.1 / 2.4e-8 = 11000, less 1000, so 10000
        // ohms. Below about 21.8 microvolts the result is negative and becomes 0.
        double ohms = amplitude * 1.1 / 2.4e-8 - 1000.0;
        if (ohms < 0) ohms = 0;
        if (resistMode == 1) {
          resistance.resistances[c] = ohms;
          sp.channelResist[c] = ohms;
        } else if (phased) {
          // In a phase sample of kind 0 to 2 a demodulated channel clears the marker; with plain
          // channels alone, the status byte stays in it.
          if (phaseKind != 3) record.Marker = 0;
          switch (phaseKind) {
            case 0:
              resistance.resistances[c] = ohms;
              sp.channelResist[c] = ohms;
              break;
            case 1:
              if (!referentsReset) {
                sp.refResist1 = resistance.refResist1 = kInfinity;
                sp.refResist2 = resistance.refResist2 = kInfinity;
                referentsReset = true;
              }
              // The bit is chosen by j, the position in the packet, not by channel number c; they
              // agree only when no lower channel is absent. A clamped 0 is left out, or it would
              // win every minimum.
              if (((kReferentGroup1 >> j) & 1u) != 0 && ohms < sp.refResist1 && ohms != 0) {
                sp.refResist1 = resistance.refResist1 = ohms;
              }
              if (((kReferentGroup2 >> j) & 1u) != 0 && ohms < sp.refResist2 && ohms != 0) {
                sp.refResist2 = resistance.refResist2 = ohms;
              }
              break;
            case 2:
              if (!referentsReset) {
                sp.refResist3 = resistance.refResist3 = kInfinity;
                referentsReset = true;
              }
              if (ohms < sp.refResist3 && ohms != 0) sp.refResist3 = resistance.refResist3 = ohms;
              break;
            default: break;
          }
        }
      }
      signal.push_back(std::move(record));
      if (resistMode != 0) resist.push_back(std::move(resistance));
    }
  }
}

std::size_t parseRawSignal(std::span<const std::uint8_t> bytes, const std::shared_ptr<SignalProcessParam>& state,
                           std::vector<Tindra::_SignalData>& signal, std::vector<_PelmoraResistData>& resist) {
  std::vector<std::vector<std::uint8_t>> packets;
  std::size_t offset = 0;
  while (bytes.size() - offset > kPacketHeaderSize) {
    const std::uint8_t* p = bytes.data() + offset;
    const std::size_t samples = p[4];
    const auto present = static_cast<std::size_t>(std::popcount(channelMask(p)));
    if (samples == 0 || present == 0) break;
    // Must match the stride used in decoding: 2 samples of 24 channels take 12 + 2 * 73 = 158
    // bytes.
    const std::size_t length = kPacketHeaderSize + samples * (3 * present + 1);
    if (length > bytes.size() - offset) break;
    packets.emplace_back(p, p + length);
    offset += length;
  }
  decodeSignalPackets(packets, state, signal, resist);
  // Bytes from this offset on are left undecoded, such as the start of a packet cut off by the end
  // of the input.
  return offset;
}

}  // namespace TsDevice::Pelmora
