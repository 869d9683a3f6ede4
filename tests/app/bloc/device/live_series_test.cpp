// The live values of a session: emotions, heart rate, the tracking buffers and their
// refill, and the fatigue lists of the productivity timer.
#include <gtest/gtest.h>

#include "app/bloc/device/live_series.h"

namespace lumaro::test {
namespace {

// Score i carries fatigue i, gravity 2i and concentration 0.1i, so a value found in a buffer tells
// which score it came from. Relaxation stays at 1.
void feed(LiveSeries& live, int count, bool before = false, bool after = false) {
  for (int i = 1; i <= count; ++i)
    live.addProductivity({.fatigue = double(i), .gravity = 2.0 * i, .concentration = 0.1 * i, .relaxation = 1}, before,
                         after);
}

TEST(LiveSeriesTest, TrackingValuesComeFromTheEmotionsBuffersAndHeartRate) {
  LiveSeries live;
  EXPECT_EQ(live.trackingValue(TypeTracking::reverseFatigue, 0), 0) << "no fatigue yet: no division";
  // Scores go in as percentages and are kept as fractions: 40 becomes 0.4, and trackingValue gives
  // 40 again below.
  const EmotionsData kept = live.addEmotions(40, 50, 60, 70, 80);
  EXPECT_DOUBLE_EQ(kept.focus, 0.4);
  EXPECT_EQ(live.addHeartRate(61.5), 62) << "half away from zero";
  live.addProductivity({.fatigue = 4, .gravity = 30, .concentration = 2, .relaxation = 1.5}, false, false);

  // The expected values all differ, so a type wired to the wrong source shows up. Reverse fatigue
  // is 1 / 4 = 0.25.
  const struct {
    TypeTracking type;
    double value;
  } cases[] = {
      {TypeTracking::cognitive, 77},
      {TypeTracking::focus, 40},
      {TypeTracking::calmness, 50},
      {TypeTracking::stress, 60},
      {TypeTracking::anger, 70},
      {TypeTracking::selfControl, 80},
      {TypeTracking::pulse, 62},
      {TypeTracking::concentration, 2},
      {TypeTracking::relaxation, 1.5},
      {TypeTracking::fatigue, 4},
      {TypeTracking::reverseFatigue, 0.25},
      {TypeTracking::alfaGravity, 20},  // clamped from 30
  };
  // The 77 is the caller's own cognitive value, which only the cognitive case hands back. The cast
  // prints the failing type's number.
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(live.trackingValue(c.type, 77), c.value) << static_cast<int>(c.type);

  live.clearEmotions();
  EXPECT_EQ(live.focusValue(), 0);
  EXPECT_EQ(live.calmnessValue(), 0);
  EXPECT_EQ(live.tensionValue(), 0);
  EXPECT_DOUBLE_EQ(live.angerValue(), 0.7) << "anger and self-control stay";
  EXPECT_DOUBLE_EQ(live.selfControlValue(), 0.8);
}

TEST(LiveSeriesTest, NewSettingsRefillTheBuffersFromTheMinutesNewestScores) {
  LiveSeries live;
  feed(live, 30);
  EXPECT_EQ(live.fatigueTrackings().length(), 30u);

  // The small buffers hold 10 of the 30 scores, the newest: numbers 21 to 30. Fatigue therefore
  // starts at 21 and gravity ends at 2 * 30 = 60.
  live.setTrackingSettings(TrackingsBufferCapacity::small, 4.5);
  EXPECT_EQ(live.acFatigueComparatorY(), 4.5);
  for (const auto* buffer : {&live.fatigueTrackings(), &live.gravityTrackings(), &live.concentrationTrackings(),
                             &live.relaxationTrackings()})
    EXPECT_EQ(buffer->capacity(), 10u);
  EXPECT_EQ(live.fatigueTrackings().items().front(), 21);
  EXPECT_EQ(live.gravityTrackings().items().back(), 60);

  live.clearTrackings();
  EXPECT_EQ(live.fatigueTrackings().length(), 0u);
  EXPECT_EQ(live.gravityTrackings().length(), 0u);
  EXPECT_EQ(live.concentrationTrackings().length(), 10u) << "concentration is kept";

  // The minute's scores go with the upload; a refill afterwards has nothing to take.
  const MinuteScores minute = live.takeMinuteScores();
  // All 30 scores are still here although the buffers were cut to 10 and two of them cleared, so
  // the minute's list is separate from them.
  EXPECT_EQ(minute.fatigue.size(), 30u);
  EXPECT_EQ(minute.relaxation.back(), 1);
  // Taking the scores also empties the list, so a second take finds nothing.
  EXPECT_TRUE(live.takeMinuteScores().fatigue.empty());
  live.setTrackingSettings(TrackingsBufferCapacity::large, 3);
  EXPECT_EQ(live.fatigueTrackings().capacity(), 200u);
  EXPECT_EQ(live.fatigueTrackings().length(), 0u);
}

// The two flags of addProductivity choose the list a score joins; with both false, as in the first
// feed, neither list grows.
TEST(LiveSeriesTest, FatigueListsCollectOnlyWhenAskedAndKeepTheNewest600) {
  LiveSeries live;
  feed(live, 3);
  EXPECT_TRUE(live.fatigueBeforeScores().empty());
  EXPECT_TRUE(live.fatigueAfterScores().empty());
  // One score more than the list holds: of 1 to 601, score 1 is dropped, leaving 2 to 601.
  feed(live, 601, true, false);
  ASSERT_EQ(live.fatigueBeforeScores().size(), kFatigueCycleScores);
  EXPECT_EQ(live.fatigueBeforeScores().front(), 2) << "the oldest went first";
  EXPECT_TRUE(live.fatigueAfterScores().empty());
  // The after list starts with this feed, so it holds just these two scores and none of the
  // earlier 604.
  feed(live, 2, false, true);
  EXPECT_EQ(live.fatigueAfterScores(), (std::vector<double>{1, 2}));
}

}  // namespace
}  // namespace lumaro::test
