// The course screens' pure rules: the step table, the break check, the start label, the
// run's prompts, deviation and request, and the results' grade, columns and squares.

#include <gtest/gtest.h>

#include "app/screens/training/course/course_steps.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::CourseStatus;
using State = StressCourseState;

// Each test builds a small course relative to a fixed `now`, hands it to the rules and compares
// plain results, so the outcome does not depend on the day the test runs. Timers are written as
// offsets from `now`: a negative offset has passed, a positive one is still to come. A rule that
// needs the time takes it as an argument, which lets one test build the same course at two
// moments. Texts are compared in English, the language the fixture sets.
class CourseStepsTest : public testing::Test {
 protected:
  QDateTime now = QDateTime(QDate(2025, 3, 14), QTime(12, 0));
  QString at(std::chrono::seconds fromNow) const { return api::isoDateTime(now.addSecs(fromNow.count())); }
  // The uuid is made from the focus value, so trainings with equal focus share one: each untouched
  // training with focus 0 is "t0". Tell steps apart by index, not by uuid.
  BciTraining training(bool finished, bool successful, std::int64_t focus, std::optional<std::chrono::seconds> timer,
                       double relax = 0, double baseline = 0) const {
    BciTraining made{.uuid = QStringLiteral("t%1").arg(focus),
                     .duration = 9,
                     .delay = 24,
                     .isFinished = finished,
                     .isSuccessful = successful,
                     .trainingRelaxationAvg = relax,
                     .sessionBaselineAvg = baseline,
                     .focusState = focus};
    // Without an offset the timer stays unset, which the rules treat differently from a timer that
    // has passed.
    if (timer) made.timer = at(*timer);
    return made;
  }
  // The total count follows the list's length. A test that needs a course listing fewer trainings
  // than it counts overwrites the total afterwards.
  BciCourse course(std::vector<BciTraining> trainings, std::optional<CourseStatus> status) const {
    const auto count = std::int64_t(trainings.size());
    return {.name = "Calm",
            .uuid = "c1",
            .trainingsTotalCount = count,
            .status = status,
            .trainings = std::move(trainings)};
  }
  static std::vector<State> states(const CourseSteps& made) {
    std::vector<State> out;
    for (const auto& s : made.steps) out.push_back(s.state);
    return out;
  }

  // The expected labels and prompts are English literals, so the language has to be set before a
  // test reads `S::current()`.
  ScopedLanguage language{QStringLiteral("en")};
};

TEST_F(CourseStepsTest, AFourTrainingCourseInProgress) {
  // One training for each outcome: passed with focus 80, failed with two hours to wait, not yet
  // run with three hours to wait, and not yet run without a timer.
  const auto fourTrainings = course({training(true, true, 80, std::nullopt), training(true, false, 60, 2h),
                                     training(false, false, 0, 3h), training(false, false, 0, std::nullopt)},
                                    CourseStatus::inProgress);
  const auto made = buildCourseSteps(fourTrainings, now, true);
  EXPECT_EQ(states(made), (std::vector{State::perfect, State::failed, State::available, State::locked}));
  // The selection lands on the third step although its timer still runs; neither the failed step
  // before it nor the locked one after it is chosen.
  EXPECT_EQ(made.selectedStepIndex, 2);
  EXPECT_GE(made.steps[1].timeToRetry, 0) << "a failed step with a timer shows the x-mark";
  EXPECT_EQ(stepColor(State::failed), QColor::fromRgba(0xFFFF626Au));
  EXPECT_TRUE(made.steps[0].isFirst);
  EXPECT_TRUE(made.steps[3].lastCard);
  EXPECT_EQ(made.steps[2].level, 3);
  // This is "t0" because the third training has focus 0. The fourth has the same uuid, so the
  // level checked above is what tells the two apart.
  EXPECT_EQ(made.steps[2].trainingUUid, "t0");
  EXPECT_EQ(made.steps[2].courseUUid, "c1");

  // A moment after the third training's timer has passed.
  const auto later = buildCourseSteps(fourTrainings, now.addSecs(3 * 3600 + 1), true);
  EXPECT_EQ(later.steps[2].state, State::start);
  // A step opened by its timer reports no connected device even though the course was built with
  // the device ready; the table below pins the same rule.
  EXPECT_FALSE(later.steps[2].isDeviceConnected);
}

// Each row is a course of one training, so neighbouring steps cannot influence the state and only
// the status, the training and the ready flag count.
TEST_F(CourseStepsTest, TheStepTableRowByRow) {
  struct Case {
    const char* name;
    std::optional<CourseStatus> status;
    BciTraining training;
    bool ready;
    State state;
    // This does not simply repeat `ready`: the row with the reached timer is ready but expects
    // false, and the last row is not ready but expects true.
    bool connected;
  };
  // Rows differ in which input wins. A reset course offers a start although its training is
  // finished with focus 90, while the try-again status grades focus 75 as perfect although the
  // training is unfinished and the device is not ready.
  const std::vector<Case> cases = {
      {"no status, ready", std::nullopt, training(false, false, 0, std::nullopt), true, State::start, true},
      {"completed, not ready", CourseStatus::completed, training(true, true, 90, std::nullopt), false, State::locked,
       false},
      {"reset, ready", CourseStatus::progressWasReset, training(true, true, 90, 1h), true, State::start, true},
      {"unfinished, timer reached", CourseStatus::inProgress, training(false, false, 0, -1s), true, State::start,
       false},
      {"unfinished, successful, ready", CourseStatus::inProgress, training(false, true, 55, std::nullopt), true,
       State::good, true},
      {"unfinished, successful, not ready", CourseStatus::inProgress, training(false, true, 55, std::nullopt), false,
       State::locked, false},
      {"finished, not successful, no timer", CourseStatus::inProgress, training(true, false, 40, std::nullopt), true,
       State::locked, true},
      {"finished, failed timer passed", CourseStatus::inProgress, training(true, false, 40, -5s), true, State::failed,
       true},
      {"another status grades the focus", CourseStatus::tryAgain, training(false, false, 75, std::nullopt), false,
       State::perfect, true},
  };
  for (const auto& c : cases) {
    const auto made = buildCourseSteps(course({c.training}, c.status), now, c.ready);
    // The size is asserted because the next lines read `steps[0]`. A failure here ends the whole
    // test, so later rows are not run.
    ASSERT_EQ(made.steps.size(), 1u) << c.name;
    EXPECT_EQ(made.steps[0].state, c.state) << c.name;
    EXPECT_EQ(made.steps[0].isDeviceConnected, c.connected) << c.name;
  }
}

TEST_F(CourseStepsTest, ACompletedCourseStartsAtTheFirstStepOnlyWhenTheDeviceIsReady) {
  // All three trainings passed and all their timers are over, so the locked states expected below
  // can only come from the course's completed status.
  const auto done =
      course({training(true, true, 90, -1h), training(true, true, 90, -1h), training(true, true, 80, -1h)},
             CourseStatus::completed);
  const auto ready = buildCourseSteps(done, now, true);
  EXPECT_EQ(states(ready), (std::vector{State::start, State::locked, State::locked}));
  EXPECT_EQ(ready.selectedStepIndex, 0);
  const auto notReady = buildCourseSteps(done, now, false);
  EXPECT_EQ(states(notReady), (std::vector{State::locked, State::locked, State::locked}));
  // With no step to start the selection is empty, not 0. Callers must handle the missing index.
  EXPECT_EQ(notReady.selectedStepIndex, std::nullopt);
  EXPECT_FALSE(
      isStartEnabled({.relaxBaseline = 0, .hasDevice = false, .isPlaylistReady = true, .isCourseReady = true}));
}

// Both sides of each bound are checked: up to 49 is failed, 50 to 74 is good, and 75 upwards is
// perfect.
TEST_F(CourseStepsTest, FocusGradesAtTheirBounds) {
  EXPECT_EQ(focusGrade(74), State::good);
  EXPECT_EQ(focusGrade(75), State::perfect);
  EXPECT_EQ(focusGrade(49), State::failed);
  EXPECT_EQ(focusGrade(50), State::good);
}

TEST_F(CourseStepsTest, ValuesComeFromTheLastProgressOrThePreviousTraining) {
  auto withProgress = training(true, true, 80, std::nullopt, 0.7, 0.4);
  // The two entries differ from each other and from the training's own 0.7 and 0.4, so the
  // expected 0.9 and 0.8 can only come from the last entry.
  withProgress.progresses = {api::Progress{.trainingRelaxationAvg = 0.1, .sessionBaselineAvg = 0.2},
                             api::Progress{.trainingRelaxationAvg = 0.9, .sessionBaselineAvg = 0.8}};
  const auto made = buildCourseSteps(
      course({training(true, true, 80, std::nullopt, 0.5, 0.3), withProgress,
              training(true, true, 80, std::nullopt, 0.6, 0.35), training(false, false, 0, std::nullopt)},
             CourseStatus::inProgress),
      now, true);
  // The first step has no training before it and no progress of its own, so both values fall back
  // to 0 and its own 0.5 and 0.3 are not used.
  EXPECT_EQ(made.steps[0].lastTrainingRelaxationAvg, 0);
  EXPECT_EQ(made.steps[0].lastBaseline, 0);
  EXPECT_EQ(made.steps[1].lastTrainingRelaxationAvg, 0.9);
  EXPECT_EQ(made.steps[1].lastBaseline, 0.8);
  EXPECT_EQ(made.steps[3].lastTrainingRelaxationAvg, 0.6) << "index 3 takes index 2's values";
  EXPECT_EQ(made.steps[3].lastBaseline, 0.35);
}

TEST_F(CourseStepsTest, TimeToRetryWithoutATimer) {
  EXPECT_EQ(buildCourseSteps(course({training(false, false, 0, std::nullopt)}, CourseStatus::inProgress), now, true)
                .steps[0]
                .timeToRetry,
            -1);
  // A reset course gives 0 where a course in progress gives -1. The -1 means there is no timer, so
  // the two values must not be merged.
  EXPECT_EQ(
      buildCourseSteps(course({training(false, false, 0, std::nullopt)}, CourseStatus::progressWasReset), now, true)
          .steps[0]
          .timeToRetry,
      0);
  auto bad = training(false, false, 0, std::nullopt);
  bad.timer = QStringLiteral("tomorrow");
  EXPECT_EQ(buildCourseSteps(course({bad}, CourseStatus::inProgress), now, true).steps[0].timeToRetry, -1)
      << "an unreadable timer counts as none";
}

TEST_F(CourseStepsTest, ACourseListingFewerTrainingsThanItCountsGetsStepsForThoseItLists) {
  // The trailing underscore is needed because `short` is a C++ keyword.
  auto short_ = course({training(false, false, 0, std::nullopt)}, CourseStatus::inProgress);
  // The steps follow the list, not this count: 25 trainings counted but one listed makes one step,
  // so nothing is read past the end of the list.
  short_.trainingsTotalCount = 25;
  EXPECT_EQ(buildCourseSteps(short_, now, true).steps.size(), 1u);
  EXPECT_TRUE(buildCourseSteps(course({}, CourseStatus::inProgress), now, true).steps.empty());
  EXPECT_FALSE(isCourseInBreak(course({}, CourseStatus::inProgress), now));
}

TEST_F(CourseStepsTest, TheLastTrainingWithATimerDecidesTheBreak) {
  // The third training has no timer and is skipped, so the second decides: its two hours are still
  // to come and the course is in a break.
  EXPECT_TRUE(isCourseInBreak(
      course({training(true, true, 80, -1h), training(true, true, 80, 2h), training(false, false, 0, std::nullopt)},
             CourseStatus::inProgress),
      now));
  // The order is what matters. The first timer still has two hours to run, but the last one passed
  // an hour ago, so there is no break.
  EXPECT_FALSE(isCourseInBreak(
      course({training(true, true, 80, 2h), training(true, true, 80, -1h)}, CourseStatus::inProgress), now));
}

TEST_F(CourseStepsTest, StartLabels) {
  const S& texts = S::current();
  struct Case {
    StartButtonInput input;
    const char* label;
    bool enabled;
  };
  // A zero baseline means it is still loading, but a missing device outranks that and shows
  // "Unavailable". NaN is not equal to 0, so it counts as loaded and the button can start.
  const std::vector<Case> cases = {
      {{.relaxBaseline = 0.4, .hasDevice = true, .isPlaylistReady = true, .isCourseReady = true}, "Start", true},
      {{.relaxBaseline = 0.4, .hasDevice = true, .isPlaylistReady = false, .isCourseReady = true},
       "Choose a tune",
       false},
      {{.relaxBaseline = 0.4,
        .hasDevice = true,
        .isCourseInBreak = true,
        .isPlaylistReady = true,
        .isCourseReady = true},
       "Unavailable",
       false},
      {{.relaxBaseline = 0, .hasDevice = true, .isPlaylistReady = true, .isCourseReady = true}, "Loading...", false},
      {{.relaxBaseline = 0, .hasDevice = false, .isPlaylistReady = true, .isCourseReady = true}, "Unavailable", false},
      {{.relaxBaseline = std::nan(""), .hasDevice = true, .isPlaylistReady = true, .isCourseReady = true},
       "Start",
       true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(startButtonText(c.input, texts), c.label);
    EXPECT_EQ(isStartEnabled(c.input), c.enabled) << c.label;
  }
}

TEST_F(CourseStepsTest, RunPromptsDeviationAndRounding) {
  const S& texts = S::current();
  QStringList prompts;
  for (int c : {5, 4, 3, 2, 1}) prompts << countdownPrompt(c, texts);
  EXPECT_EQ(prompts, QStringList({"Breathe in", "Breathe in", "Breathe out", "Breathe out", "Go!"}));

  // The deviation is relative to the first argument: (0.6 - 0.5) / 0.5 is 20 percent. The
  // tolerance is there because 0.6 has no exact binary form.
  EXPECT_NEAR(thresholdDeviation(0.5, 0.6), 20, 1e-9);
  EXPECT_NEAR(thresholdDeviation(0.5, 0.4), -20, 1e-9);
  // A zero baseline cannot be divided by, so fixed results are expected: 0 when both are zero and
  // 100 when only the second value is above zero.
  EXPECT_EQ(thresholdDeviation(0, 0), 0);
  EXPECT_EQ(thresholdDeviation(0, 0.3), 100);
  EXPECT_EQ(thresholdDeviation(0.5, 0), -100);
  EXPECT_EQ(deviationColor(20), QColor::fromRgba(0xFFAAFFABu));
  EXPECT_EQ(deviationColor(-20), QColor::fromRgba(0xFFFF626Au));
  EXPECT_EQ(deviationColor(std::nan("")), QColor::fromRgba(0xFFAAFFABu));

  auto run = quietCourseScreenBloc();
  run->courseUuid = "c1";
  run->trainingUuid = "t1";
  run->trainingRelaxBaseline = 0.4;
  run->trainingRelaxationAvg = 0.55;
  // 49.2 is sent as 50 and counts as a success, so the percentage is rounded up; rounding to
  // nearest would send 49.
  run->resultPercentage = 49.2;
  auto sent = courseProgressRequest(*run, "s1", "2025-03-14T12:00:00.000Z", "u1");
  EXPECT_EQ(sent.trainingResultPercent, 50);
  EXPECT_EQ(sent.isSuccessful, true);
  run->resultPercentage = 49.0;
  sent = courseProgressRequest(*run, "s1", "2025-03-14T12:00:00.000Z", "u1");
  EXPECT_EQ(sent.trainingResultPercent, 49);
  EXPECT_EQ(sent.isSuccessful, false);
  // 540000 ms is nine minutes in every zone. Formatting it as a local time of day would shift the
  // result, and the half-hour and three-quarter-hour zones would show it in the minutes too. In
  // these strings the sign is reversed: -5:30 lies east of Greenwich.
  for (const char* zone : {"UTC0", "<+0530>-5:30", "EST5EDT,M3.2.0,M11.1.0", "<+1345>-13:45"}) {
    ScopedTimeZone inZone(zone);
    EXPECT_EQ(remainingText(540000), "09:00") << zone;
  }
  EXPECT_EQ(remainingText(-5), "00:00");
}

TEST_F(CourseStepsTest, GradesAndResultTexts) {
  const S& texts = S::current();
  // The run's grade rounds up before it applies the bounds: 74.3 becomes 75 and is perfect, while
  // 49 stays 49 and fails.
  EXPECT_EQ(runGrade(74.3), State::perfect);
  EXPECT_EQ(runGrade(49.5), State::good);
  EXPECT_EQ(runGrade(49), State::failed);
  EXPECT_EQ(resultTitle(State::perfect, texts), "Perfect!");
  EXPECT_EQ(resultTitle(State::good, texts), "Good!");
  EXPECT_EQ(resultTitle(State::failed, texts), "Try again");
  EXPECT_EQ(resultTitle(State::start, texts), "");
  EXPECT_TRUE(resultDescription(State::perfect, 75, 1, texts).endsWith("available in 1 hour."));
  EXPECT_TRUE(resultDescription(State::good, 50, 24, texts).endsWith("available in 24 hours."));
  EXPECT_TRUE(resultDescription(State::failed, 49, 24, texts).contains("49%"));
}

TEST_F(CourseStepsTest, PillarLabels) {
  // The heights are the percentage of a 292 px bar. At 99 and 100 percent no label position is
  // returned, so callers must expect an empty result.
  EXPECT_EQ(pillarLabelBottom(100, 292), std::nullopt);
  EXPECT_EQ(pillarLabelBottom(99, 289), std::nullopt);
  EXPECT_EQ(pillarLabelBottom(95, 277.4), 277.4 - 29) << "inside the top of the bar";
  // 50 percent of 292 is 146, and the label sits 4 px above that.
  EXPECT_EQ(pillarLabelBottom(50, 146), 150) << "above the bar";
}

// Points every 120 ms from `start`; `above(i)` tells which are at or above the threshold.
std::vector<Chart> run(app::Instant start, int count, const std::function<bool(int)>& above) {
  std::vector<Chart> points;
  for (int i = 0; i < count; ++i) points.push_back({above(i) ? 1 : 0, start + std::chrono::milliseconds(120 * i)});
  return points;
}

TEST_F(CourseStepsTest, NineMinutesGiveAColumnPerClockMinute) {
  // The run starts 30 s into a minute: the first column is half a minute long.
  const app::Instant start{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + 12h + 30s};
  // At 120 ms a point, 500 points make a minute. 4500 points from 12:00:30 end just before
  // 12:09:30 and cross nine minute marks.
  const int count = 9 * 500;
  const auto columns = courseRunSummary(run(start, count, [](int i) { return i % 2 == 0; }));
  ASSERT_EQ(columns.size(), 9u) << "one per minute crossed; the last, unfinished minute makes none";
  for (const auto& c : columns) EXPECT_EQ(c.value, 50);
  // The first column covers 30 s, or 250 points. Point 250 falls exactly on 12:01:00 and gives the
  // column its time.
  EXPECT_EQ(columns.front().time, start + 30s) << "the point opening the next minute closes the column";
  EXPECT_EQ(courseRunSummary(run(start, count, [](int) { return true; })).front().value, 100);
  EXPECT_EQ(courseRunSummary(run(start, count, [](int) { return false; })).back().value, 0);
}

TEST_F(CourseStepsTest, AShortRunGivesAColumnEverySixtyPoints) {
  const app::Instant start{std::chrono::sys_days{std::chrono::year{2025} / 3 / 14} + 12h};
  // The 500 points end at 59.88 s, so no minute is crossed and the columns are cut by count: eight
  // full groups of sixty, with the last 20 points left out. In each group 15 of 60 are above,
  // which is 25.
  const auto columns = courseRunSummary(run(start, 500, [](int i) { return i % 4 == 0; }));
  ASSERT_EQ(columns.size(), 8u);
  EXPECT_EQ(columns[0].value, 25);
  EXPECT_EQ(columns[0].time, start + std::chrono::milliseconds(120 * 60));
  EXPECT_TRUE(courseRunSummary({}).empty());
}

TEST_F(CourseStepsTest, ResultsCountAndSquares) {
  auto c = course({training(true, true, 80, std::nullopt), training(true, false, 40, std::nullopt),
                   training(false, false, 0, std::nullopt), training(false, false, 0, std::nullopt)},
                  CourseStatus::inProgress);
  // Only four trainings are listed while the course counts 25, which is what leaves square 20
  // below without a training.
  c.trainingsTotalCount = 25;
  c.trainingsCompletedCount = 1;
  // With the flag set the count shows the 3 passed in; without it, the course's own completed
  // count of 1. A reset course shows 00 even with the flag set.
  EXPECT_EQ(resultsCompletedCount(c, 3, true), "03/25");
  EXPECT_EQ(resultsCompletedCount(c, 3, false), "01/25");
  c.status = CourseStatus::progressWasReset;
  EXPECT_EQ(resultsCompletedCount(c, 3, true), "00/25");
  c.status = CourseStatus::inProgress;
  EXPECT_EQ(resultsSquareColor(c, 0, 3, 80), QColor(Qt::white));
  EXPECT_EQ(resultsSquareColor(c, 1, 3, 80), QColor::fromRgba(0xFFFFA8A8u));
  // Index 2 is the third training, which the course still lists as unfinished, so its colour comes
  // from the percentage passed in: 60 is good and 80 is perfect.
  EXPECT_EQ(resultsSquareColor(c, 2, 3, 60), QColor::fromRgba(0xFFFFE27Cu)) << "the training just run";
  EXPECT_EQ(resultsSquareColor(c, 2, 3, 80), QColor::fromRgba(0xFF8BFF89u));
  EXPECT_EQ(resultsSquareColor(c, 20, 3, 80), QColor(255, 255, 255, 26));
}

}  // namespace
}  // namespace lumaro::test
