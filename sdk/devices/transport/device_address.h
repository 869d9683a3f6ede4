#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace TsDevice::BLE {

// A 48-bit Bluetooth device address, most significant byte first.
struct DeviceAddress {
  std::array<std::uint8_t, 6> bytes{};
  bool operator==(const DeviceAddress&) const = default;
};

// Reads "0A:1B:2C:3D:4E:5F" (either case; missing pieces are 0, text after the
// sixth piece is ignored). Throws std::invalid_argument "Unable to parse address
// string: " followed by the reason ("Wrong octet string length: <piece>",
// "invalid stoul argument", "Wrong octet value being parsed: <value>").
DeviceAddress parseDeviceAddress(const std::string& text);
// Upper-case "0A:1B:2C:3D:4E:5F".
std::string deviceAddressText(const DeviceAddress& address);
// The low 48 bits of `value`.
DeviceAddress deviceAddressFromUInt64(std::uint64_t value);
std::uint64_t deviceAddressToUInt64(const DeviceAddress& address);

}  // namespace TsDevice::BLE

template <>
struct std::hash<TsDevice::BLE::DeviceAddress> {
  std::size_t operator()(const TsDevice::BLE::DeviceAddress& address) const noexcept {
    return std::hash<std::uint64_t>{}(TsDevice::BLE::deviceAddressToUInt64(address));
  }
};
