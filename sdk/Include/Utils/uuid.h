#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kestrel::utils {

using GuidBytes = std::array<std::uint8_t, 16>;

// 16 bytes of a new random (version 4) GUID in text order, from the kernel's
// random source. Throws std::system_error when it cannot be read.
GuidBytes NewGuidBytes();

// The GUID as 36 lower-case characters, 8-4-4-4-12, no braces.
std::string GuidToString(const GuidBytes& bytes);

// GuidToString(NewGuidBytes()).
std::string GenerateUuidString();

}  // namespace kestrel::utils
