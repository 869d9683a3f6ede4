// Renders the course screens' main states as users see them into screenshots/course/ in
// the build folder.

#include <gtest/gtest.h>

#include <QDir>

#include "app/screens/training/course_screens_fixture.h"
#include "app/support/gallery.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Puts the run, the device and the course data into a wanted state by hand, opens a screen over
// them and saves what the navigator shows. halfDone() supplies the course, the shared scheduler
// moves the countdown and the run, and save() settles the interface before it captures. The tests
// hold no expectations of their own; the pictures are their product.
class CourseScreensGallery : public CourseScreensFixture {
 protected:
  GalleryTheme theme;

  CourseScreensGallery() {
    window.resize(kGallerySize);
    navigator->resize(kGallerySize);
  }

  QImage save(const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("course"), name, *navigator);
  }
  // A course half done: perfect, good and failed steps, then the open one.
  BciCourse halfDone() const {
    auto c = openCourse();
    c.trainings[0] = training(true, true, 92, -3h);
    c.trainings[1] = training(true, true, 61, -2h);
    c.trainings[2] = training(true, false, 38, -1h);
    c.trainings[3] = training(false, false, 0, -10min, 9);
    // Kept in step with the list by hand: two of the three finished trainings above succeeded.
    c.trainingsCompletedCount = 2;
    return c;
  }
};

TEST_F(CourseScreensGallery, CoursePage) {
  deviceReady();
  open(new CourseOnboardingScreen(halfDone(), playerMaker()));
  save("course_page_ready");
  auto paused = halfDone();
  // A timer five hours ahead puts the course in a break, on top of the missing device and the zero
  // baseline.
  paused.trainings[3].timer = in(5h);
  device->device = false;
  run->setTrainingRelaxBaseline(0);
  open(new CourseOnboardingScreen(paused, playerMaker()));
  save("course_page_unavailable");
}

TEST_F(CourseScreensGallery, CourseRun) {
  deviceReady();
  auto* page = open(new CourseOnboardingScreen(halfDone(), playerMaker()));
  page->buttons()->pressStart();
  deliverCompletions();
  scheduler.advance(1s);
  save("course_run_countdown");
  // Four of the five countdown seconds are now gone, so the 10s below cover the last one and about
  // nine seconds of live run.
  scheduler.advance(3s);
  for (int i = 0; i < 7; ++i) run->setRelaxValue(0.62);
  scheduler.advance(10s);
  save("course_run_live");
}

TEST_F(CourseScreensGallery, CourseResults) {
  run->level = 4;
  run->threshold = 0.52;
  run->stressCourse = StressCourse{.delay = 24};
  const int perMinute = 500;
  for (int i = 0; i < 9 * perMinute; ++i) {
    const int minute = i / perMinute;
    // 500 points at 120ms make one minute, and the share above the threshold grows by 7 in 100 per
    // minute: 40 in minute 0, 96 in minute 8.
    const bool above = (i % 100) < 40 + minute * 7;
    run->chartPoints.push_back({above ? 1 : 0, start + 30s + 120ms * i});
  }
  for (double result : {78.4, 41.0}) {
    run->resultPercentage = result;
    run->isSuccessful = result >= 49;
    open(new CourseResultsScreen(halfDone(), playerMaker()));
    save(result > 50 ? "course_results_perfect" : "course_results_try_again");
  }
}

TEST_F(CourseScreensGallery, CourseSettings) {
  open(new CourseSettingsScreen(halfDone(), playerMaker()));
  save("course_settings");
  auto other = halfDone();
  other.courseType = CourseType::threeTrainingsForTest;
  other.name = QStringLiteral("Three trainings");
  open(new CourseSettingsScreen(other, playerMaker()));
  save("course_settings_none");
}

}  // namespace
}  // namespace lumaro::test
