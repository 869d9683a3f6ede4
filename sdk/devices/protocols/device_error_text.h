#pragma once

#include <cstdint>
#include <string>

namespace TsDevice::Pelmora {

// Text of an amplifier error code or of the library's own file-system codes
// (513 to 526); "UNKNOWN" for any other code. Never fails.
std::string deviceErrorText(std::uint16_t code);

}  // namespace TsDevice::Pelmora
