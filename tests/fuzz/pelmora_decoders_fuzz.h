#pragma once

// The input format of the Pelmora decoder fuzz target, shared with its replay test.
//
//   byte 0   which decoder (modulo kDecoderCount)
//   then     the bytes handed to it, as the amplifier would notify or answer them

#include <cstdint>

namespace lumaro::fuzz {

enum class PelmoraDecoder : std::uint8_t {
  AdcConfig = 0,
  Status = 1,
  FileSystemStatus = 2,
  CommandReply = 3,
  FileStream = 4,
  RawSignal = 5,
  SignalPacket = 6,
};
inline constexpr int kPelmoraDecoderCount = 7;

}  // namespace lumaro::fuzz
