// The pure parts of the minute uploads and the fatigue watch, as tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>

#include "app/bloc/device/fatigue_watch.h"
#include "app/bloc/device/minute_uploads.h"

// The tables name only the values a case sets.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// A name comes back when one index of the pair is zero and the other is in range: 1 to 5 for
// relax, 1 to 2 for stress. The pair 3/1 has both set and gets no name, just as 0/0 does, and 6, 3
// and -1 fall outside the ranges.
TEST(MinuteUploadsTest, StateNamesOfTheIndexPairs) {
  struct Case {
    int relax, stress;
    // An empty optional is the expected answer for a pair without a name, which is different from
    // an empty string.
    std::optional<QString> name;
  };
  const Case cases[] = {{1, 0, "Involvement"},   {2, 0, "Relaxation"},     {3, 0, "SlightFatigue"},
                        {4, 0, "SevereFatigue"}, {5, 0, "ChronicFatigue"}, {0, 1, "Anxiety"},
                        {0, 2, "Stress"},        {3, 1, std::nullopt},     {0, 0, std::nullopt},
                        {6, 0, std::nullopt},    {0, 3, std::nullopt},     {-1, 0, std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(minute_uploads::stateName(c.relax, c.stress), c.name) << c.relax << "/" << c.stress;
}

// Each entry is the mean of one field over the samples, times 100, rounded to a whole number.
// Focus is (0.5 + 0.7) / 2 = 0.6, so 60. The map keys differ from the field names: calmness is
// reported as Chill and tension as Stress.
TEST(MinuteUploadsTest, EmotionMeansArePercentRoundedHalfAwayFromZero) {
  // A minute without samples gives no map at all, so a caller can tell "nothing measured" from a
  // measured zero such as Stress below.
  EXPECT_FALSE(minute_uploads::emotionStates({}).has_value());
  const std::vector<EmotionsData> minute = {
      {.focus = 0.5, .calmness = 0.1, .tension = 0.0, .anger = 0.004, .selfControl = 0.2},
      {.focus = 0.7, .calmness = 0.2, .tension = 0.0, .anger = 0.006, .selfControl = 0.25}};
  const auto states = minute_uploads::emotionStates(minute);
  ASSERT_TRUE(states.has_value());
  const std::map<QString, std::int64_t> expected = {
      {"Focus", 60}, {"Chill", 15}, {"Stress", 0}, {"Anger", 1}, {"SelfControl", 23}};
  EXPECT_EQ(*states, expected);  // 22.5 rounds up to 23, 0.5 (anger) up to 1
}

// The mean of an empty list has to come out as 0, because dividing the sum by a count of zero
// would give NaN. The time, the micro time and the uuid pass through unchanged.
TEST(MinuteUploadsTest, AnEmptyMinuteScoresZeroEverywhere) {
  const auto score = minute_uploads::nfbScore({}, "2026-12-17T10:00:00", 42, "u");
  EXPECT_EQ(score.score, 0);
  for (double mean : {score.alpha1, score.alpha2, score.beta, score.theta, score.accumulatedFatigue, score.fatigueScore,
                      score.gravityScore, score.concentrationScore, score.relaxationScore})
    EXPECT_EQ(mean, 0);
  // The heart rate is an optional, and an empty one would not equal 0.0, so this also demands that
  // a value is present.
  EXPECT_EQ(score.heartRate, 0.0);
  EXPECT_EQ(score.detectedAt, QStringLiteral("2026-12-17T10:00:00"));
  EXPECT_EQ(score.microTime, 42);
  EXPECT_EQ(score.externalUuid, QStringLiteral("u"));
}

// The lists have different lengths and different means, so a mean taken from the wrong list shows
// up as a wrong number.
TEST(MinuteUploadsTest, TheScoreSampleHoldsTheMinutesMeans) {
  minute_uploads::MinuteLists minute;
  minute.productivityStates = {0.6, 0.655};
  minute.acFatigueScores = {4, 5};
  minute.heartRates = {70, 80};
  minute.alphaValues = {1, 2};
  minute.betaValues = {3};
  minute.thetaValues = {0.5, 1.5};
  minute.fatigueScores = {0.2};
  minute.gravityScores = {0.4, 0.6};
  minute.concentrationScores = {1, 2, 3};
  minute.relaxationScores = {0.9};
  const auto score = minute_uploads::nfbScore(minute, "t", 1, "u");
  // The productivity mean is (0.6 + 0.655) / 2 = 0.6275, which becomes 62.75 as a percentage and
  // is then rounded to a whole score.
  EXPECT_EQ(score.score, 63);  // 62.75
  EXPECT_DOUBLE_EQ(score.accumulatedFatigue, 4.5);
  EXPECT_DOUBLE_EQ(*score.heartRate, 75);
  EXPECT_DOUBLE_EQ(score.alpha1, 1.5);
  // The alpha mean of 1.5 goes into alpha1 alone. The second alpha field stays 0 even when alpha
  // samples exist.
  EXPECT_EQ(score.alpha2, 0);
  EXPECT_DOUBLE_EQ(score.beta, 3);
  EXPECT_DOUBLE_EQ(score.theta, 1);
  EXPECT_DOUBLE_EQ(score.fatigueScore, 0.2);
  EXPECT_DOUBLE_EQ(score.gravityScore, 0.5);
  EXPECT_DOUBLE_EQ(score.concentrationScore, 2);
  EXPECT_DOUBLE_EQ(score.relaxationScore, 0.9);
}

// A slot is kept when it has a start, an end and a fatigue of at least 0.5. The limit itself
// passes, while 0.4 and a missing fatigue do not. Kept slots come out in the order received, with
// their times rewritten to milliseconds.
TEST(MinuteUploadsTest, SlotsBelowHalfOrWithoutBothEndsAreDropped) {
  auto slot = [](std::optional<QString> start, std::optional<QString> end, std::optional<double> fatigue,
                 std::int64_t count) {
    api::AcFatigueSlotData s;
    s.startTime = std::move(start);
    s.endTime = std::move(end);
    s.fatigue = fatigue;
    s.groupDate = QStringLiteral("2026-12-17");
    s.slotCount = count;
    return s;
  };
  const std::vector<api::AcFatigueSlotData> received = {
      slot("2026-12-17T08:00:00Z", "2026-12-17T08:20:00Z", 0.5, 3),  // kept, count 1
      slot("2026-12-17T09:00:00Z", "2026-12-17T09:20:00Z", 0.4, 1),
      slot("2026-12-17T10:00:00Z", std::nullopt, 0.9, 1),
      slot(std::nullopt, "2026-12-17T10:20:00Z", 0.9, 1),
      slot("2026-12-17T11:00:00Z", "2026-12-17T11:20:00Z", std::nullopt, 1),
      slot("2026-12-17T12:00:00+02:00", "2026-12-17T12:20:00.250", 2.5, 1),
  };
  const auto kept = minute_uploads::keptSlots(received);
  // Stops the test here if the number is wrong, since the lines below index both elements.
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].startTime, QStringLiteral("2026-12-17T08:00:00.000Z"));
  EXPECT_EQ(kept[0].endTime, QStringLiteral("2026-12-17T08:20:00.000Z"));
  // The slot came in with a count of 3. A kept slot is counted as 1 whatever it held before.
  EXPECT_EQ(kept[0].slotCount, 1);
  EXPECT_EQ(kept[0].fatigue, 0.5);
  EXPECT_EQ(kept[0].groupDate, QStringLiteral("2026-12-17"));
  // A time with an offset is converted to UTC: 12:00 at +02:00 becomes 10:00Z.
  EXPECT_EQ(kept[1].startTime, QStringLiteral("2026-12-17T10:00:00.000Z"));
  EXPECT_EQ(kept[1].endTime, QStringLiteral("2026-12-17T12:20:00.250"));  // local stays local
  // A time that cannot be parsed throws instead of dropping the slot. The fatigue of 1 and the two
  // present ends make sure the slot is not filtered out for another reason.
  EXPECT_THROW(minute_uploads::keptSlots({slot("yesterday", "today", 1, 1)}), std::invalid_argument);
}

// ---- The fatigue watch -------------------------------------------------------------------

const app::Instant kStart{std::chrono::sys_days{std::chrono::December / 17 / 2026} + 9h};

// One row holds the watch's values before the step, the samples of both kinds, the time of the
// step, and what has to be found afterwards.
struct WatchCase {
  const char* name;
  fatigue_watch::Values before;
  std::vector<double> acFatigue;
  std::vector<double> concentration;
  app::Instant now;
  // After the step.
  double acFatigueValue;
  double concentrationMedian;
  std::optional<app::Instant> restUntil;
  bool restEnded;
  AcFatigueState state;
};

// Each row runs one step with a Y of 3.0 and concentration bounds of 1.0 and 1.5. Fatigue is taken
// from the samples and concentration as their median. A rest is recommended when fatigue is over Y
// while the median is under the lower bound.
TEST(FatigueWatchTest, StepsAsTheTableSays) {
  // Twenty minutes of work make the recommended rest easy to check: a fifth of it is 4 minutes.
  const app::Instant in20 = kStart + 20min;
  // Without a running rest the state follows fatigue: up to Y littleTired, above it up to 6 tired,
  // beyond that veryTired. A running rest ends in three ways: its time passes, the median reaches
  // 1.5, or fatigue falls back to Y. The first way alone sets restEnded. For an even count such as
  // 0.6, 0.7, 0.9, 2.0 the median is (0.7 + 0.9) / 2 = 0.8.
  const WatchCase cases[] = {
      {"fatigue 4 over Y 3 with median 0.8 recommends a fifth of 20 min",
       {.acFatigueStart = kStart},
       {2, 4},
       {0.7, 0.8, 0.9},
       in20,
       4,
       0.8,
       in20 + 4min,
       false,
       AcFatigueState::resting},
      {"an even count takes the mean of the middle two",
       {.acFatigueStart = kStart},
       {2},
       {0.6, 0.7, 0.9, 2.0},
       in20,
       2,
       0.8,
       std::nullopt,
       false,
       AcFatigueState::littleTired},
      {"12 is taken as 10 and very tired",
       {.concentrationMedian = 1.2},
       {12},
       {1.2},
       in20,
       10,
       1.2,
       std::nullopt,
       false,
       AcFatigueState::veryTired},
      {"over Y up to 6 with good concentration is tired",
       {},
       {5},
       {1.2},
       in20,
       5,
       1.2,
       std::nullopt,
       false,
       AcFatigueState::tired},
      {"a median of 1.5 withdraws the rest",
       {.acFatigueStart = kStart, .restUntil = in20 + 4min},
       {5},
       {1.5},
       in20 + 1min,
       5,
       1.5,
       std::nullopt,
       false,
       AcFatigueState::tired},
      {"a rest goes on while concentration stays between the bounds",
       {.acFatigueStart = kStart, .restUntil = in20 + 4min},
       {5},
       {1.2},
       in20 + 1min,
       5,
       1.2,
       in20 + 4min,
       false,
       AcFatigueState::resting},
      {"a rest whose time is up ends",
       {.acFatigueStart = kStart, .restUntil = in20 + 4min},
       {5},
       {1.2},
       in20 + 4min + 1s,
       5,
       1.2,
       std::nullopt,
       true,
       AcFatigueState::tired},
      {"fatigue back at Y drops the rest",
       {.acFatigueStart = kStart, .restUntil = in20 + 4min},
       {3},
       {0.5},
       in20 + 1min,
       3,
       0.5,
       std::nullopt,
       false,
       AcFatigueState::littleTired},
      {"without a start the rest is zero seconds", {}, {4}, {0.8}, in20, 4, 0.8, in20, false, AcFatigueState::resting},
      {"one list empty keeps the values",
       {.acFatigueValue = 7, .concentrationMedian = 1.2},
       {},
       {0.1},
       in20,
       7,
       1.2,
       std::nullopt,
       false,
       AcFatigueState::veryTired},
  };
  for (const auto& c : cases) {
    // The step changes the values and both lists in place, so each row works on copies of the
    // constant table.
    fatigue_watch::Values values = c.before;
    auto fatigue = c.acFatigue;
    auto concentration = c.concentration;
    const auto step = fatigue_watch::step(values, fatigue, concentration, 3.0, {1.0, 1.5}, c.now);
    EXPECT_DOUBLE_EQ(values.acFatigueValue, c.acFatigueValue) << c.name;
    EXPECT_DOUBLE_EQ(values.concentrationMedian, c.concentrationMedian) << c.name;
    EXPECT_EQ(values.restUntil, c.restUntil) << c.name;
    EXPECT_EQ(step.restEnded, c.restEnded) << c.name;
    EXPECT_EQ(step.state, c.state) << c.name << ": " << enumText(step.state).toStdString();
    // Both lists are emptied even when one had no samples. In the last row the lone 0.1 is thrown
    // away, not saved for the next step.
    EXPECT_TRUE(fatigue.empty() && concentration.empty()) << c.name;
    // A rest that ran its course starts a new stretch of work, so the next rest is measured from
    // this moment.
    if (c.restEnded) {
      EXPECT_EQ(values.acFatigueStart, c.now) << c.name;
    }
  }
}

// Comparisons with NaN are false, so the result depends on which way round the step writes its
// conditions. This pins the outcome for a NaN in either list.
TEST(FatigueWatchTest, NotANumberCountsAsVeryTiredAndWithdrawsARest) {
  fatigue_watch::Values values{.acFatigueStart = kStart, .restUntil = kStart + 30min};
  std::vector<double> fatigue = {5}, concentration = {NAN};
  auto step = fatigue_watch::step(values, fatigue, concentration, 3.0, {1.0, 1.5}, kStart + 21min);
  // The rest had nine minutes left, so it was the NaN median that withdrew it, as a median of 1.5
  // or more would.
  EXPECT_FALSE(values.restUntil.has_value());
  EXPECT_EQ(step.state, AcFatigueState::tired);
  // The first step emptied both lists, so they are filled again. This time the fatigue is the NaN,
  // and it has to land in the highest band, not the lowest.
  fatigue = {NAN};
  concentration = {1.0};
  step = fatigue_watch::step(values, fatigue, concentration, 3.0, {1.0, 1.5}, kStart + 22min);
  EXPECT_EQ(step.state, AcFatigueState::veryTired);
}

}  // namespace
}  // namespace lumaro::test
