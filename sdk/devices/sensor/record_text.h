#pragma once

#include <cstddef>
#include <cstring>
#include <string>

namespace TsDevice::Sensor {

// The text of a fixed-size field of a flat record: up to its first NUL, or the
// whole field when the caller filled it to the last byte without one.
template <std::size_t N>
std::string recordText(const char (&field)[N]) {
  return std::string(field, ::strnlen(field, N));
}

}  // namespace TsDevice::Sensor
