// What a connected device reported: contacts from resistances, the headband's channel
// order, the battery level's averaging and the one low-battery notice.
#include <gtest/gtest.h>

#include <limits>

#include "app/bloc/device/device_reports.h"

namespace lumaro::test {
namespace {

// Channels are named c0, c1 and so on in the order given, so a reordering shows in the names while
// each value stays with its name.
std::vector<Resistance> channels(std::initializer_list<double> ohms) {
  std::vector<Resistance> list;
  int i = 0;
  for (double value : ohms) list.push_back({QStringLiteral("c%1").arg(i++), value});
  return list;
}

TEST(DeviceReportsTest, ContactsNeedAResistanceAboveZeroAndUnderOneMegaohm) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  DeviceReports reports;
  // The limits themselves are out: 0 and 1,000,000 give no contact, 1 and 999,999 do. NaN gives
  // none either, as each comparison with it is false. The flag false keeps the channels in order.
  reports.addResistances(channels({0, 1, 999'999, 1'000'000, nan, -5}), false);
  EXPECT_EQ(reports.electrodeContacts(), (std::vector<bool>{false, true, true, false, false, false}));
  ASSERT_EQ(reports.resistances().size(), 6u);
  EXPECT_EQ(reports.resistances()[0].channelName, "c0");
}

TEST(DeviceReportsTest, TheHeadbandsFirstFourChannelsAreShownInPairsSwapped) {
  DeviceReports reports;
  // With the flag set, places 0 and 1 change and so do 2 and 3, while the fifth stays. The
  // contacts follow the shown order: c1 with its 2,000,000 ohms comes first, so the first contact
  // is false.
  reports.addResistances(channels({10, 2'000'000, 30, 40, 50}), true);
  std::vector<QString> names;
  for (const auto& r : reports.resistances()) names.push_back(r.channelName);
  EXPECT_EQ(names, (std::vector<QString>{"c1", "c0", "c3", "c2", "c4"}));
  EXPECT_EQ(reports.electrodeContacts(), (std::vector<bool>{false, true, true, true, true}));

  reports.addResistances(channels({10, 20, 30}), true);
  EXPECT_EQ(reports.resistances()[0].channelName, "c0") << "fewer than four channels stay in order";
}

TEST(DeviceReportsTest, TheFirstBatterySampleIsTakenThenTheMeanOf31RoundedDown) {
  DeviceReports reports;
  // The first sample sets the level at once and is not counted for the mean: if it were, the
  // thirtieth sample of the loop below would already complete the 31.
  EXPECT_TRUE(reports.addBatterySample(80));
  EXPECT_EQ(reports.batteryLevel(), 80);
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(reports.addBatterySample(i < 15 ? 70 : 71)) << i;
  EXPECT_TRUE(reports.addBatterySample(71));
  EXPECT_EQ(reports.batteryLevel(), 70) << "(15 * 70 + 16 * 71) / 31 = 70.5, rounded down";

  // A mode switch drops the samples gathered: 31 new ones are needed.
  for (int i = 0; i < 20; ++i) reports.addBatterySample(10);
  // With the twenty samples of 10 still gathered, the eleventh 60 would complete 31 and set a
  // level of 27, so the loop below would fail there.
  reports.clearBatterySamples();
  for (int i = 0; i < 30; ++i) EXPECT_FALSE(reports.addBatterySample(60));
  EXPECT_TRUE(reports.addBatterySample(60));
  EXPECT_EQ(reports.batteryLevel(), 60);
}

TEST(DeviceReportsTest, TheLowBatteryNoticeIsDueOnceAndSurvivesADisconnect) {
  DeviceReports reports;
  reports.addBatterySample(10);
  EXPECT_FALSE(reports.takeLowBatteryNotice()) << "10 % is not low";
  // Clearing also makes the next sample a first one again, so the 9 becomes the level at once
  // instead of waiting for 31 samples.
  reports.clear();
  reports.addBatterySample(9);
  EXPECT_TRUE(reports.takeLowBatteryNotice());
  EXPECT_FALSE(reports.takeLowBatteryNotice());
  reports.setConnectionState(1);
  // This clear comes after the notice was taken. The level falls to 0, but the taken notice is
  // remembered, so the 5 that follows raises no second one.
  reports.clear();
  EXPECT_EQ(reports.batteryLevel(), 0);
  EXPECT_EQ(reports.connectionState(), 1) << "the last report stays";
  reports.addBatterySample(5);
  EXPECT_FALSE(reports.takeLowBatteryNotice());
}

}  // namespace
}  // namespace lumaro::test
