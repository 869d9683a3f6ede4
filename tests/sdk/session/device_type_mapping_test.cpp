/*
 * Checks that the device type conversions between the core enum and the FlatBuffers enum keep the
 * number for listed types and throw for others.
 */
#include "Source/Session/device_type_mapping.h"

#include <gtest/gtest.h>

#include "Include/Utils/exception.h"

namespace kestrel::device {
namespace {

TEST(DeviceTypeMappingTest, ListedTypesKeepTheirNumberBothWays) {
  for (int value : {0, 1, 2, 3, 4, 100, 101, 102, 103}) {
    const auto core = static_cast<DeviceType>(value);
    const auto wire = MatchKestrelDeviceToFlatbuffers(core);
    EXPECT_EQ(static_cast<int>(wire), value);
    EXPECT_EQ(MatchFlatbuffersDeviceToKestrel(wire), core);
  }
}

TEST(DeviceTypeMappingTest, UnlistedTypesThrow) {
  // Picks values around the two listed ranges: 5 follows 4, while 99 and 104 enclose 100 to 103.
  for (int value : {5, 6, 99, 104, -1}) {
    try {
      MatchKestrelDeviceToFlatbuffers(static_cast<DeviceType>(value));
      // Reached only when the call above did not throw.
      ADD_FAILURE() << value << " was mapped";
    } catch (const Exception& e) {
      EXPECT_STREQ(e.what(), "Unknown device type matching");
    }
  }
  for (int value : {5, 99, 255}) {
    EXPECT_THROW(MatchFlatbuffersDeviceToKestrel(static_cast<transport::device::DeviceType>(value)), Exception)
        << value;
  }
}

}  // namespace
}  // namespace kestrel::device
