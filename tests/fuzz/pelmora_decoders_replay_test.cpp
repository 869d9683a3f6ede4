// Replays the Pelmora decoder fuzz target over seed inputs: well-formed
// records, images, replies, frames and packets, every truncation of them and
// corrupted copies. Run under AddressSanitizer by tools/asan.sh.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "devices/protocols/pelmora/pelmora_signal.h"
#include "pelmora_decoders_fuzz.h"

// Called here as a plain function, so the seeds run under gtest without a fuzzing engine.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace lumaro::fuzz {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The enumerators are all below kPelmoraDecoderCount, so the target's modulo leaves this selector
// byte as it is.
Bytes seed(PelmoraDecoder decoder, Bytes body) {
  body.insert(body.begin(), static_cast<std::uint8_t>(decoder));
  return body;
}

// A signal packet of `samples` samples over channels 0-2 and 20.
Bytes packet(std::uint32_t number, std::uint8_t samples, std::uint8_t resistMode) {
  // A 12-byte head. Only the low 16 bits of number are stored, low byte first. The mask bytes
  // 0x07, 0x00, 0x10 set bits 0 to 2 and bit 16 + 4 = 20, one for each channel.
  Bytes p{static_cast<std::uint8_t>(number),
          static_cast<std::uint8_t>(number >> 8),
          0,
          0,
          samples,
          resistMode,
          0x07,
          0x00,
          0x10,
          0,
          0,
          0};
  for (std::uint8_t s = 0; s < samples; ++s) {
    // Each sample is one lead byte and four 3-byte values, 13 bytes in all, so packet(0, 3, 1) is
    // 12 + 3 * 13 = 51 bytes long. In mode 2 the lead byte cycles through 0x08 to 0x0B.
    p.push_back(resistMode == 2 ? static_cast<std::uint8_t>(0x08 | (s % 4)) : s);
    for (int v = 0; v < 4 * 3; ++v) p.push_back(static_cast<std::uint8_t>(v * 37 + s));
  }
  return p;
}

std::vector<Bytes> wellFormedSeeds() {
  std::vector<Bytes> seeds;
  TsDevice::Pelmora::AmplifierParam param;
  param.frequency = 6;
  param.referentMode = 2;
  param.referentResist = 1;
  param.channelModes.fill(2);
  param.channelGains.fill(5);
  std::array<std::uint8_t, TsDevice::Pelmora::kAdcConfigSize> image{};
  // EXPECT rather than ASSERT, because ASSERT can only be used in functions that return void.
  EXPECT_TRUE(TsDevice::Pelmora::encodeAdcConfig(param, image).success);
  seeds.push_back(seed(PelmoraDecoder::AdcConfig, Bytes(image.begin(), image.end())));

  Bytes status(40, 0);
  status[20] = 2;
  status[21] = 2;
  status[24] = 0x44;
  seeds.push_back(seed(PelmoraDecoder::Status, status));
  seeds.push_back(
      seed(PelmoraDecoder::FileSystemStatus, Bytes{3, 0, 1, 1, 9, 9, 9, 9, 1, 2, 3, 4, 0, 0, 0, 0, 0, 0, 0, 0}));

  Bytes reply(26, 0);
  reply[4] = 3;
  reply[6] = 'A';
  // Equals the number of bytes from index 20 to the end, 26 - 20 = 6.
  reply[19] = 6;
  for (std::size_t i = 20; i < reply.size(); ++i) reply[i] = static_cast<std::uint8_t>(i);
  seeds.push_back(seed(PelmoraDecoder::CommandReply, reply));

  Bytes stream{2, 16, 4, 0, 1, 0, 0, 0, 8, 0, 0, 0, 9, 9, 9, 9};
  Bytes listing(26, 0);
  listing[0] = 1;
  listing[1] = 26;
  listing[13] = 'F';
  stream.insert(stream.end(), listing.begin(), listing.end());
  // The same 26-byte entry again, now with a zero where the name began.
  listing[13] = 0;
  stream.insert(stream.end(), listing.begin(), listing.end());
  seeds.push_back(seed(PelmoraDecoder::FileStream, stream));

  Bytes raw = packet(0, 3, 1);
  // Numbered 3 to follow on from packet 0 with its three samples.
  const Bytes second = packet(3, 2, 2);
  raw.insert(raw.end(), second.begin(), second.end());
  seeds.push_back(seed(PelmoraDecoder::RawSignal, raw));
  seeds.push_back(seed(PelmoraDecoder::SignalPacket, packet(7, 5, 2)));
  seeds.push_back(seed(PelmoraDecoder::SignalPacket, packet(9, 40, 0)));
  return seeds;
}

// The target returns 0 on every path, so a broken rule shows up as an abort in check, which ends
// the whole test run.
TEST(PelmoraDecodersReplayTest, WellFormedSeedsDecode) {
  for (const auto& input : wellFormedSeeds()) EXPECT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
}

// Each cut is handed over in a buffer of exactly its length, so a read past
// the end is caught by AddressSanitizer.
TEST(PelmoraDecodersReplayTest, EveryTruncationStaysInsideItsBytes) {
  for (const auto& input : wellFormedSeeds()) {
    // Starts at 1 because an empty input returns before a decoder is chosen; the full length is
    // already covered by the test above.
    for (std::size_t length = 1; length < input.size(); ++length) {
      const Bytes cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
      EXPECT_EQ(LLVMFuzzerTestOneInput(cut.data(), cut.size()), 0);
    }
  }
}

TEST(PelmoraDecodersReplayTest, CorruptionsStayInsideTheirBytes) {
  for (const auto& input : wellFormedSeeds()) {
    // Byte 0 is left alone so that the changed bytes still reach the decoder they were built for.
    for (std::size_t at = 1; at < input.size(); ++at) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
        // A fresh copy each time, so an input differs from its seed in one byte at most and keeps
        // its length.
        Bytes changed = input;
        changed[at] = value;
        EXPECT_EQ(LLVMFuzzerTestOneInput(changed.data(), changed.size()), 0);
      }
    }
  }
}

}  // namespace
}  // namespace lumaro::fuzz
