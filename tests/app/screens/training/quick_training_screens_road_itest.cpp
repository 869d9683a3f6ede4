// The quick-training screens' road with the backend: the real quick-training, settings and
// playlist holders with the real backend client against the fake backend over TLS, on
// the manual scheduler. From the trainings tab the six-minute training's onboarding
// stores the built-in default, the settings are saved, the run is fed relaxation values
// as the device session pushes them, the rainbow results close on the trainings tab and
// the result reaches the backend.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "app/api/service/token_service.h"
#include "app/bloc/course/course_cubit.h"
#include "app/bloc/course/course_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/guided_meditation_settings_screen.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/quick_training_onboarding_screen.h"
#include "app/screens/training/quick_trainings_execution_screen.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/training_screens.h"
#include "app/screens/training/trainings_screen.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/support/backend_fixture.h"
#include "app/support/event_drain.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/scoped_language.h"
#include "app/utils/instant.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using api::OrderedJson;

// Takes one training through the whole app, from loading the lists to the posted result, with only
// the device, the account and other side holders faked. The constructor swaps the real holders
// into the fake set before the app is built, and the destructor undoes the global changes once the
// app is gone. In the test, replies are scripted before the calls that need them, and the lists
// and baselines are in place before the main screen opens. Screen steps move on with settle() on
// the manual scheduler, while backend traffic is awaited with pumpUntil().
class QuickTrainingScreensRoad : public BackendClientTest {
 protected:
  QuickTrainingScreensRoad() {
    signIn();
    // Wall time is tied to the manual scheduler, so both advance by the same amount during the
    // run.
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    // The address must be the one storedChoice() uses, because the preference key is built from
    // it.
    holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QStringLiteral("ann@example.com"); };
    holders.setUpDevice = [](FakeDeviceScreenBloc& device) {
      device.device = true;
      device.setConnectionState(1);
    };
    registerTrainingScreens(screenFactory());
    registerTrainingResultsScreens(screenFactory());
    // This default is shared by the whole process. The member productPlayers has copied the old
    // one before the constructor's body runs, and the destructor puts it back.
    TrainingResultsFrame::defaultPlayerMaker() = [] { return std::make_unique<FakeAudioPlayer>(); };
    // Starts from the full fake set and replaces five makers. MyApp takes the set by move, so
    // every replacement has to come before it is constructed.
    auto makers = holders.makers();
    makers.quickTraining = [this] { return quick; };
    makers.quickTrainingSettings = [this] { return settings; };
    makers.playlist = [this] { return playlists; };
    makers.courseScreen = [this] { return run; };
    makers.course = [this] { return courses; };
    app = new MyApp(std::move(makers), &window);
    app->resize(390, 766);
    app->show();
    window.show();
  }
  ~QuickTrainingScreensRoad() override {
    // The app is deleted by hand while the window, the holders and the scheduler still exist; this
    // also takes it out of the window's children, so the window does not delete it again.
    delete app;
    // The router is global and outlives this app, so it must not keep the deleted navigator's key.
    appRouter.setNavigatorKey(nullptr);
    // Objects released with deleteLater() are destroyed here, before the services and the clock
    // they may use are reset.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
    app::setWallClock({});
    TrainingResultsFrame::defaultPlayerMaker() = productPlayers;
  }

  // Hides the namespace function of the same name, hence the qualified call.
  void settle() { lumaro::test::settle(scheduler, 1s, 1); }
  // Gives null when the top route has no content or holds another type, so it can serve as a loop
  // condition while a screen is awaited.
  template <typename T>
  T* top() const {
    QWidget* content = app->navigator()->contentOf(app->navigator()->stack().top()->id);
    return content ? qobject_cast<T*>(content) : nullptr;
  }
  // Reads the preferences directly instead of asking the settings holder, so a match proves that
  // the choice was written. With nothing stored the result is an empty string.
  QString storedChoice(QuickTrainingType type) const {
    return preferences->value(QuickTrainingSettingsBloc::playlistKey(QStringLiteral("ann@example.com"), type))
        .toString();
  }
  std::size_t routeCount() const { return app->navigator()->stack().routes().size(); }

  const TrainingResultsFrame::PlayerMaker productPlayers = TrainingResultsFrame::defaultPlayerMaker();
  ScopedLanguage language{QStringLiteral("en")};
  app::Instant start{std::chrono::seconds(1'780'000'000)};
  FakeHolders holders;
  std::shared_ptr<QuickTrainingCubit> quick = std::make_shared<QuickTrainingCubit>(
      [] { return std::make_unique<FakeAudioPlayer>(); }, std::make_shared<FakeFileCache>(), api());
  std::shared_ptr<QuickTrainingSettingsBloc> settings = std::make_shared<QuickTrainingSettingsBloc>(preferences);
  std::shared_ptr<PlaylistCubit> playlists = std::make_shared<PlaylistCubit>(
      api(), std::make_shared<FakeFileCache>(), [] { return std::make_unique<FakeAudioPlayer>(); });
  std::shared_ptr<CourseScreenBloc> run = quietCourseScreenBloc();
  std::shared_ptr<CourseCubit> courses = std::make_shared<CourseCubit>(api(), std::make_shared<AlwaysOnline>());
  QWidget window;
  MyApp* app = nullptr;
};

TEST_F(QuickTrainingScreensRoad, ASixMinuteRunFromTheTabIsShownPostedAndClosed) {
  // The backend offers no playlists, so the default found later can only be a built-in one.
  backend.Script("GET", "/playlists/list", {{.status = 200, .body = R"({"list": [], "success": true})"}});
  backend.Script(
      "GET", "/quick-trainings/list",
      {{.status = 200,
        .body = R"({"list": [{"uuid": "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7", "duration": 6}], "success": true})"}});
  bool loaded = false;
  // The callback marks the request as finished whatever its result; whether the trainings arrived
  // shows later, when the tab is searched for the six-minute one.
  playlists->getPlaylists(QStringLiteral("en"), [&](AsyncResult) { loaded = true; });
  ASSERT_TRUE(pumpUntil([&] { return loaded; }));
  loaded = false;
  courses->getQuitTrainings([&](AsyncResult) { loaded = true; });
  ASSERT_TRUE(pumpUntil([&] { return loaded; }));
  // The calibration's session and baselines, as the device session reports them.
  run->setTrainingRelaxBaseline(0.5);
  // The session name and the baseline of 0.5 are checked again in the posted result, so they must
  // match the expectations below.
  quick->onQuickCalibrationCompleted(QStringLiteral("session-1"), 0.5);
  quick->onBaselinesReceived(0, 0.2, 0.3, 0, 0, 0.5);
  // Index 2 is the trainings tab, the same index expected when the run has closed.
  appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 2, false));
  settle();
  ASSERT_FALSE(holders.devices.empty());
  auto device = holders.devices.back();

  // The tab lists the backend's six-minute training; its card opens the onboarding, which
  // stores the built-in default.
  auto* tab = top<MainScreen>()->findChild<TrainingsScreen*>();
  ASSERT_TRUE(tab);
  // Search and end check use this one list, as iterators may only be compared within the same
  // container.
  const auto& shown = tab->shownQuickTrainings();
  const auto sixMinutes = std::ranges::find_if(
      shown, [](const QuickTraining& t) { return t.type == QuickTrainingType::universal6mTraining; });
  ASSERT_NE(sixMinutes, shown.end());
  tab->openQuickTraining(*sixMinutes);
  settle();
  auto* onboarding = top<QuickTrainingOnboardingScreen>();
  ASSERT_TRUE(onboarding);
  ASSERT_TRUE(onboarding->defaultPlaylist().has_value());
  ASSERT_TRUE(onboarding->isStartReady());
  EXPECT_EQ(storedChoice(QuickTrainingType::universal6mTraining), *onboarding->defaultPlaylist()->name)
      << "the default was saved";

  // Settings: saved, back on the onboarding.
  onboarding->onSettings();
  settle();
  auto* edit = top<GuidedMeditationSettingsScreen>();
  ASSERT_TRUE(edit);
  edit->save();
  settle();
  // Comparing pointers shows that the settings returned to the same onboarding, not to a new one.
  ASSERT_EQ(top<QuickTrainingOnboardingScreen>(), onboarding);

  // Start: the countdown, then the six-minute screen over the execution screen.
  top<QuickTrainingOnboardingScreen>()->onStart();
  settle();
  ASSERT_TRUE(top<QuickTrainingsExecutionScreen>());
  // Stops as soon as the screen appears. The limit of 8 turns makes a missing screen fail the
  // assertion below instead of looping forever.
  for (int i = 0; i < 8 && !top<QuickTraining6mExecutionScreen>(); ++i) settle();
  ASSERT_TRUE(top<QuickTraining6mExecutionScreen>());

  // The device session pushes a rising relaxation value every 100 ms for 150 s, then none.
  const auto fed = scheduler.now();
  // The reply is scripted before the feeding starts, since the app posts the result without a
  // further step by the test.
  backend.Script("POST", "/quick-training-results/add", {{.status = 200, .body = R"({"success": true})"}});
  auto feeding = appScheduler().callEvery(100ms, [&] {
    const double t = std::chrono::duration<double>(scheduler.now() - fed).count();
    device->readingsForTest().trainingValue = 0;
    // The value starts at the baseline of 0.5 and climbs by 0.002 a second: 0.6 after 50 s, just
    // under 0.8 before 150 s, then 0.
    device->readingsForTest().trainingRelaxValue = t < 150 ? 0.5 + 0.002 * t : 0.0;
    device->notifyReadingsForTest({Reading::training});
  });
  for (int i = 0; i < 400 && !top<BciRainbowResultsScreen>(); ++i) settle();
  // The callback refers to locals of this test, so it is cancelled before an assertion can leave
  // the function.
  feeding.cancel();
  auto* results = top<BciRainbowResultsScreen>();
  ASSERT_TRUE(results);
  EXPECT_FALSE(results->result()->headline().isEmpty());

  // The results screen may show before the request has reached the backend, so the request is
  // awaited separately.
  ASSERT_TRUE(pumpUntil([&] { return backend.Requests("/quick-training-results/add").size() == 1; }));
  const auto sent = OrderedJson::parse(backend.Requests("/quick-training-results/add")[0].body);
  EXPECT_EQ(sent.at("quickTrainingUuid"), "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7");
  EXPECT_EQ(sent.at("externalSessionId"), "session-1");
  EXPECT_EQ(sent.at("levelStarted"), 1);
  EXPECT_EQ(sent.at("relaxBaseline"), 0.5);
  // Only the sign is checked, which leaves the exact percentage to the scoring rules.
  EXPECT_GT(sent.at("resultPercent").get<int>(), 0);

  // "Ok": the trainings tab as the only route.
  results->onOk();
  settle();
  // A count of one proves that the onboarding, execution and results routes have all been removed,
  // not just covered by a new main screen.
  ASSERT_EQ(routeCount(), 1u);
  auto* main = top<MainScreen>();
  ASSERT_TRUE(main);
  EXPECT_EQ(main->selectedTab(), 2);
}

}  // namespace
}  // namespace lumaro::test
