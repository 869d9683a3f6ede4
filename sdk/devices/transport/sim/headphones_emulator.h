#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/transport/sim/headset_emulator.h"

// Emulated headphones of both generations: headsets of the emulator base
// (HeadsetKind::Headphones2 and HeadsetKind::Headphones) that advertise the
// family marker 'I' and report model number 73. Both stream one 250 Hz sample
// per EEG packet and the configured resistances as the device measures them,
// take the one-byte mode commands 01, 02, 03, 04 and 07 (signal and
// resistance) and keep the last amplifier command 08 they accept.
namespace TsDevice::BLE::Sim {

// A configuration of the given generation with its defaults: model byte 1
// (second generation) or 0 (first), and one electrode resistance per channel.
HeadsetConfig headphonesConfig(HeadsetKind kind);

// The headphones' wire formats, written from the device tables alone.
namespace headphones_wire {

// 4 channels for the second generation, 7 for the first.
std::size_t channelCount(HeadsetKind kind);
// Bytes of an accepted amplifier command 08: 14 and 23.
std::size_t amplifierCommandSize(HeadsetKind kind);
// One EEG packet: 4-byte sample counter, marker byte, then every channel's
// converter count in 3 bytes, each least significant byte first.
std::vector<std::uint8_t> signalPacket(std::uint32_t counter, std::uint8_t marker,
                                       const std::vector<std::int32_t>& counts);
// One resistance packet: 4-byte counter, then every channel's resistance in
// ohms in 4 bytes, least significant first.
std::vector<std::uint8_t> resistPacket(std::uint32_t counter, const std::vector<double>& ohms);

}  // namespace headphones_wire
}  // namespace TsDevice::BLE::Sim
