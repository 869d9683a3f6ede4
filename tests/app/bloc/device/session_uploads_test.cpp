// What the session gathers for the minute upload and the fatigue watch: the minute
// handed over whole, the watch's median and values, and their reset.
#include <gtest/gtest.h>

#include <chrono>

#include "app/bloc/device/session_uploads.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// A fixed time, so the results do not depend on the clock.
const app::Instant kNow = app::Instant{} + std::chrono::duration_cast<app::Duration>(1000h);

// One productivity sample feeds two places: its fatigue goes into the minute and, with its
// concentration, into the watch. Taking the minute empties the first and leaves the second alone.
TEST(SessionUploadsTest, TheMinuteIsHandedOverWholeAndTheNextStartsEmpty) {
  SessionUploads uploads;
  uploads.addEmotions({.focus = 0.5});
  uploads.addProductivityState(0.6);
  uploads.addProductivity(4, 1.2);
  uploads.addHeartRate(71.6);
  // The three values are alpha, beta and theta in that order, as the lists below show.
  uploads.addFeedback({1, 2, 3});
  MinuteScores scores;
  scores.fatigue = {7};
  scores.relaxation = {8};

  // The fatigue and relaxation scores come from the argument, not from anything gathered before.
  const MinuteUpload minute = uploads.takeMinute(scores);
  ASSERT_EQ(minute.emotions.size(), 1u);
  EXPECT_EQ(minute.emotions[0].focus, 0.5);
  EXPECT_EQ(minute.lists.productivityStates, (std::vector<double>{0.6}));
  EXPECT_EQ(minute.lists.acFatigueScores, (std::vector<double>{4}));
  EXPECT_EQ(minute.lists.heartRates, (std::vector<double>{71.6}));
  EXPECT_EQ(minute.lists.alphaValues, (std::vector<double>{1}));
  EXPECT_EQ(minute.lists.thetaValues, (std::vector<double>{3}));
  EXPECT_EQ(minute.lists.fatigueScores, (std::vector<double>{7}));
  EXPECT_EQ(minute.lists.relaxationScores, (std::vector<double>{8}));

  EXPECT_TRUE(uploads.emotions().empty());
  EXPECT_TRUE(uploads.heartRates().empty());
  EXPECT_TRUE(uploads.acFatigueScores().empty());
  EXPECT_TRUE(uploads.productivityStates().empty());
  const MinuteUpload next = uploads.takeMinute({});
  // The beta value 2 from the first minute would show up here if the feedback lists were not
  // emptied.
  EXPECT_TRUE(next.lists.betaValues.empty());

  // The watch's samples are not the minute's: the next second still finds them.
  std::optional<app::Instant> start = kNow, rest;
  uploads.watchStep(start, rest, 3, kNow);
  EXPECT_EQ(uploads.acFatigueValue(), 4);
  EXPECT_EQ(uploads.concentrationMedian(), 1.2);
}

// A median of 0 could mean "measured as 0" or "not measured yet", so the flag is checked beside
// the value throughout.
TEST(SessionUploadsTest, AMedianCountsFromTheFirstSecondWithBothKindsOfSamples) {
  SessionUploads uploads;
  std::optional<app::Instant> start = kNow - 20min, rest;
  uploads.startWatch();
  uploads.watchStep(start, rest, 3, kNow);
  EXPECT_FALSE(uploads.isMedianMeasured());
  EXPECT_EQ(uploads.concentrationMedian(), 0);

  // The order matters: the median of 0.7, 0.9 and 0.8 is 0.8, while fatigue takes the last sample,
  // 4, and not the highest, 5.
  uploads.addProductivity(4, 0.7);
  uploads.addProductivity(5, 0.9);
  uploads.addProductivity(4, 0.8);
  const fatigue_watch::Step step = uploads.watchStep(start, rest, 3, kNow);
  EXPECT_TRUE(uploads.isMedianMeasured());
  EXPECT_EQ(uploads.acFatigueValue(), 4) << "the last sample of the second";
  EXPECT_EQ(uploads.concentrationMedian(), 0.8);
  ASSERT_TRUE(rest) << "fatigue over 3 with a median under 1: a rest of a fifth of the 20 minutes";
  EXPECT_EQ(*rest - kNow, std::chrono::duration_cast<app::Duration>(4min));
  EXPECT_EQ(step.state, AcFatigueState::resting);

  uploads.watchStep(start, rest, 3, kNow + 1s);
  EXPECT_TRUE(uploads.isMedianMeasured()) << "a second without samples keeps the median";
  EXPECT_EQ(uploads.concentrationMedian(), 0.8);

  uploads.resetWatch();
  EXPECT_FALSE(uploads.isMedianMeasured());
  EXPECT_EQ(uploads.acFatigueValue(), 0);
  EXPECT_EQ(uploads.concentrationMedian(), 0);
  // Adds a sample that no step has consumed yet. If the reset left it waiting, the next step would
  // report a fatigue of 9.
  uploads.addProductivity(9, 2);
  uploads.resetWatch();
  uploads.watchStep(start, rest, 3, kNow + 2s);
  EXPECT_EQ(uploads.acFatigueValue(), 0) << "the samples went with the reset";
}

}  // namespace
}  // namespace lumaro::test
