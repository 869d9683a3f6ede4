#pragma once

#include <string>

namespace kestrel::utils {

// A new random (version 4) UUID as 36 lower-case characters, 8-4-4-4-12.
std::string GenerateUuidString();

}  // namespace kestrel::utils
