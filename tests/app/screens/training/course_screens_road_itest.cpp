// The course screens' road with the backend: the real course, settings, playlist and run
// holders with the real backend client against the fake backend over TLS, on the
// manual scheduler. A golden course list gives the course page; "Start" runs its
// one-minute training with relaxation values pushed as the device session pushes them;
// the result reaches the backend as the golden body; the results close on the
// trainings tab. The device road: the device session over the SDK binding with the
// real library and the sine-wave device; losing the device during a run closes the run
// and the course page, and no result is sent.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QRegularExpression>
#include <QTest>

#include <fstream>

#include "app/api/service/token_service.h"
#include "app/bloc/course/course_cubits.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/di/get_it.h"
#include "app/generated/localization_scope.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/productivity/productivity_fixture.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/course/course_execution_screen.h"
#include "app/screens/training/course/course_onboarding_screen.h"
#include "app/screens/training/course/course_results_screen.h"
#include "app/support/backend_fixture.h"
#include "app/support/event_drain.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"
#include "library_test_paths.h"
#include "tests/app/screens/training/screen_device_road.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::OrderedJson;

// Follows a course run from the page to its end along two paths that both navigate through the
// global appRouter. In the first, the JSON loaded here supplies the wall clock, the scripted
// answers and the expected request body; the test moves time with the scheduler and pumps events
// until network answers arrive. In the second, a device is found, connected and dropped again,
// while a recording course holder shows whether a result was sent. The order matters in both: the
// baseline, the soundtrack and the device must be in place before Start is pressed.
OrderedJson golden() {
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/course_screens/road.json");
  return OrderedJson::parse(in);
}

class CourseScreensRoad : public BackendClientTest {
 protected:
  CourseScreensRoad() {
    signIn();
    const auto clock = QDateTime::fromString(QString::fromStdString(data.at("wallClock")), Qt::ISODateWithMs);
    start = app::Instant(std::chrono::milliseconds(clock.toMSecsSinceEpoch()));
    // Wall time is the golden start plus the scheduler's time, so advancing the scheduler by 65s
    // also moves the timestamps the app writes by 65s.
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    // The container is global, so it is emptied before this fixture's factories go in; they
    // capture this and are removed again in the destructor.
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    // The email is needed for the soundtrack check: without one the page stores no default and
    // Start stays unavailable.
    holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QStringLiteral("ann@example.com"); };
    holders.setUpDevice = [](FakeDeviceScreenBloc& device) {
      device.device = true;
      // A run without a current session posts no result, so the fake device gets one here.
      device.currentSession = std::make_shared<NamedSession>(QStringLiteral("s-1"));
    };
    // Starts from the fake makers and swaps in the four real holders under test; the device and
    // the sign-in stay fake.
    auto makers = holders.makers();
    makers.course = [this] { return courses; };
    makers.courseSettings = [this] { return settings; };
    makers.playlist = [this] { return playlists; };
    makers.courseScreen = [this] { return run; };
    app = new MyApp(std::move(makers), &window);
    app->resize(390, 766);
    app->show();
    window.show();
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 2, false));
    settle();
  }
  ~CourseScreensRoad() override {
    // The view goes first, then the router lets go of its navigator, and then widgets waiting in
    // deleteLater are destroyed while the holders are still alive.
    delete app;
    appRouter.setNavigatorKey(nullptr);
    // No event loop runs at this point, so pending deferred deletions have to be delivered by
    // hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
    // The clock function captures this and must not outlive the fixture.
    app::setWallClock({});
  }

  // Called again before each reload the test expects: the first load, the one made by Start and
  // the one after the result is posted.
  void answerCourses() {
    backend.Script("GET", "/profile-courses/list", {{.status = 200, .body = data.at("courses").dump()}});
  }
  // Turns a callback call into a blocking one by pumping events until it completes. The result
  // itself is ignored, so callers check the holder's state afterwards.
  void wait(const std::function<void(AsyncDone)>& step) {
    bool done = false;
    step([&](AsyncResult) { done = true; });
    ASSERT_TRUE(pumpUntil([&] { return done; }));
  }
  void settle() { lumaro::test::settle(scheduler, 1s, 1); }
  // Gives null when the top route has no content or shows another type, which lets tests poll it
  // as a condition. The stack must hold at least one route.
  template <typename T>
  T* top() const {
    QWidget* content = app->navigator()->contentOf(app->navigator()->stack().top()->id);
    return content ? qobject_cast<T*>(content) : nullptr;
  }

  // Member initialisers run before the constructor body, so the JSON is parsed by the time the
  // body reads wallClock from it.
  OrderedJson data = golden();
  ScopedLanguage language{QStringLiteral("en")};
  app::Instant start;
  FakeHolders holders;
  std::shared_ptr<CourseCubit> courses = std::make_shared<CourseCubit>(api(), std::make_shared<AlwaysOnline>());
  std::shared_ptr<CourseSettingsBloc> settings = std::make_shared<CourseSettingsBloc>(preferences);
  std::shared_ptr<PlaylistCubit> playlists = std::make_shared<PlaylistCubit>(
      api(), std::make_shared<FakeFileCache>(), [] { return std::make_unique<FakeAudioPlayer>(); });
  std::shared_ptr<CourseScreenBloc> run = quietCourseScreenBloc();
  // Declared after the holders, so it is destroyed before them and its widgets do not outlive what
  // they use.
  QWidget window;
  MyApp* app = nullptr;
};

TEST_F(CourseScreensRoad, AGoldenCourseIsRunPostedAndClosed) {
  // The backend offers no playlists, which leaves the built-in one as the soundtrack the page can
  // fall back on.
  backend.Script("GET", "/playlists/list", {{.status = 200, .body = R"({"list": [], "success": true})"}});
  wait([&](AsyncDone done) { playlists->getPlaylists(QStringLiteral("en"), done); });
  answerCourses();
  wait([&](AsyncDone done) { courses->getCourses(done); });
  ASSERT_EQ(courses->courses().size(), 1u);
  auto device = holders.devices.back();

  // The device session has its relaxation baseline.
  run->setTrainingRelaxBaseline(1.0);
  auto* page =
      new CourseOnboardingScreen(courses->courses().front(), [] { return std::make_unique<FakeAudioPlayer>(); });
  appRouter.goTo(page);
  settle();
  std::vector<StressCourseState> states;
  for (const auto& step : page->steps()) states.push_back(step.state);
  EXPECT_EQ(states, (std::vector{StressCourseState::perfect, StressCourseState::start, StressCourseState::locked}));
  EXPECT_TRUE(page->isPlaylistReady()) << "the built-in default was stored";
  ASSERT_TRUE(page->buttons()->isStartEnabled()) << page->buttons()->startText().toStdString();

  // Start: the courses reload, then the run opens.
  answerCourses();
  page->buttons()->pressStart();
  // The reload behind Start goes through the network client, so events are pumped until the run
  // screen appears instead of advancing the scheduler.
  ASSERT_TRUE(pumpUntil([&] { return top<CourseExecutionScreen>() != nullptr; }));
  EXPECT_EQ(run->trainingDurationMs, 60000);

  // The device session pushes a relaxation value every 100 ms.
  auto feeding = appScheduler().callEvery(100ms, [this] { run->setRelaxValue(1.5); });
  // The post and the reload that follows it happen when the run ends, so both answers are scripted
  // before time moves.
  backend.Script("POST", "/profile-course-progresses/training",
                 {{.status = 200, .body = data.at("progressAnswer").dump()}});
  answerCourses();
  // Covers the five-second countdown; the run is live afterwards.
  scheduler.advance(5s);
  EXPECT_TRUE(device->isCourseRunning);
  // Up to 70 rounds with a 1s step leave some slack over the 60000ms training, and the loop stops
  // as soon as the results open.
  for (int i = 0; i < 70 && !top<CourseResultsScreen>(); ++i) settle();
  feeding.cancel();
  ASSERT_TRUE(top<CourseResultsScreen>());
  // The results screen can open before the request has reached the fake backend, so its arrival is
  // awaited separately.
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/profile-course-progresses/training").size() == 1; }));

  OrderedJson posted = OrderedJson::parse(backend.Requests("/profile-course-progresses/training").front().body);
  const QString finishedAt = QString::fromStdString(posted.at("finishedAt").get<std::string>());
  const QString uuid = QString::fromStdString(posted.at("externalUuid").get<std::string>());
  // The date, hour and minute are fixed because the clock is simulated; the seconds and the
  // fraction are left open.
  EXPECT_TRUE(QRegularExpression(R"(^2026-12-17 07:01:\d\d\.\d{3,6}Z$)").match(finishedAt).hasMatch())
      << finishedAt.toStdString();
  // The 1 that opens the third group is the version digit of a time-based UUID.
  EXPECT_TRUE(
      QRegularExpression(R"(^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}$)").match(uuid).hasMatch())
      << uuid.toStdString();
  // These two values differ from run to run, so they are replaced by fixed markers. Both keys
  // exist, since at() above would have thrown otherwise, and assigning to an existing key keeps
  // its place, so comparing the dumps also checks the key order.
  posted["finishedAt"] = "<finishedAt>";
  posted["externalUuid"] = "<externalUuid>";
  EXPECT_EQ(posted.dump(), data.at("progressBody").dump()) << "the nine keys in order";
  // The count comes from the last scripted course list, which shows that the reload after the post
  // has arrived.
  ASSERT_TRUE(pumpUntil([&] { return courses->state().trainingsCompletedCount == 2; }));

  // The results close on the trainings tab.
  auto* results = top<CourseResultsScreen>();
  EXPECT_EQ(results->resultTitleText(), "Perfect!");
  results->onClose();
  settle();
  // Closing removes the course page along with the results and leaves the main screen as the
  // single route.
  ASSERT_EQ(app->navigator()->stack().routes().size(), 1u);
  auto* main = top<MainScreen>();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->selectedTab(), 2);
  EXPECT_FALSE(device->isCourseRunning);
  EXPECT_TRUE(run->chartPoints.empty());
}

// The course holder of the device road: it reloads at once and records any result.
class RecordingCourseCubit final : public CourseCubit {
 public:
  void getCourses(AsyncDone done) override { complete(done); }
  void sendCourseProgress(const api::ProfileCourseProgressRequest& request,
                          std::function<void(ProgressResult)> done) override {
    sent.push_back(request);
    done(std::nullopt);
  }
  std::vector<api::ProfileCourseProgressRequest> sent;
};

// Adds nothing to the base; it gives the test a suite name of its own.
class CourseDeviceRoad : public ScreenDeviceRoad {};

TEST_F(CourseDeviceRoad, LosingTheSineDeviceDuringARunClosesTheRunAndThePage) {
  const auto signedIn = makeSineDeviceSession();
  bloc->initClientHandlersAndConnection(QString::fromStdString(signedIn.access));
  // The search for devices below needs the locator, which appears some time after the connection
  // is set up.
  ASSERT_TRUE(waitFor([&] { return bloc->connection().locator() != nullptr; }, 20));
  bloc->onClickedRequestDevices(true);
  ASSERT_TRUE(waitFor(
      [&] {
        return std::ranges::any_of(bloc->devices(), [](const DeviceInfo& d) { return d.name == "sin-wave device"; });
      },
      20));
  // Dereferenced without an end check because the wait above has just seen this name in the list.
  const auto found =
      *std::ranges::find_if(bloc->devices(), [](const DeviceInfo& d) { return d.name == "sin-wave device"; });
  // The first call, with true, starts the search; this one passes the found id to connect to that
  // device.
  bloc->onClickedRequestDevices(false, found.id);
  ASSERT_TRUE(waitFor([&] { return bloc->connectionState() == 1 && bloc->hasDevice(); }, 20));
  // The baseline, as the device session sets it after a calibration.
  run->setTrainingRelaxBaseline(1.0);

  auto courses = std::make_shared<RecordingCourseCubit>();
  auto auth = std::make_shared<FakeAuthCubit>();
  auth->profile.email = QStringLiteral("ann@example.com");
  auto settings = std::make_shared<CourseSettingsBloc>(preferences);
  auto playlists = std::make_shared<FakePlaylistCubit>(std::make_shared<FakeFileCache>());
  playlists->set(PlaylistCubit::builtInPlaylists());
  // The template argument is the type a holder is provided under, so derived holders are cast to
  // their base. The lambdas for the local holders capture the shared pointers by value, which
  // keeps them alive with the lambdas.
  provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(bloc); });
  provide<CourseScreenBloc>(&window, [this] { return run; });
  provide<CourseSettingsBloc>(&window, [settings] { return settings; });
  provide<AuthCubit>(&window, [auth] { return std::static_pointer_cast<AuthCubit>(auth); });
  provide<PlaylistCubit>(&window, [playlists] { return std::static_pointer_cast<PlaylistCubit>(playlists); });
  provide<CourseCubit>(&window, [courses] { return std::static_pointer_cast<CourseCubit>(courses); });
  new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);

  // A timer that ran out an hour ago leaves the first training open to start; the second has no
  // timer.
  const QString past = api::isoDateTime(app::toLocalDateTime(app::wallClockNow()).addSecs(-3600));
  BciCourse course{.name = QStringLiteral("Calm"),
                   .uuid = QStringLiteral("c-1"),
                   .trainingsTotalCount = 2,
                   .status = api::CourseStatus::inProgress,
                   .trainings = {BciTraining{.uuid = QStringLiteral("t-1"), .duration = 1, .timer = past},
                                 BciTraining{.uuid = QStringLiteral("t-2"), .duration = 1}}};
  auto* page = new CourseOnboardingScreen(course, [] { return std::make_unique<FakeAudioPlayer>(); });
  appRouter.goTo(page);
  // The buttons may not exist on the first polls, so the pointer is tested before it is used.
  ASSERT_TRUE(waitFor([&] { return page->buttons() && page->buttons()->isStartEnabled(); }, 10));
  page->buttons()->pressStart();
  // Three routes are the starting one, the course page and the run.
  ASSERT_TRUE(waitFor([&] { return navigator->stack().routes().size() == 3; }, 10));
  auto* screen = qobject_cast<CourseExecutionScreen*>(navigator->contentOf(navigator->stack().top()->id));
  ASSERT_TRUE(screen);
  // Waits for the live run, so that the disconnect below hits a run in progress and not its
  // countdown.
  ASSERT_TRUE(waitFor([&] { return screen->isStarted(); }, 10));
  EXPECT_TRUE(bloc->isCourseRunning);

  bloc->disconnectDevice();
  ASSERT_TRUE(waitFor([&] { return navigator->stack().routes().size() == 1; }, 20));
  EXPECT_FALSE(run->isRunning());
  // A missing request gives no event to wait for, so a late one gets half a second to show up
  // before the list is checked.
  QTest::qWait(500);
  EXPECT_TRUE(courses->sent.empty());
  EXPECT_FALSE(bloc->isCourseRunning);
}

}  // namespace
}  // namespace lumaro::test
