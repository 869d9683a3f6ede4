// The timeline's bars: runs of in-range minutes per preset, cut at session changes.

#include <gtest/gtest.h>

#include "app/screens/timeline/timeline_bars.h"
#include "app/support/app_utils_time_zone.h"

namespace {

using timeline::_StatsDouble;

// Checks how buildBars turns a map of timed minutes into bars. The tests fill the fixture's map
// through put, pass it with one focus preset of 50 to 100 and compare the bar edges with whole
// local minutes. The preset repeats one range in its three trackings, so a minute is judged alike
// whichever of them is read.
PresetModel focusPreset(double from, double to) {
  PresetModel preset;
  TrackingModel tracking;
  tracking.typeTracking = TypeTracking::focus;
  tracking.selectedStartValue = from;
  tracking.selectedEndValue = to;
  preset.trackings = {tracking, tracking, tracking};
  return preset;
}

class TimelineBars : public testing::Test {
 protected:
  // Keys are microseconds since the epoch. The extra 1234 puts them just past the minute, yet bars
  // are expected on whole minutes.
  std::int64_t at(int hour, int minute) const {
    return QDateTime(QDate(2026, 3, 10), QTime(hour, minute)).toMSecsSinceEpoch() * 1000 + 1234;
  }
  QDateTime local(int hour, int minute) const { return QDateTime(QDate(2026, 3, 10), QTime(hour, minute)); }
  void put(int hour, int minute, double focus, const char* session = "s1") {
    _StatsDouble m;
    m.focus = focus;
    m.sessionId = session;
    minutes[at(hour, minute)] = m;
  }
  lumaro::test::ScopedTimeZone zone{"<+02>-2"};
  std::map<std::int64_t, _StatsDouble> minutes;
  std::vector<PresetModel> presets{focusPreset(50, 100)};
};

TEST_F(TimelineBars, ARunEndsAtTheNextMinuteOrAtItsLastMinuteWithTheData) {
  for (int m = 0; m < 3; ++m) put(10, m, 60);
  put(10, 3, 10);
  auto bars = timeline::buildBars(presets, minutes);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].start, local(10, 0));
  EXPECT_EQ(bars[0].end, local(10, 3));

  // With 10:03 gone, no later minute closes the run, so its end moves back to its own last minute,
  // 10:02.
  minutes.erase(at(10, 3));
  bars = timeline::buildBars(presets, minutes);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].end, local(10, 2));
}

TEST_F(TimelineBars, OneMinuteRunsCloseOnlyWhenTheNextMinuteIsOutOfRange) {
  put(10, 0, 60);
  put(10, 1, 10);
  put(10, 5, 60);  // the last minute of the data: 1 ms long, dropped
  const auto bars = timeline::buildBars(presets, minutes);
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_EQ(bars[0].start, local(10, 0));
  EXPECT_EQ(bars[0].end, local(10, 1));
}

TEST_F(TimelineBars, ASessionChangeClosesEveryLaneAndNaNIsNeverInRange) {
  put(10, 0, 60, "s1");
  put(10, 1, 60, "s1");
  put(10, 2, 60, "s2");
  put(10, 3, 60, "s2");
  put(10, 4, std::nan(""), "s2");
  // The s1 bar ends at its own last minute, 10:01, not at 10:02 where s2 begins. The NaN at 10:04
  // closes the s2 run as an out-of-range value would.
  const auto bars = timeline::buildBars(presets, minutes);
  ASSERT_EQ(bars.size(), 2u);
  EXPECT_EQ(bars[0].end, local(10, 1));
  EXPECT_EQ(bars[1].start, local(10, 2));
  EXPECT_EQ(bars[1].end, local(10, 4));
}

}  // namespace
