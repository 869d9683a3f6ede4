// The course screens offscreen: the page with its steps, soundtrack check and start, the
// run with its countdown, live values, result and device loss, the results with their
// columns and card, and the soundtrack settings. The real run and settings holders run
// on the manual scheduler; the device session, players and playlists are fakes.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>

#include "app/api/service/token_service.h"
#include "app/component_library/bci_button.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/screen_factory.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/course/course_screens.h"
#include "app/screens/training/course/course_steps.h"
#include "app/screens/training/course_screens_fixture.h"
#include "app/support/event_drain.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::CourseStatus;

// Checks the course screens through their accessors, apart from one test that counts dark pixels.
// A test sets fields on the run, device or settings holders, opens a screen, moves time with the
// scheduler and reads what is shown. startRun() leads from the page to the first prompt of the run
// screen, and countDown() then carries it into the live run, so they are called in that order.
// Further suites cover the results and the settings, and one builds the whole app because closing
// the results has to land on a real main screen.
class CourseScreensTest : public CourseScreensFixture {
 protected:
  CourseOnboardingScreen* openPage(const BciCourse& course) {
    return open(new CourseOnboardingScreen(course, playerMaker()));
  }
  // The page, then the run screen pushed by "Start" (its countdown not yet moved).
  CourseExecutionScreen* startRun(const BciCourse& course) {
    // Comes before the page opens, so that Start is already enabled when it is checked below.
    deviceReady();
    auto* page = openPage(course);
    EXPECT_TRUE(page->buttons()->isStartEnabled()) << page->buttons()->startText().toStdString();
    page->buttons()->pressStart();
    // Start first asks for the courses again, and the run screen opens when that call completes,
    // so the completion is delivered here.
    deliverCompletions();
    auto* screen = topContent<CourseExecutionScreen>();
    // EXPECT and not ASSERT, because the fatal macros can be used only in functions that return
    // void.
    EXPECT_TRUE(screen);
    return screen;
  }
  // Runs the countdown to the start of the run.
  void countDown() { scheduler.advance(5s); }
};

// The fixture's folder goes with it, the preferences the settings screen wrote included,
// even though the screen on the window holds the settings until the window goes.
TEST(CourseScreensFixtureTest, LeavesNoFolderBehind) {
  struct Probe : CourseScreensFixture {
    // testing::Test leaves this method pure virtual, so the probe needs a body before the test can
    // create it by hand.
    void TestBody() override {}
    // Opens the settings screen, which holds the settings holder, and stores a choice.
    QString openTheSettingsAndStore() {
      open(new CourseSettingsScreen(openCourse(), playerMaker()));
      settings->add(
          CourseSettingsEventSave{auth->profile.email.value(), CourseType::stressResistance, QStringLiteral("rain")});
      settle();
      return folder.path();
    }
  };
  // Declared outside the inner block because the check comes after the probe, and with it the
  // temporary folder, has been destroyed.
  QString path;
  {
    Probe fixture;
    path = fixture.openTheSettingsAndStore();
  }
  EXPECT_FALSE(QDir(path).exists()) << path.toStdString();
}

TEST_F(CourseScreensTest, ThePageOpensByRouteNameWithTheCourse) {
  // The name used below can be resolved only after the course screens are registered with the
  // factory.
  registerCourseScreens(screenFactory());
  openScreen({QStringLiteral("CourseOnboardingScreen"), QVariant::fromValue(openCourse())});
  settle();
  auto* page = topContent<CourseOnboardingScreen>();
  ASSERT_TRUE(page);
  EXPECT_EQ(page->course().uuid, "course-1");
  EXPECT_EQ(page->steps().size(), 25u);
  EXPECT_EQ(page->shownTitle(), "Course training for stress resistance");
}

TEST_F(CourseScreensTest, TheStepsAndTheGridFollowTheCourse) {
  auto* page = openPage(openCourse());
  ASSERT_EQ(page->steps().size(), 25u);
  // The index counts from 0: the first step is done, so the second is the one selected.
  EXPECT_EQ(page->selectedStepIndex(), 1);
  ASSERT_TRUE(page->grid());
  const auto boxes = page->grid()->boxes();
  ASSERT_EQ(boxes.size(), 25u);
  EXPECT_EQ(boxes[0]->focusText(), "80%");
  EXPECT_EQ(boxes[0]->picture().path(), "assets/svg/check_filled.svg");
  EXPECT_EQ(boxes[1]->picture().path(), "assets/svg/lock_open.svg");
  EXPECT_EQ(boxes[5]->picture().path(), "assets/svg/locked.svg");
  EXPECT_EQ(boxes[5]->pictureColor(), QColor(255, 255, 255, 64)) << "no timer: white at 25 %";

  // In these two states the page shows no grid at all, so the accessor gives null instead of an
  // empty grid.
  for (auto status : {CourseStatus::progressWasReset, CourseStatus::tryAgain}) {
    auto other = openCourse();
    other.status = status;
    EXPECT_FALSE(openPage(other)->grid()) << "no grid for " << api::toString(status).toStdString();
  }
}

// Opaque pixels of `widget` rendered at ratio 2 inside `area` (widget coordinates) that
// are dark: a black mark, or a dark drawing on a light ground.
int darkOpaquePixels(QWidget* widget, const QRect& area) {
  QImage image(widget->size() * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  // Pixels the widget leaves unpainted keep alpha 0 and fail the alpha test below.
  image.fill(Qt::transparent);
  widget->render(&image);
  int dark = 0;
  // The image has two pixels per widget unit, and QRect::bottom() is the last row inside the
  // rectangle, hence the + 1. An area from 0 with height 12 has bottom 11 and gives rows 0 to 23.
  for (int y = area.top() * 2; y < (area.bottom() + 1) * 2; ++y)
    for (int x = area.left() * 2; x < (area.right() + 1) * 2; ++x) {
      const QColor c = image.pixelColor(x, y);
      // Demanding high alpha keeps half-transparent edge pixels out of the count.
      if (c.alpha() > 200 && c.lightness() < 60) ++dark;
    }
  return dark;
}

TEST_F(CourseScreensTest, StepPicturesKeepTheirMarksAndTheSettingsIconShowsOnItsButton) {
  auto* page = openPage(openCourse());
  ASSERT_TRUE(page->grid());
  auto* done = page->grid()->boxes()[0];
  ASSERT_EQ(done->picture().path(), "assets/svg/check_filled.svg");
  // The 12-pixel picture sits in the middle of the box, above the focus text.
  const QRect picture(done->width() / 2 - 6, 0, 12, done->height() / 2 + 6);
  // The path check above passes even if the mark is painted over, so the rendered pixels are
  // checked as well.
  EXPECT_GT(darkOpaquePixels(done, picture), 4) << "the check mark is lost to the colour";

  auto* settings = page->buttons()->findChild<BciButton*>(QStringLiteral("courseSettingsButton"));
  ASSERT_NE(settings, nullptr);
  auto* icon = settings->findChild<SvgPictureView*>();
  ASSERT_NE(icon, nullptr);
  ASSERT_TRUE(icon->isVisible());
  // The helper takes its area in the coordinates of the rendered widget, so the icon's corner is
  // mapped to the button first.
  EXPECT_GT(darkOpaquePixels(settings, QRect(icon->mapTo(settings, QPoint(0, 0)), icon->size())), 20)
      << "the icon is white on the white button";
}

// Takes the label through its stages: no device, a device without a baseline, then both. A course
// in a break overrides them, even with everything else ready.
TEST_F(CourseScreensTest, TheStartLabelFollowsTheDeviceAndTheBaseline) {
  auto* page = openPage(openCourse());
  EXPECT_EQ(page->buttons()->startText(), "Unavailable");
  device->device = true;
  // Setting the field alone notifies nobody; the emitted state makes the page look at the device
  // again.
  device->emitForTest(makeDeviceState<DataResistanceScreenState>());
  EXPECT_EQ(page->buttons()->startText(), "Loading...");
  EXPECT_FALSE(page->buttons()->isStartEnabled());
  run->setTrainingRelaxBaseline(0.5);
  device->emitForTest(makeDeviceState<DataResistanceScreenState>());
  EXPECT_EQ(page->buttons()->startText(), "Start");
  EXPECT_TRUE(page->buttons()->isStartEnabled());

  auto paused = openCourse();
  // The open step's timer lies two hours ahead, which puts the whole course in a break.
  paused.trainings[1].timer = in(2h);
  auto* pausedPage = openPage(paused);
  EXPECT_TRUE(pausedPage->isCourseInBreak());
  EXPECT_EQ(pausedPage->buttons()->startText(), "Unavailable");
  EXPECT_FALSE(pausedPage->buttons()->isStartEnabled());
}

TEST_F(CourseScreensTest, AnUnusableSoundtrackStoresTheDefaultAndTheCourseIsReady) {
  // The choice is stored before the page opens, because the page checks the soundtrack while it
  // loads and replaces one it cannot use.
  settings->add(
      CourseSettingsEventSave{auth->profile.email.value(), CourseType::stressResistance, QStringLiteral("rain")});
  deviceReady();
  auto* page = openPage(openCourse());
  EXPECT_FALSE(page->isLoading());
  ASSERT_TRUE(page->selectedPlaylist());
  EXPECT_EQ(page->selectedPlaylist()->name, builtIn().name);
  EXPECT_TRUE(page->isPlaylistReady());
  // The default is written back to the settings holder as well as shown, so the stored "rain" is
  // gone.
  EXPECT_EQ(settings->state().playlistName, builtIn().name);
  EXPECT_EQ(page->buttons()->startText(), "Start");
}

TEST_F(CourseScreensTest, WithoutAnEmailNoDefaultIsStoredAndTheLabelAsksForATune) {
  settings->add(
      CourseSettingsEventSave{auth->profile.email.value(), CourseType::stressResistance, QStringLiteral("rain")});
  // Cleared after the save, which reads the email with value() and would throw without one. With
  // no email there is nothing to store the default under, so the page keeps asking.
  auth->profile.email.reset();
  deviceReady();
  auto* page = openPage(openCourse());
  EXPECT_FALSE(page->isPlaylistReady());
  EXPECT_EQ(page->buttons()->startText(), "Choose a tune");
}

TEST_F(CourseScreensTest, StartHandsTheStepOverReloadsTheCoursesAndOpensTheRun) {
  auto* screen = startRun(openCourse());
  ASSERT_TRUE(screen);
  // Levels count from 1, so the selected step at index 1 runs as level 2.
  EXPECT_EQ(run->level, 2);
  EXPECT_EQ(run->trainingUuid, "training-0");
  EXPECT_EQ(run->courseUuid, "course-1");
  EXPECT_EQ(run->trainingDurationMs, 60000);
  EXPECT_EQ(run->lastTrainingRelaxationAvg, 0.5);
  EXPECT_EQ(run->lastBaseline, 0.4);
  // Comparing the whole log shows that Start reloads the courses exactly once and makes no other
  // logged call.
  EXPECT_EQ(calls, CallLog{"getCourses"});
}

TEST_F(CourseScreensTest, ACountdownFinishedRebuildsTheSteps) {
  auto paused = openCourse();
  paused.trainings[1].timer = in(2h);
  deviceReady();
  auto* page = openPage(paused);
  EXPECT_TRUE(page->isCourseInBreak());
  auto reached = paused;
  // The same course with the timer one second in the past, as it stands once the break is over.
  reached.trainings[1].timer = in(-1s);
  courses->onCourseCountdownFinished(reached);
  EXPECT_FALSE(page->isCourseInBreak());
  // The page takes over the course handed to it by the holder and does not merely redraw its old
  // copy.
  EXPECT_EQ(page->course(), reached);
}

TEST_F(CourseScreensTest, PromptsCountDownAndTheRunStartsAtTheFifthSecond) {
  auto* screen = startRun(openCourse());
  ASSERT_TRUE(screen);
  // The first prompt is read before time moves, so the list covers seconds 0 to 4: two of
  // breathing in, two of breathing out, then "Go!". The fifth second starts the run.
  QStringList prompts{screen->promptText()};
  for (int second = 1; second <= 4; ++second) {
    scheduler.advance(1s);
    prompts << screen->promptText();
    EXPECT_FALSE(screen->isStarted());
  }
  EXPECT_EQ(prompts, QStringList({"Breathe in", "Breathe in", "Breathe out", "Breathe out", "Go!"}));
  scheduler.advance(1s);
  EXPECT_TRUE(screen->isStarted());
  EXPECT_TRUE(device->isCourseRunning);
  EXPECT_TRUE(run->isRunning());
  EXPECT_EQ(screen->levelText(), "Level 2");
}

TEST_F(CourseScreensTest, LiveValuesShowTheDeviationInItsColour) {
  auto course = openCourse();
  // Nine minutes show up as "09:00" and leave the run far from its end while the four cases play.
  course.trainings[1].duration = 9;
  auto* screen = startRun(course);
  countDown();
  EXPECT_EQ(screen->timeText(), "09:00");
  struct Case {
    double threshold, relax;
    const char* shown;
    QRgb colour;
  };
  // The shown value is the distance from the threshold relative to it: (0.6 - 0.5) / 0.5 gives
  // 20%, and 0.4 gives -20%. A zero threshold cannot be divided by, so it shows 0% for a zero
  // value and 100% for a positive one. Zero and above share one colour, negative values have the
  // other.
  for (const Case& c : {Case{0.5, 0.6, "20%", 0xFFAAFFAB}, Case{0.5, 0.4, "-20%", 0xFFFF626A},
                        Case{0, 0, "0%", 0xFFAAFFAB}, Case{0, 0.3, "100%", 0xFFAAFFAB}}) {
    run->threshold = c.threshold;
    // Seven equal values push the previous case out, so the average equals the new value exactly.
    for (int i = 0; i < 7; ++i) run->setRelaxValue(c.relax);  // the smoothing window
    scheduler.advance(120ms);
    EXPECT_EQ(screen->deviationText(), c.shown);
    EXPECT_EQ(screen->deviationColour(), QColor::fromRgba(c.colour)) << c.shown;
  }
}

TEST_F(CourseScreensTest, ServerFailuresShowTheirPopUp) {
  startRun(openCourse());
  // The failure is reported while the run screen is on top, and the pop-up has to open over it.
  courses->report(CourseState::Kind::internalServerErrorCourse);
  settle();
  EXPECT_EQ(routeNames().back(), "popUp");
}

TEST_F(CourseScreensTest, TheRunEndsWithAResultAndTheResultsScreen) {
  // Set before Start, because the run reads the session id when it begins and the result cannot be
  // sent without one.
  device->currentSession = std::make_shared<NamedSession>(QStringLiteral("session-1"));
  auto* screen = startRun(openCourse());
  countDown();
  device->currentSession.reset();  // the session id was read at the start
  // One minute of the run with the relaxation above the threshold.
  for (int i = 0; i < 520; ++i) {
    run->setRelaxValue(10);
    scheduler.advance(120ms);
  }
  settle();
  EXPECT_TRUE(topContent<CourseResultsScreen>());
  EXPECT_FALSE(screen->tickersRunning());
  ASSERT_EQ(courses->sent.size(), 1u);
  const auto& sent = courses->sent.front();
  EXPECT_EQ(sent.externalSessionId, "session-1");
  EXPECT_EQ(sent.courseUuid, "course-1");
  EXPECT_EQ(sent.trainingUuid, "training-0");
  // The pushed value stays far above the threshold for the whole run, which gives the full 100
  // percent.
  EXPECT_EQ(sent.trainingResultPercent, 100);
  EXPECT_EQ(sent.isSuccessful, true);
  EXPECT_EQ(sent.sessionBaselineAvg, 0.5);
  // The text form of a UUID is 32 hex digits and 4 hyphens.
  EXPECT_EQ(sent.externalUuid->size(), 36);
  // Index 14 is the first digit of the third group, after 8 digits, a hyphen, 4 digits and another
  // hyphen; it holds the version.
  EXPECT_EQ(sent.externalUuid->at(14), QLatin1Char('1')) << "a time-based uuid";
}

TEST_F(CourseScreensTest, ARunWithoutASessionSendsNothingAndStillShowsTheResults) {
  startRun(openCourse());
  countDown();
  // No session was set on the device. The 61s run past the one-minute training, so the results
  // open although nothing is posted.
  scheduler.advance(61s);
  settle();
  EXPECT_TRUE(topContent<CourseResultsScreen>());
  EXPECT_TRUE(courses->sent.empty());
}

TEST_F(CourseScreensTest, ADeviceLossClosesTheRunAndThePage) {
  startRun(openCourse());
  // Five seconds of countdown and two of the run, so the loss hits a run in progress.
  scheduler.advance(7s);
  run->deviceDisconnected();
  settle();
  // Both the run and the course page are gone, unlike after a cancel, which returns to the page.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
}

TEST_F(CourseScreensTest, CancelStopsTheRunAndGoesBack) {
  auto* screen = startRun(openCourse());
  countDown();
  // Cancelling closes the run screen alone, and the course page below it becomes the top route
  // again.
  screen->onCancel();
  settle();
  EXPECT_FALSE(run->isRunning());
  EXPECT_TRUE(topContent<CourseOnboardingScreen>());
}

// ---- Results ----

class CourseResultsTest : public CourseScreensFixture {
 protected:
  // Fills the run holder before the screen is created, since the screen takes its grade, texts and
  // columns from there. The delay is in hours.
  CourseResultsScreen* results(double percentage, std::int64_t delay = 24) {
    run->resultPercentage = percentage;
    run->level = 2;
    run->stressCourse = StressCourse{.delay = delay};
    return open(new CourseResultsScreen(openCourse(), playerMaker()));
  }
  // Values alternate between 0 and 1. At the default spacing, 500 points fill one minute.
  void points(int count, std::chrono::milliseconds spacing = 120ms) {
    for (int i = 0; i < count; ++i) run->chartPoints.push_back({i % 2, start + spacing * i});
  }
};

TEST_F(CourseResultsTest, GradesOnTheCard) {
  struct Case {
    double percentage;
    const char* title;
    QRgb colour;
  };
  // The cases sit close to the lower limit: 49.5 is still "Good!" while exactly 49 is "Try again".
  for (const Case& c :
       {Case{74.3, "Perfect!", 0xFF8BFF89}, Case{49.5, "Good!", 0xFFFFE27B}, Case{49, "Try again", 0xFFFF626A}}) {
    auto* screen = results(c.percentage);
    EXPECT_EQ(screen->resultTitleText(), c.title);
    EXPECT_EQ(gradeColor(screen->grade()), QColor::fromRgba(c.colour));
  }
  // A delay of 1 takes the singular, and other counts such as 24 take the plural.
  EXPECT_TRUE(results(80, 1)->resultText().endsWith("1 hour."));
  EXPECT_TRUE(results(80, 24)->resultText().endsWith("24 hours."));
}

TEST_F(CourseResultsTest, ColumnsOfANineMinuteAndOfAShortRun) {
  points(9 * 500);
  auto* nine = results(50);
  // 4500 points at 120ms span nine minutes, and the check allows one column fewer.
  EXPECT_GE(nine->pillars().size(), 8u);
  EXPECT_EQ(nine->columnLabels().front(), "1m");
  run->chartPoints.clear();
  // 130 points cover only 15.6s, yet the axis still carries two minute labels.
  points(130);
  auto* shortRun = results(50);
  EXPECT_EQ(shortRun->columnLabels(), QStringList({"1m", "2m"}));
  run->chartPoints.clear();
  EXPECT_TRUE(results(50)->pillars().empty()) << "no points, no columns";
}

TEST_F(CourseResultsTest, TheCountOfAResetCourseAndTheSignal) {
  auto reset = openCourse();
  reset.status = CourseStatus::progressWasReset;
  auto* screen = open(new CourseResultsScreen(reset, playerMaker()));
  // A reset course counts from zero, whatever its trainings say.
  EXPECT_EQ(screen->stepIndicator()->countText(), "00/25");
  ASSERT_FALSE(players.empty());
  // The sound starts on opening the screen, without a tap, and the last player made belongs to it.
  EXPECT_TRUE(players.back()->calls.contains("play"));
  EXPECT_EQ(players.back()->volume(), 1);
}

// "Close" inside the root view, whose main screen needs the application's holders.
class CourseResultsInTheApp : public testing::Test {
 protected:
  CourseResultsInTheApp() {
    // The container is global, so leftovers are cleared before the signed-out services are
    // registered.
    getIt.resetForTesting();
    auto preferences = std::make_shared<QSettings>(folder.filePath(QStringLiteral("p.ini")), QSettings::IniFormat);
    registerSignedOutServices(preferences);
    auto makers = holders.makers();
    // The test keeps its own pointer to the run holder so that it can look at the chart points
    // after closing.
    makers.courseScreen = [this] { return run; };
    app = new MyApp(std::move(makers), &window);
    app->resize(390, 766);
    app->show();
    window.show();
    // Starts on tab 0, so that finding tab 2 selected later can only come from closing the
    // results.
    appRouter.startWith(new ::MainScreen(main_flow::mainScreenDependencies(), 0, false));
    settle();
  }
  ~CourseResultsInTheApp() override {
    // The root view is destroyed before the router drops its navigator and the deferred deletions
    // are delivered, so that no widget is left when the container is reset.
    delete app;
    appRouter.setNavigatorKey(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
  }
  void settle() { lumaro::test::settle(scheduler); }
  std::vector<QString> routes() const {
    std::vector<QString> names;
    // A route without a name is listed as "popUp", which keeps the list as long as the stack.
    for (const Route& route : app->navigator()->stack().routes())
      names.push_back(route.spec.name ? *route.spec.name : QStringLiteral("popUp"));
    return names;
  }

  // Declared first and so destroyed last: the folder stays until the members that may still use
  // the preferences file in it are gone.
  QTemporaryDir folder;
  ManualScheduler scheduler;
  ScopedLanguage language{QStringLiteral("en")};
  FakeHolders holders;
  std::shared_ptr<CourseScreenBloc> run = quietCourseScreenBloc();
  QWidget window;
  MyApp* app = nullptr;
};

TEST_F(CourseResultsInTheApp, CloseLeavesTheTrainingsTabAsTheOnlyRoute) {
  // One chart point and the running flag give the close something to clear; both are checked at
  // the end.
  run->chartPoints = {{1, app::currentInstant()}};
  auto device = holders.devices.back();
  device->isCourseRunning = true;
  BciCourse course{.trainingsTotalCount = 3, .status = api::CourseStatus::inProgress};
  appRouter.goTo(new CourseOnboardingScreen(course));
  // The results lie over the course page, so closing has two routes to remove.
  appRouter.goTo(new CourseResultsScreen(course, [] { return std::make_unique<FakeAudioPlayer>(); }));
  settle();
  auto* results = qobject_cast<CourseResultsScreen*>(app->navigator()->contentOf(app->navigator()->stack().top()->id));
  ASSERT_TRUE(results);
  results->onClose();
  settle();
  EXPECT_EQ(routes(), std::vector<QString>{"MainScreen"});
  auto* main = qobject_cast<::MainScreen*>(app->navigator()->contentOf(app->navigator()->stack().top()->id));
  ASSERT_TRUE(main);
  EXPECT_EQ(main->selectedTab(), 2);
  EXPECT_TRUE(run->chartPoints.empty());
  EXPECT_FALSE(device->isCourseRunning);
}

// ---- Settings ----

class CourseSettingsTest : public CourseScreensFixture {
 protected:
  CourseSettingsScreen* openSettings(BciCourse course) { return open(new CourseSettingsScreen(course, playerMaker())); }
};

TEST_F(CourseSettingsTest, AnUnmatchedNameSelectsTheDefault) {
  // The stored name matches no playlist, so the screen falls back on the default and does not open
  // without a selection.
  settings->add(
      CourseSettingsEventSave{auth->profile.email.value(), CourseType::stressResistance, QStringLiteral("gone")});
  auto* screen = openSettings(openCourse());
  ASSERT_TRUE(screen->selectedPlaylist());
  EXPECT_EQ(screen->selectedPlaylist(), screen->defaultPlaylist());
  EXPECT_EQ(screen->selectedPlaylist()->name, builtIn().name);
  // The cards list the playlists on offer, and the unknown name adds none.
  EXPECT_EQ(screen->cards().size(), 2u);
}

TEST_F(CourseSettingsTest, TheSampleToggles) {
  auto* screen = openSettings(openCourse());
  const Playlist rain = downloadable("rain");
  screen->preview("/tmp/rain.mp3", rain);
  EXPECT_EQ(screen->playingPlaylist(), rain);
  EXPECT_EQ(screen->listenedPlaylists(), std::vector<Playlist>{rain});
  // The same playlist a second time stops the sample, and a third call starts it again.
  screen->preview("/tmp/rain.mp3", rain);
  EXPECT_EQ(screen->playingPlaylist(), std::nullopt) << "the sample that plays stops";
  screen->preview("/tmp/rain.mp3", rain);
  const Playlist birds = builtIn();
  // Called while the rain sample plays: a different playlist replaces it in one step, without a
  // stop in between.
  screen->preview("/tmp/birds.mp3", birds);
  EXPECT_EQ(screen->playingPlaylist(), birds) << "another sample switches";
}

TEST_F(CourseSettingsTest, TheBubbleOpensClosesAndATapClosesIt) {
  auto* screen = openSettings(openCourse());
  const Playlist rain = downloadable("rain");
  screen->_handleInfoClick(rain, 100, QStringLiteral("Rain"));
  EXPECT_EQ(screen->bubblePlaylist(), rain);
  EXPECT_EQ(screen->bubbleTop(), 100);
  // A second click on the same playlist closes its bubble, and the third opens it again for the
  // tap below.
  screen->_handleInfoClick(rain, 100, QStringLiteral("Rain"));
  EXPECT_EQ(screen->bubblePlaylist(), std::nullopt);
  screen->_handleInfoClick(rain, 100, QStringLiteral("Rain"));
  QMouseEvent press(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  // sendEvent delivers the press at once, so the bubble's state can be read without settling.
  QCoreApplication::sendEvent(screen, &press);
  EXPECT_EQ(screen->bubblePlaylist(), std::nullopt);
}

TEST_F(CourseSettingsTest, AnotherCourseTypeHasNoSettings) {
  auto other = openCourse();
  // Soundtrack settings exist for the stress course; this type shows a text in place of the cards.
  other.courseType = CourseType::threeTrainingsForTest;
  auto* screen = openSettings(other);
  EXPECT_EQ(screen->noSettingsText(), "NO SETTINGS AVAILABLE FOR THIS COURSE");
  EXPECT_TRUE(screen->cards().empty());
}

TEST_F(CourseSettingsTest, BackKeepsTheChoiceAndSaveStoresIt) {
  auto* screen = openSettings(openCourse());
  screen->select(downloadable("rain"));
  screen->onBack();
  settle();
  // select() changes the screen alone. Going back leaves the stored name as it was, here still
  // empty, and the second half shows that onSave() is what writes it.
  EXPECT_EQ(settings->state().playlistName, std::nullopt);
  screen = openSettings(openCourse());
  screen->select(downloadable("rain"));
  screen->onSave();
  settle();
  EXPECT_EQ(settings->state().playlistName, "rain");
}

}  // namespace
}  // namespace lumaro::test
