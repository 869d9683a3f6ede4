/*
 * Builds default headphone configurations and turns counters, converter counts and resistances
 * into packet bytes; nothing is kept between calls, so the caller holds the counters and passes
 * one value per channel, which sets the packet's length.
 */
#include "devices/transport/sim/headphones_emulator.h"

#include <cmath>

namespace TsDevice::BLE::Sim {

namespace {

void putLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

}  // namespace

HeadsetConfig headphonesConfig(HeadsetKind kind) {
  HeadsetConfig config;
  config.kind = kind;
  config.address = kind == HeadsetKind::Headphones ? 0x00C0FFEE0105 : 0x00C0FFEE0106;
  config.name = kind == HeadsetKind::Headphones ? u"Headphones" : u"Headphones2";
  config.familyMarker = 'I';
  config.modelByte = kind == HeadsetKind::Headphones ? 0 : 1;
  config.modelNumber = "73.1";
  config.serial = kind == HeadsetKind::Headphones ? "HP-000105" : "HP-000106";
  config.ohms = {5'000, 10'000, 20'000, 40'000};
  // The first generation ends up with seven resistances and the second with four, matching
  // channelCount(); resistPacket() writes as many as it is given.
  if (kind == HeadsetKind::Headphones) config.ohms.insert(config.ohms.end(), {60'000, 80'000, 100'000});
  return config;
}

namespace headphones_wire {

std::size_t channelCount(HeadsetKind kind) { return kind == HeadsetKind::Headphones ? 7 : 4; }

std::size_t amplifierCommandSize(HeadsetKind kind) { return kind == HeadsetKind::Headphones ? 23 : 14; }

std::vector<std::uint8_t> signalPacket(std::uint32_t counter, std::uint8_t marker,
                                       const std::vector<std::int32_t>& counts) {
  std::vector<std::uint8_t> out;
  putLittleEndian(out, counter, 4);
  out.push_back(marker);
  // Negative counts go out as 24-bit two's complement: -2 becomes FE FF FF.
  for (const auto count : counts) putLittleEndian(out, static_cast<std::uint32_t>(count) & 0xFFFFFF, 3);
  return out;
}

std::vector<std::uint8_t> resistPacket(std::uint32_t counter, const std::vector<double>& ohms) {
  std::vector<std::uint8_t> out;
  putLittleEndian(out, counter, 4);
  // Rounded to the nearest whole ohm: 5,000.4 is sent as 88 13 00 00.
  for (const double value : ohms) putLittleEndian(out, static_cast<std::uint32_t>(std::llround(value)), 4);
  return out;
}

}  // namespace headphones_wire
}  // namespace TsDevice::BLE::Sim
