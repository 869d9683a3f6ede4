/*
 * Converts Bluetooth addresses between text, six bytes and a 64-bit integer. Parsing cuts the text
 * at its colons into exactly six pieces, reads each as a hexadecimal number and checks its range;
 * a failure on the way leaves as std::invalid_argument with a common prefix. The integer
 * conversions place the first byte in bits 40 to 47.
 */
#include "devices/transport/device_address.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "devices/sensor/hex_digits.h"

namespace TsDevice::BLE {
namespace {

using Utility::detail::hexDigitValue;
using Utility::detail::isSpace;

// Reads a piece as a base-16 unsigned long of the address text's home
// platform (32 bits): leading white space, a sign and a "0x" prefix are
// accepted, reading stops at the first non-digit, a minus sign negates modulo 2^32.
std::uint32_t ReadOctet(std::string_view piece) {
  std::size_t at = 0;
  while (at < piece.size() && isSpace(piece[at])) ++at;
  bool negative = false;
  if (at < piece.size() && (piece[at] == '+' || piece[at] == '-')) {
    negative = piece[at] == '-';
    ++at;
  }
  // The prefix is skipped only when a digit follows it. A bare "0x" therefore reads as 0, stopping
  // at the x.
  if (at + 2 < piece.size() && piece[at] == '0' && (piece[at + 1] == 'x' || piece[at + 1] == 'X') &&
      hexDigitValue(piece[at + 2]) >= 0) {
    at += 2;
  }
  if (at >= piece.size() || hexDigitValue(piece[at]) < 0) {
    throw std::invalid_argument("invalid stoul argument");
  }
  std::uint32_t value = 0;
  while (at < piece.size() && hexDigitValue(piece[at]) >= 0) {
    value = value * 16 + static_cast<std::uint32_t>(hexDigitValue(piece[at]));
    ++at;
  }
  return negative ? 0u - value : value;
}

// Always returns six pieces, which ParseChecked relies on when indexing. "0A:1B" gives "0A", "1B"
// and four times "00". When a colon ends the sixth piece, the loop is over and the text after it
// is not looked at.
std::vector<std::string_view> SplitPieces(std::string_view text) {
  std::vector<std::string_view> pieces;
  std::size_t at = 0;
  bool rest = false;
  for (int i = 0; i < 6; ++i) {
    if (rest) {
      pieces.emplace_back("00");
      continue;
    }
    const std::size_t colon = text.find(':', at);
    if (colon != std::string_view::npos) {
      pieces.push_back(text.substr(at, colon - at));
      at = colon + 1;
    } else {
      // The last piece ends at index 6 at the latest when it starts before it.
      const std::size_t end = at < 6 ? std::min<std::size_t>(text.size(), 6) : text.size();
      pieces.push_back(text.substr(at, end - at));
      rest = true;
    }
  }
  return pieces;
}

DeviceAddress ParseChecked(const std::string& text) {
  DeviceAddress address;
  const auto pieces = SplitPieces(text);
  for (std::size_t i = 0; i < 6; ++i) {
    const std::string_view piece = pieces[i];
    if (piece.size() > 2) {
      throw std::invalid_argument("Wrong octet string length: " + std::string(piece));
    }
    // An empty piece, as in the middle of "0A::2C", leaves its byte at the initial 0; ReadOctet
    // would throw on it.
    if (piece.empty()) continue;
    const std::uint32_t value = ReadOctet(piece);
    // Two hexadecimal digits reach 255 at most, so it is a negated piece that fails here: "-1"
    // reads as 4294967295.
    if (value > 255) {
      throw std::invalid_argument("Wrong octet value being parsed: " + std::to_string(value));
    }
    address.bytes[i] = static_cast<std::uint8_t>(value);
  }
  return address;
}

}  // namespace

// Puts the prefix before the inner reason, so "0A1:1B" ends as "Unable to parse address string:
// Wrong octet string length: 0A1".
DeviceAddress parseDeviceAddress(const std::string& text) {
  try {
    return ParseChecked(text);
  } catch (const std::exception& e) {
    throw std::invalid_argument(std::string("Unable to parse address string: ") + e.what());
  } catch (...) {
    throw std::invalid_argument("Unable to parse address string");
  }
}

std::string deviceAddressText(const DeviceAddress& address) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  // Six bytes of two digits and five colons make 17 characters.
  text.reserve(17);
  for (std::size_t i = 0; i < address.bytes.size(); ++i) {
    if (i > 0) text.push_back(':');
    text.push_back(kDigits[address.bytes[i] >> 4]);
    text.push_back(kDigits[address.bytes[i] & 0x0F]);
  }
  return text;
}

DeviceAddress deviceAddressFromUInt64(std::uint64_t value) {
  DeviceAddress address;
  for (int i = 0; i < 6; ++i) {
    // The shift runs 40, 32, down to 0, and the cast keeps the low eight bits. For 0x0A1B2C3D4E5F
    // the first byte is 0x0A; bits above the 48th are dropped.
    address.bytes[i] = static_cast<std::uint8_t>(value >> (40 - 8 * i));
  }
  return address;
}

std::uint64_t deviceAddressToUInt64(const DeviceAddress& address) {
  std::uint64_t value = 0;
  for (const std::uint8_t byte : address.bytes) value = (value << 8) | byte;
  return value;
}

}  // namespace TsDevice::BLE
