/*
 * Checks the name and vendor lookups for device types, the description text of a device, and the
 * order in which a state snapshot takes its constructor arguments.
 */
#include "Include/Core/device_records.h"

#include <gtest/gtest.h>

namespace {

using kestrel::device::DeviceInfo;
using kestrel::device::DeviceStateData;
using kestrel::device::DeviceType;

TEST(DeviceRecordsTest, DeviceTypesHaveTheirNamesAndVendors) {
  struct Case {
    int value;
    const char* name;
    const char* vendor;
  };
  const Case cases[] = {
      {0, "Headband", "Tessaro"},
      {1, "Buds", "Tessaro"},
      {2, "Headphones", "Tessaro"},
      {3, "Kelvra", ""},
      {4, "Any", "Tessaro"},
      {5, "Vexilla", ""},
      {6, "", ""},
      {100, "SinWave", "SineWave"},
      {101, "Noise", "Noise"},
      {102, "LSL", ""},
      {103, "File", "File"},
      {-1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The cast lets the table hold numbers such as 6 and -1, for which both lookups must answer
    // with an empty string.
    const auto type = static_cast<DeviceType>(c.value);
    EXPECT_EQ(kestrel::device::GetDeviceTypeName(type), c.name);
    EXPECT_EQ(kestrel::device::GetDeviceVendorName(type), c.vendor);
  }
}

TEST(DeviceRecordsTest, DescriptionNamesTheDeviceAndItsId) {
  EXPECT_EQ((DeviceInfo{"1000003", "noise device", DeviceType::Noise}.GetDescription()), "noise device (1000003)");
  EXPECT_EQ((DeviceInfo{"", "noise device", DeviceType::Noise}.GetDescription()), "noise device (missind id)");
}

TEST(DeviceRecordsTest, StateSnapshotTakesItsNineValuesInOrder) {
  // Neighbouring arguments of one type get different values (0 and 4, "0000" and "sine"), so
  // swapping two of them would fail a check below.
  const DeviceStateData state("1000005", true, "0000", "sine", 0, 4, {"O1", "O2"},
                              std::vector<float>{200000.0f, 200000.0f}, 100);
  EXPECT_EQ(state.id, "1000005");
  EXPECT_TRUE(state.connected);
  EXPECT_EQ(state.serialNumber, "0000");
  EXPECT_EQ(state.firmwareVersion, "sine");
  EXPECT_EQ(state.sourceValue, 0);
  EXPECT_EQ(state.sourceMode, 4);
  EXPECT_EQ(state.channelNames, (std::vector<std::string>{"O1", "O2"}));
  // Stops the test here if the optional is empty, because the next line dereferences it.
  ASSERT_TRUE(state.resistances.has_value());
  EXPECT_EQ(state.resistances->size(), 2u);
  EXPECT_EQ(state.batteryCharge, 100);
}

}  // namespace
