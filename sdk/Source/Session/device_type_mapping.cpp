/*
 * Converts device kinds between the library's enum and the wire enum by number. Both directions
 * check the value against one shared list before casting, so a number outside it throws instead of
 * becoming an unnamed enum value.
 */
#include "Source/Session/device_type_mapping.h"

#include <array>

#include "Include/Utils/exception.h"

namespace kestrel::device {
namespace {

// The kinds that exist on both sides, with the same number on each.
constexpr std::array<std::int32_t, 9> kSharedValues{0, 1, 2, 3, 4, 100, 101, 102, 103};

// Membership is tested, not a range: 4 and 100 pass, while 5 and 99 lie between listed values and
// fail.
bool IsShared(std::int32_t value) {
  for (std::int32_t shared : kSharedValues) {
    if (shared == value) {
      return true;
    }
  }
  return false;
}

}  // namespace

kestrel::transport::device::DeviceType MatchKestrelDeviceToFlatbuffers(DeviceType type) {
  const auto value = static_cast<std::int32_t>(type);
  if (!IsShared(value)) {
    throw Exception("Unknown device type matching");
  }
  return static_cast<kestrel::transport::device::DeviceType>(value);
}

DeviceType MatchFlatbuffersDeviceToKestrel(kestrel::transport::device::DeviceType type) {
  const auto value = static_cast<std::int32_t>(type);
  if (!IsShared(value)) {
    throw Exception("Unknown device type matching");
  }
  return static_cast<DeviceType>(value);
}

}  // namespace kestrel::device
