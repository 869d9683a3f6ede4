/*
 * Gives the device layer's records their mode test and text forms. Both transports' channel
 * records share one search, and the serial line settings share two number-to-text helpers.
 */
#include "devices/transport/device_records.h"

#include <algorithm>

#include <fmt/format.h>

namespace TsDevice {
namespace {

bool ContainsMode(const std::vector<std::int32_t>& modes, std::int32_t mode) {
  return std::find(modes.begin(), modes.end(), mode) != modes.end();
}

// Decimal text of the value as the port reports it (no sign, no separators).
std::string UnsignedDecimal(std::int32_t value) { return std::to_string(static_cast<std::uint32_t>(value)); }

// Covers the numbering 0 to 2; a negative or larger value gets a text as well, not an error.
const char* Named(std::int32_t value, const char* zero, const char* one, const char* two) {
  switch (value) {
    case 0: return zero;
    case 1: return one;
    case 2: return two;
    default: return "Unknown";
  }
}

}  // namespace

bool BLE::RawChannelInfo::hasMode(const std::int32_t& mode) const { return ContainsMode(modes_, mode); }

bool SerialPortUSB::RawChannelInfo::hasMode(const std::int32_t& mode) const { return ContainsMode(modes_, mode); }

namespace SerialPortUSB {

std::string DeviceId::toString() const {
  // Ids are padded to four digits, so 0x1A becomes "001A"; the port and instance are inserted
  // unchanged.
  return fmt::format("{:04X}::{:04X}::{}::{}", vendorId_, productId_, portName_, instanceId_);
}

// Printed as unsigned: a stored -1 reads "4294967295".
std::string DeviceParamBaudRate::toString() const { return UnsignedDecimal(value_); }
std::string DeviceParamCharacterSize::toString() const { return UnsignedDecimal(value_); }
std::string DeviceParamFlowControl::toString() const { return Named(value_, "None", "Software", "Hardware"); }
std::string DeviceParamParity::toString() const { return Named(value_, "None", "Odd", "Even"); }
// The value is an index, not a count of bits: 1 means one and a half.
std::string DeviceParamStopBits::toString() const { return Named(value_, "One", "OnePointFive", "Two"); }

}  // namespace SerialPortUSB
}  // namespace TsDevice
