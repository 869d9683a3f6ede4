#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace TsDevice::Utility {

// A 16-byte GATT identifier, kept in the byte order of its text form
// (00002A25-0000-1000-8000-00805F9B34FB is the bytes 00 00 2A 25 00 00 10 00 ...).
class UUID {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  // Reads sixteen two-digit hexadecimal bytes (either case) in the pattern
  // 8-4-4-4-12; text after the sixteenth byte is ignored. Throws
  // std::invalid_argument "The UUID string is in an incorrect format" when fewer
  // than sixteen bytes can be read.
  explicit UUID(const std::string& text);
  constexpr explicit UUID(const Bytes& bytes) : bytes_(bytes) {}

  bool operator==(const UUID& other) const = default;

  // The 36-character upper-case text form; never fails.
  std::string toString() const;
  constexpr const Bytes& bytes() const { return bytes_; }

 private:
  Bytes bytes_{};
};

}  // namespace TsDevice::Utility

template <>
struct std::hash<TsDevice::Utility::UUID> {
  // The two halves, each byte weighted by its power of two, XORed and put
  // through 64-bit FNV-1a.
  std::size_t operator()(const TsDevice::Utility::UUID& uuid) const noexcept;
};
