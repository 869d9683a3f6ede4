// The Ombrel device-type table and its cached lookup.

#include <gtest/gtest.h>

#include <thread>

#include "devices/protocols/ombrel/ombrel_device_info.h"

namespace {

using TsDevice::Ombrel::DeviceInfo;

TEST(OmbrelDeviceInfo, CachedRowsAreSharedAndThePhotostimulatorIsBuiltAfresh) {
  // Comparing shared pointers compares addresses, so this asks for the same object and not just
  // for equal contents.
  EXPECT_EQ(DeviceInfo::lookup(17), DeviceInfo::lookup(17));
  const auto first = DeviceInfo::lookup(66);
  const auto second = DeviceInfo::lookup(66);
  // Without this check a single null result would satisfy the inequality below, and the name
  // checks would dereference it.
  ASSERT_TRUE(first && second);
  EXPECT_NE(first, second);
  EXPECT_EQ(first->name(), "Photostimulator");
  EXPECT_EQ(second->name(), "Photostimulator");
}

TEST(OmbrelDeviceInfo, CodesWithoutARowGiveNothing) {
  // The codes sit at the ends of the byte range and right beside real rows, such as 5 and 8 around
  // 6 and 7, or 65 between 64 and 66. They are held as int so that a failure prints a number and
  // not a character.
  for (const int code : {0, 1, 3, 5, 8, 65, 255})
    EXPECT_FALSE(DeviceInfo::lookup(static_cast<std::uint8_t>(code))) << code;
}

TEST(OmbrelDeviceInfo, RowsCarryTheirGeometryAndLayout) {
  struct Case {
    std::uint8_t code;
    const char* name;
    std::size_t channels;
    int recordSize;
    int recordsPerRead;
    int maxLost;
    const char* firstName;
    const char* lastName;
  };
  // The record sizes of the 8, 16 and 24 channel rows equal three times the channel count plus
  // one: 8 gives 25, 16 gives 49 and 24 gives 73. Code 64 differs, with 4 channels and a size of
  // 9, or twice the count plus one. A change to a channel count therefore has to be matched in the
  // size.
  const Case cases[] = {
      {6, "Pelmora TB", 0, 0, 0, 0, nullptr, nullptr},       {7, "Cables TB", 0, 0, 0, 0, nullptr, nullptr},
      {16, "Brisella", 8, 25, 10, 500, "O1", "T4"},          {17, "Brisella", 16, 49, 10, 500, "O1", "O2"},
      {20, "Brisella", 24, 73, 10, 500, "O1", "D3"},         {37, "Varunex", 24, 73, 10, 500, "O2", "CZ"},
      {48, "Pelmora", 16, 49, 15, 500, "O2", "F7"},          {49, "Varunex", 24, 73, 10, 500, "O2", "CZ"},
      {50, "Pelmora24", 24, 73, 10, 500, "O2", "CZ"},        {64, "Sentrix", 4, 9, 2, 250, "T3", "O2"},
      {66, "Photostimulator", 0, 0, 0, 0, nullptr, nullptr}, {128, "Emulator", 24, 73, 10, 500, "O1", "D3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.code));
    const auto info = DeviceInfo::lookup(c.code);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->typeCode(), c.code);
    EXPECT_EQ(info->name(), c.name);
    ASSERT_EQ(info->channelCount(), c.channels);
    EXPECT_EQ(info->recordSize(), c.recordSize);
    EXPECT_EQ(info->recordsPerRead(), c.recordsPerRead);
    EXPECT_EQ(info->maxLostRecords(), c.maxLost);
    EXPECT_TRUE(info->auxNames().empty());
    EXPECT_EQ(info->electrodeNames().size(), c.channels);
    // Rows without channels have null names and an empty layout, so the loop must move on before
    // front() and back() are called.
    if (c.channels == 0) {
      EXPECT_EQ(info->scale(), 0.0);
      continue;
    }
    const auto channels = info->channels();
    EXPECT_EQ(channels.front().name, c.firstName);
    EXPECT_EQ(channels.back().name, c.lastName);
    // A channel's column equals its position in the list.
    for (std::size_t i = 0; i < channels.size(); ++i) EXPECT_EQ(channels[i].column, i);
  }
}

TEST(OmbrelDeviceInfo, LayoutEntriesAndElectrodeListings) {
  const auto pelmora = DeviceInfo::lookup(48)->channels();
  EXPECT_EQ(pelmora.front(), (TsDevice::EEGChannelInfo{"O2", 0, 0, 16}));
  EXPECT_EQ(pelmora[8], (TsDevice::EEGChannelInfo{"O1", 8, 1, 1}));
  const auto brisella = DeviceInfo::lookup(20)->channels();
  EXPECT_EQ(brisella[16], (TsDevice::EEGChannelInfo{"D1", 16, 2, 17}));
  EXPECT_EQ(brisella[21], (TsDevice::EEGChannelInfo{"FZ", 21, 0, 22}));
  EXPECT_EQ(DeviceInfo::lookup(37)->channels()[18], (TsDevice::EEGChannelInfo{"D3", 18, 2, 24}));
  EXPECT_EQ(DeviceInfo::lookup(64)->channels()[2], (TsDevice::EEGChannelInfo{"T4", 2, 1, 10}));
  // One layout, two listings.
  EXPECT_EQ(DeviceInfo::lookup(20)->electrodeNames()[16], "OZ");
  // Electrode listings do not follow channel order: the layout of type 128 starts with O1, but its
  // listing starts with O2. An index into one must not be used for the other; for type 20, index
  // 16 is D1 in the layout and OZ in the listing.
  EXPECT_EQ(DeviceInfo::lookup(128)->electrodeNames()[0], "O2");
  EXPECT_EQ(DeviceInfo::lookup(128)->electrodeNames()[16], "FZ");
}

TEST(OmbrelDeviceInfo, CapabilitiesAndScale) {
  // These are the codes that have channels; the three refused below have none.
  for (const int code : {16, 17, 20, 37, 48, 49, 50, 64, 128}) {
    EXPECT_TRUE(DeviceInfo::lookup(static_cast<std::uint8_t>(code))->hasCapability(DeviceInfo::SignalMeasure)) << code;
  }
  for (const int code : {6, 7, 66}) {
    EXPECT_FALSE(DeviceInfo::lookup(static_cast<std::uint8_t>(code))->hasCapability(DeviceInfo::SignalMeasure)) << code;
  }
  // Stimulation does not depend on measuring: 66 has this capability without any channels.
  for (const int code : {16, 17, 20, 66}) {
    EXPECT_TRUE(DeviceInfo::lookup(static_cast<std::uint8_t>(code))->hasCapability(DeviceInfo::PhotoStimul)) << code;
  }
  for (const int code : {37, 48, 64, 128}) {
    EXPECT_FALSE(DeviceInfo::lookup(static_cast<std::uint8_t>(code))->hasCapability(DeviceInfo::PhotoStimul)) << code;
  }
  // Every bit of a mask must be present.
  EXPECT_FALSE(DeviceInfo::lookup(66)->hasCapability(DeviceInfo::PhotoStimul | DeviceInfo::SignalMeasure));
  // The division starts from a floating-point value, so no step is truncated to an integer. The
  // result is about 5.8e-12 here and about 3.5e-10 for code 16.
  EXPECT_DOUBLE_EQ(DeviceInfo::lookup(64)->scale(), 2.4 / 6291264 / 65536);
  EXPECT_DOUBLE_EQ(DeviceInfo::lookup(16)->scale(), 4.5 / 50331642 / 256);
  EXPECT_EQ(DeviceInfo::lookup(50)->kind(), 3);
  EXPECT_EQ(DeviceInfo::lookup(128)->kind(), 0);
}

TEST(OmbrelDeviceInfo, ConcurrentFirstLookupsShareOneDescription) {
  // Each thread writes a pointer of its own, and both joins come before the comparison, so the
  // test itself adds no data race.
  std::shared_ptr<const DeviceInfo> a, b;
  std::thread first([&] { a = DeviceInfo::lookup(49); });
  std::thread second([&] { b = DeviceInfo::lookup(49); });
  first.join();
  second.join();
  EXPECT_EQ(a, b);
}

}  // namespace
