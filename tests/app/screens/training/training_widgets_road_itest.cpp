// The course card's road: a card in a pause over the real CourseCubit and the real
// backend client against the fake backend counts down on the manual scheduler; at zero
// the courses reload and the line shows the play row.

#include <gtest/gtest.h>

#include "app/bloc/course/course_cubit.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/widgets/course_card.h"
#include "app/support/backend_fixture.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::OrderedJson;

// Drives one course card from a running pause to its end, with the wall clock tied to the manual
// scheduler so dates and timers move together. The fixture signs in, `courses` builds a list whose
// last try is dated from that clock, and `answer` scripts it as the backend's reply. The test
// loads a first list, builds the card on it, scripts a second list and then advances past the end
// of the pause. The second reply has to be scripted before that advance, because reaching zero is
// what requests it.
class CourseCardRoadTest : public BackendClientTest {
 protected:
  CourseCardRoadTest() {
    signIn();
    // Wall time is `start` plus the scheduler's own time, so `advance(10s)` moves both by the same
    // ten seconds. `start` has a member initialiser and is therefore set before this body runs.
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
  }
  // The clock lambda holds `this`, so it is taken out before the members it reads are destroyed.
  ~CourseCardRoadTest() override { app::setWallClock({}); }

  // One course in progress whose only training was last tried `ago` before now.
  OrderedJson courses(std::chrono::seconds ago, bool successful) const {
    // With `ago` at 1h − 30s the try ended 3570 s back; against the retry delay of one hour that
    // leaves 30 s of pause.
    const QDateTime finished = app::toUtcDateTime(app::wallClockNow()).addSecs(-ago.count());
    OrderedJson progress{{"timezoneOffset", "+00:00"},
                         {"finishedAt", api::isoDateTime(finished).toStdString()},
                         {"trainingResultPercent", successful ? 80 : 30},
                         {"trainingRelaxationAvg", 1.0},
                         {"sessionBaselineAvg", 1.0},
                         {"isSuccessful", successful}};
    OrderedJson training{{"uuid", "t-1"},
                         {"name", "Day 1"},
                         {"description", ""},
                         {"duration", 9},
                         {"retryDelayHours", 1},
                         {"delay", 0},
                         {"progresses", OrderedJson::array({progress})}};
    OrderedJson course{
        {"uuid", "c-1"},
        {"name", "Calm"},
        {"description", ""},
        {"retryDelayHours", 1},
        {"timeToFailHours", 48},
        {"trainingsTotalCount", 3},
        {"trainingsCompletedCount", 1},
        {"status", "IN_PROGRESS"},
        {"trainings", OrderedJson::array({training})},
        {"profileCourses", OrderedJson::array({{{"trainingsCompletedCount", 1}, {"status", "IN_PROGRESS"}}})}};
    return OrderedJson{{"list", OrderedJson::array({course})}, {"success", true}};
  }
  void answer(const OrderedJson& body) {
    backend.Script("GET", "/profile-courses/list", {{.status = 200, .body = body.dump()}});
  }

  app::Instant start = app::currentInstant();
  ScopedLanguage language{QStringLiteral("en")};
};

TEST_F(CourseCardRoadTest, APauseCountsDownAndAtZeroTheCoursesReloadAndThePlayRowShows) {
  auto cubit = std::make_shared<CourseCubit>(api(), std::make_shared<AlwaysOnline>());
  answer(courses(1h - 30s, false));  // a failed try: a retry in 30 s
  bool loaded = false;
  cubit->getCourses([&](AsyncResult) { loaded = true; });
  ASSERT_TRUE(pumpUntil([&] { return loaded; }));
  ASSERT_EQ(cubit->courses().size(), 1u);

  QWidget screen;
  provide<CourseCubit>(&screen, [cubit] { return cubit; });
  auto* card = new CourseCard(cubit->courses().front(), {}, &screen);
  auto* line = card->stateLine();
  ASSERT_EQ(line->status().shown, api::CourseStatus::timer);
  ASSERT_TRUE(line->countDown());
  // `start` is a real instant with a fraction of a second in it, so either neighbouring second is
  // accepted.
  EXPECT_TRUE(QStringList({"0:00:30", "0:00:29"}).contains(line->countDown()->timeLeft()));
  EXPECT_EQ(cubit->retryTime, line->status().pauseEnd);

  scheduler.advance(10s);
  EXPECT_TRUE(QStringList({"0:00:20", "0:00:19"}).contains(line->countDown()->timeLeft()));

  answer(courses(2h, true));  // the backend now has the training available
  std::vector<CourseState::Kind> kinds;
  auto watching = cubit->listen([&](const CourseState&, const CourseState& now) { kinds.push_back(now.kind); });
  // 10 s and 21 s make 31 s, one second past the 30 s pause, so the rounding above cannot leave
  // the countdown short of zero.
  scheduler.advance(21s);
  ASSERT_TRUE(pumpUntil([&] { return !kinds.empty() && kinds.back() == CourseState::Kind::courseCountdownFinished; }));
  EXPECT_TRUE(cubit->courses().front().trainings.front().isSuccessful) << "the fresh list came first";
  EXPECT_EQ(line->status().shown, api::CourseStatus::tryAgain);
  EXPECT_FALSE(line->countDown());
  // One of three trainings completed gives "01/03", and the training's duration of 9 gives "9
  // min".
  EXPECT_EQ(line->shownTexts(), QStringList({"01/03", "9 min"}));
  // One request from `getCourses` and one from the countdown's end; a reload that fired twice
  // would make three.
  EXPECT_EQ(backend.Requests("/profile-courses/list").size(), 2u);
}

}  // namespace
}  // namespace lumaro::test
