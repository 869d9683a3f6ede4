/*
 * Converts a UUID between its hyphenated text and sixteen bytes, and hashes it for unordered
 * containers. The constructor walks the text with one cursor that ReadByte advances, and toString
 * places hyphens at the same four byte positions, so its output parses back to an equal value.
 */
#include "devices/sensor/uuid.h"

#include <stdexcept>

#include "devices/sensor/hex_digits.h"

namespace TsDevice::Utility {
namespace {

using detail::hexDigitValue;
using detail::isSpace;

// Reads one group of at most two hexadecimal digits the way formatted input does:
// leading white space is skipped, at least one digit must follow.
bool ReadByte(const std::string& text, std::size_t& at, std::uint8_t& out) {
  while (at < text.size() && isSpace(text[at])) ++at;
  int value = 0;
  int digits = 0;
  // Stops after two digits, so "2A25" is consumed as 2A (2 * 16 + 10 = 42) and then 25; a lone
  // digit followed by another character also counts as a byte.
  while (digits < 2 && at < text.size() && hexDigitValue(text[at]) >= 0) {
    value = value * 16 + hexDigitValue(text[at]);
    ++at;
    ++digits;
  }
  out = static_cast<std::uint8_t>(value);
  return digits > 0;
}

}  // namespace

UUID::UUID(const std::string& text) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    // Groups of 4, 2, 2, 2 and 6 bytes put the hyphens before bytes 4, 6, 8 and 10.
    if (i == 4 || i == 6 || i == 8 || i == 10) {
      if (at >= text.size() || text[at] != '-') {
        throw std::invalid_argument("The UUID string is in an incorrect format");
      }
      ++at;
    }
    if (!ReadByte(text, at, bytes_[i])) {
      throw std::invalid_argument("The UUID string is in an incorrect format");
    }
  }
}

std::string UUID::toString() const {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes_.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kDigits[bytes_[i] >> 4]);
    text.push_back(kDigits[bytes_[i] & 0x0F]);
  }
  return text;
}

}  // namespace TsDevice::Utility

std::size_t std::hash<TsDevice::Utility::UUID>::operator()(const TsDevice::Utility::UUID& uuid) const noexcept {
  const auto& b = uuid.bytes();
  std::uint64_t a = 0;
  std::uint64_t c = 0;
  // Each sum is at most 255 * 255 = 65025, so x fits in 16 bits and the later FNV rounds only
  // multiply.
  for (int i = 0; i < 8; ++i) {
    a += static_cast<std::uint64_t>(b[i]) << i;
    c += static_cast<std::uint64_t>(b[8 + i]) << i;
  }
  const std::uint64_t x = a ^ c;
  std::uint64_t h = 14695981039346656037ull;
  for (int i = 0; i < 8; ++i) {
    h ^= (x >> (8 * i)) & 0xFF;
    h *= 1099511628211ull;
  }
  return static_cast<std::size_t>(h);
}
