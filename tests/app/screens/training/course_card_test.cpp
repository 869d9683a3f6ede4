// The course card's state line: the status walk over the trainings, the rows it shows,
// and the pause countdown on the manual scheduler and a wall clock that follows it.

#include <gtest/gtest.h>

#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/widgets/course_card.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/kit_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::CourseStatus;

// Runs the course line on one controlled time. The wall clock is a start instant plus the
// scheduler's time, so advancing the scheduler moves both the countdown's ticks and the time it
// measures against.
class CourseLineTest : public KitFixture {
 protected:
  CourseLineTest() {
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    provide<CourseCubit>(&screen, [this] { return cubit; });
  }
  // The installed clock captures this, so it must be removed before the fixture is gone.
  ~CourseLineTest() override { app::setWallClock({}); }

  QDateTime now() const { return app::toLocalDateTime(app::wallClockNow()); }
  // Without fromNow the training has no time stamp. A positive value puts the stamp ahead, which
  // means a pause, and a negative one puts it in the past.
  BciTraining training(std::optional<std::chrono::milliseconds> fromNow, bool successful = false,
                       std::int64_t minutes = 15) const {
    BciTraining made{.duration = minutes, .isSuccessful = successful};
    if (fromNow) made.timer = api::isoDateTime(now().addMSecs(fromNow->count()));
    return made;
  }
  // Always 5 of 25 completed, which is where the "05/25" in the expected rows comes from. A null
  // status stands for a course without a status of its own.
  BciCourse course(std::vector<BciTraining> trainings, std::optional<CourseStatus> status = CourseStatus::inProgress) {
    return BciCourse{.name = "Calm",
                     .trainingsTotalCount = 25,
                     .trainingsCompletedCount = 5,
                     .status = status,
                     .trainings = std::move(trainings)};
  }
  // The screen is the parent and owns the line, so tests may create several and delete none.
  CourseStateIndicator* line(const BciCourse& c) {
    auto* made = new CourseStateIndicator(c, false, &screen);
    return made;
  }

  // Taken once per test, so that time moves only through the scheduler.
  app::Instant start = app::currentInstant();
  QWidget screen;
  CallLog calls;
  std::shared_ptr<FakeCourseCubit> cubit = std::make_shared<FakeCourseCubit>(&calls);
};

// Checks the choice of status by itself, without a widget, along with the text helpers the rows
// use.
TEST_F(CourseLineTest, StatusWalkOverTheTrainings) {
  struct Case {
    const char* name;
    std::vector<BciTraining> trainings;
    std::optional<CourseStatus> status;
    CourseStatus shown;
  };
  // A stamp at least a second ahead gives the timer; a reached one gives a new training after a
  // success and another try after a failure. In the last row the first training sets timer, the
  // second sets newTrainingAvailable, and the third has no stamp and changes nothing, so the
  // second decides.
  const std::vector<Case> cases = {
      {"no trainings", {}, CourseStatus::inProgress, CourseStatus::locked},
      {"no own status, no stamp", {training(std::nullopt)}, std::nullopt, CourseStatus::newTrainingAvailable},
      {"own status, no stamp", {training(std::nullopt)}, CourseStatus::inProgress, CourseStatus::locked},
      {"30 minutes ahead", {training(30min)}, CourseStatus::inProgress, CourseStatus::timer},
      {"less than a second ahead is reached",
       {training(900ms, true)},
       CourseStatus::inProgress,
       CourseStatus::newTrainingAvailable},
      {"reached after a failure", {training(-1h, false)}, CourseStatus::inProgress, CourseStatus::tryAgain},
      {"the last training that sets something decides",
       {training(30min), training(-1h, true), training(std::nullopt)},
       CourseStatus::inProgress,
       CourseStatus::newTrainingAvailable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(courseLineStatus(course(c.trainings, c.status), now()).shown, c.shown) << c.name;
  // 3909 seconds are 3600 + 5 * 60 + 9. Hours are not padded, minutes and seconds are.
  EXPECT_EQ(countdownText(3909), "1:05:09");
  EXPECT_EQ(countdownText(0), "0:00:00");
  // Both counts are padded to two digits, except that a completed count of zero stays a single
  // "0".
  EXPECT_EQ(courseTrainingProgressCount(5, 25), "05/25");
  EXPECT_EQ(courseTrainingProgressCount(0, 3), "0/03");
}

TEST_F(CourseLineTest, APauseCountsDownAndSetsTheRetryTime) {
  auto* shown = line(course({training(30min, true)}));
  EXPECT_EQ(shown->status().shown, CourseStatus::timer);
  ASSERT_TRUE(shown->countDown());
  // The start instant can carry a fraction of a second, so the first text may already be one
  // second down.
  EXPECT_TRUE(QStringList({"0:30:00", "0:29:59"}).contains(shown->countDown()->timeLeft()));
  // The first text is the running time, checked above, so mid(1) leaves it out.
  EXPECT_EQ(shown->shownTexts().mid(1), QStringList({"05/25", "Pause"}));
  ASSERT_TRUE(cubit->retryTime);
  // Building the line also hands the end of the pause to the course cubit.
  EXPECT_EQ(cubit->retryTime, shown->status().pauseEnd);
  scheduler.advance(65s);
  // 30 minutes less 65 seconds is 1735 seconds, or 28:55.
  EXPECT_EQ(shown->countDown()->timeLeft(), "0:28:55");
}

// Drives the countdown widget directly over three seconds, to look at the tick that reaches zero
// and at what follows it.
TEST_F(CourseLineTest, AtZeroTheCountdownShowsZeroCallsTheHolderOnceAndStops) {
  QDateTime end = now().addSecs(3);
  CourseTrainingCountDown countDown(end, course({}), &screen);
  EXPECT_EQ(countDown.timeLeft(), "0:00:03");
  scheduler.advance(2s);
  EXPECT_EQ(countDown.timeLeft(), "0:00:01");
  // Nothing may be reloaded while a second is still left.
  EXPECT_TRUE(calls.empty());
  scheduler.advance(1s);
  EXPECT_EQ(countDown.timeLeft(), "0:00:00");
  EXPECT_FALSE(countDown.running());
  // Ten more seconds would bring further calls if the timer were still running.
  scheduler.advance(10s);
  EXPECT_EQ(calls, CallLog{"getCourses"}) << "the holder reloads the courses once";
  EXPECT_EQ(cubit->state().kind, CourseState::Kind::courseCountdownFinished);
}

TEST_F(CourseLineTest, PlayRowWithTheFirstTrainingsMinutesAndDaysAgo) {
  // The minutes shown are the first training's 12, not the second's 20. That first training opened
  // an hour ago, so the row has neither a countdown nor a count of days.
  auto* fresh = line(course({training(-1h, true, 12), training(std::nullopt, false, 20)}));
  EXPECT_EQ(fresh->shownTexts(), QStringList({"05/25", "12 min"}));
  EXPECT_FALSE(fresh->countDown());

  // The extra minute keeps the age clearly past three whole days.
  auto* old = line(course({training(-(72h + 1min), true, 12)}));
  EXPECT_EQ(old->shownTexts(), QStringList({"05/25", "12 min", "3 days ago"}));
  // 47 hours hold one whole day, for which the row adds no text. The failed training changes the
  // status, not the row.
  auto* oneDay = line(course({training(-47h, false, 12)}));
  EXPECT_EQ(oneDay->status().shown, CourseStatus::tryAgain);
  EXPECT_EQ(oneDay->shownTexts(), QStringList({"05/25", "12 min"})) << "one whole day shows no days";
}

TEST_F(CourseLineTest, DaysAgoTakesTheCountsPluralForm) {
  struct Case {
    const char* language;
    std::int64_t days;
    const char* text;
  };
  // Russian chooses the form by the last digits: 21 goes with 1 and 24 with 2, but 11 goes with 5.
  // English uses the plural for 21.
  const Case cases[] = {
      {"en", 1, "1 day ago"},     {"en", 2, "2 days ago"},   {"en", 21, "21 days ago"},   {"ru", 1, "1 день назад"},
      {"ru", 2, "2 дня назад"},   {"ru", 5, "5 дней назад"}, {"ru", 11, "11 дней назад"}, {"ru", 21, "21 день назад"},
      {"ru", 24, "24 дня назад"}, {"es", 1, "1 día atrás"},  {"es", 3, "3 días atrás"},
  };
  for (const Case& c : cases) {
    // Lives for one pass of the loop and is set before S::current() is read.
    const ScopedLanguage language(QString::fromLatin1(c.language));
    EXPECT_EQ(daysAgoText(c.days, S::current()), QString::fromUtf8(c.text)) << c.language << " " << c.days;
  }
}

TEST_F(CourseLineTest, AResetCourseCountsZeroInThePlayRowAndItsRealCountInThePause) {
  // The course still holds 5 completed trainings, but after a reset the play row shows zero.
  auto* play = line(course({training(-1h, true)}, CourseStatus::progressWasReset));
  EXPECT_EQ(play->shownTexts().front(), "0/25");  // formatNumber gives "0" for zero
  // A stamp two hours ahead brings up the pause row, which shows the stored 5 even after a reset.
  auto* paused = line(course({training(2h)}, CourseStatus::progressWasReset));
  EXPECT_EQ(paused->shownTexts().mid(1), QStringList({"05/25", "Pause"}));
  auto* other = line(course({training(std::nullopt)}, CourseStatus::completed));
  EXPECT_EQ(other->shownTexts(), QStringList({"Completed"}));
}

// A course whose trainings carry no time stamp shows its own status by name, in the
// user's language, never the backend's word for it.
TEST_F(CourseLineTest, AStatusWithoutARowOfItsOwnIsNamedInTheUsersLanguage) {
  struct Case {
    const char* language;
    CourseStatus status;
    const char* text;
  };
  const Case cases[] = {
      {"en", CourseStatus::inProgress, "In progress"}, {"es", CourseStatus::inProgress, "En curso"},
      {"ru", CourseStatus::inProgress, "В процессе"},  {"en", CourseStatus::canceled, "Canceled"},
      {"ru", CourseStatus::completed, "Завершено"},    {"es", CourseStatus::calibrating, "Calibración en curso"},
  };
  for (const Case& c : cases) {
    const ScopedLanguage language(QString::fromLatin1(c.language));
    // Built after the language is set. The training has no stamp, so no play or pause row applies
    // and the status name is the only text.
    auto* shown = line(course({training(std::nullopt)}, c.status));
    EXPECT_EQ(shown->shownTexts(), QStringList({QString::fromUtf8(c.text)})) << c.language;
  }
}

// Covers where the title comes from: this course type shows the course's own name,
// stressResistance shows a fixed title whatever the name is, and an empty name falls back to
// "Title".
TEST_F(CourseLineTest, TheCardShowsTheTypesTitleAsPlainTextAndTaps) {
  int taps = 0;
  auto named = course({training(-1h, true)});
  named.courseType = CourseType::threeTrainingsForTest;
  // Markup in a name must come out letter for letter and not be rendered as bold.
  named.name = "<b>Calm</b>";
  CourseCard card(
      named, [&] { ++taps; }, &screen);
  EXPECT_EQ(card.shownTitle(), "<b>Calm</b>");
  card.tap();
  EXPECT_EQ(taps, 1);
  named.courseType = CourseType::stressResistance;
  EXPECT_EQ(CourseCard(named, {}, &screen).shownTitle(), "Course training for stress resistance");
  named.courseType = CourseType::threeTrainingsForTest;
  named.name.clear();
  EXPECT_EQ(CourseCard(named, {}, &screen).shownTitle(), "Title");
}

}  // namespace
}  // namespace lumaro::test
