#pragma once

#include <cstdint>

#include "device_generated.h"

namespace kestrel::device {

// The library's device kind (values as listed with the device records). Declared
// here without its enumerators so that the wire mapping does not depend on the
// device records' header.
enum class DeviceType : std::int32_t;

// Core to wire device type: every listed kind keeps its number. Throws
// kestrel::Exception "Unknown device type matching" for any other value,
// Vexilla (5) included, which has no wire value.
kestrel::transport::device::DeviceType MatchKestrelDeviceToFlatbuffers(DeviceType type);

// Wire to core device type; throws like MatchKestrelDeviceToFlatbuffers for a
// value that is not listed (a peer may send any byte).
DeviceType MatchFlatbuffersDeviceToKestrel(kestrel::transport::device::DeviceType type);

}  // namespace kestrel::device
