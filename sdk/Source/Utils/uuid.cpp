/*
 * Makes random version 4 UUIDs from the kernel's random source and formats them as lowercase hex
 * in 8-4-4-4-12 groups.
 */
#include "Include/Utils/uuid.h"

#include <sys/random.h>

#include <cerrno>
#include <system_error>

#include <fmt/format.h>

namespace kestrel::utils {

GuidBytes NewGuidBytes() {
  GuidBytes b{};
  std::size_t filled = 0;
  while (filled < b.size()) {
    // getrandom may fill only part of the request or be interrupted, so the loop goes on from the
    // first unfilled byte.
    const ssize_t n = ::getrandom(b.data() + filled, b.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      throw std::system_error(errno, std::generic_category(), "getrandom");
    }
    filled += static_cast<std::size_t>(n);
  }
  // The high bits are overwritten and the rest stay random: 0xAB becomes 0x4B here, and 0xFF
  // becomes 0xBF in byte 8.
  b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
  b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
  return b;
}

std::string GuidToString(const GuidBytes& b) {
  return fmt::format(
      "{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-"
      "{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
      b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

std::string GenerateUuidString() { return GuidToString(NewGuidBytes()); }

}  // namespace kestrel::utils
