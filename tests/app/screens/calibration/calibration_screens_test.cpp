// The calibration screens, the IAF welcome and the experimental sheet, offscreen on the
// manual scheduler: the root view with fake neighbours, the device session holder of the
// library over the fake device library, fake players and temporary preferences.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QBoxLayout>
#include <QCoreApplication>
#include <QDir>
#include <QGraphicsEffect>
#include <QLabel>
#include <QSettings>
#include <QTest>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/secret_store.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_learn_screen.h"
#include "app/screens/calibration/calibration_ring.h"
#include "app/screens/calibration/calibration_screen.h"
#include "app/screens/calibration/calibration_screens.h"
#include "app/screens/calibration/calibration_settings_screen.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/screens/calibration/confetti.h"
#include "app/screens/calibration/iaf_welcome_screen.h"
#include "app/screens/calibration/stats/stats_graph_widget.h"
#include "app/screens/calibration/stats/stats_horizontal_widget.h"
#include "app/screens/calibration/stats/stats_multi_graph_widget.h"
#include "app/screens/calibration/stats/stats_widget.h"
#include "app/screens/calibration/top_screen.h"
#include "app/screens/experimental_settings/experimental_settings_screen.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/support/event_drain.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_offline_store.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/gallery.h"
#include "app/support/manual_scheduler.h"
#include "app/support/my_logger_capture.h"
#include "app/support/scoped_language.h"
#include "app/utils/local_notification.h"
#include "app_test_paths.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;

// The holder with its state emission open to the test.
class TestDeviceBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
  // Builds the state for the named type with makeDeviceState and emits it through the inherited
  // emitState, so a test can make the screens react without any event from the device library.
  // Values the screens read from the holder, such as the IAF or isMonitoringStarted, have to be
  // set before the call.
  template <typename State>
  void report() {
    emitState(makeDeviceState<State>());
  }
  // Results the calibration would bring, set directly.
  void setFailReason(FailReason reason) {
    // FailReason::None is stored as a success that keeps the IAF and IAPF already held; every
    // other reason is stored as a failure.
    if (reason == FailReason::None)
      calibration_.succeeded(calibration_.iaf(), calibration_.iapf(), 0);
    else
      calibration_.failed(reason);
  }
  // Replaces the IAF and keeps the current IAPF. Where an open screen must react, the test follows
  // it with report(), as the welcome test does with DataNfbState.
  void setIaf(double value) { calibration_.succeeded(value, calibration_.iapf(), 0); }
};

// A settings holder that can be held in its loading state.
class HeldSettingsBloc final : public CalibrationSettingsBloc {
 public:
  using CalibrationSettingsBloc::CalibrationSettingsBloc;
  // Emits a loading state with nothing loading behind it, so the screen stays in it until
  // release() emits the same three values as data.
  void holdLoading() { emitState(CalibrationState::loading(50, false, BciSound::tick)); }
  void release() { emitState(CalibrationState::data(50, false, BciSound::tick)); }
};

// The asset a player was given last.
QString pathOf(const std::optional<AudioSource>& source) {
  // An empty optional and a source of another kind both give a null pointer here, and so an empty
  // path.
  const auto* asset = source ? std::get_if<AudioAssetSource>(&*source) : nullptr;
  return asset ? asset->path : QString();
}

// The eight values handed to onNfbCalibrated: the caller picks the IAF and IAPF, the rest are
// fixed. The sixth, 0.75, is the one the success test expects back as the quick calibration value.
std::array<double, 8> result(double iaf, double iapf) { return {iaf, iapf, 1, 1, 2, 0.75, 8, 12}; }

// The constructor only prepares fakes and makers; no view or device holder exists until start().
// Much of what it sets is global (the container, the player maker, the library path, the
// notification service), so the destructor has to put each of these back or the next test in the
// process would inherit it.
class CalibrationScreensTest : public testing::Test {
 protected:
  CalibrationScreensTest() {
    // Clears the call counts and forced results of the fake library, since tests compare counts
    // such as one kvCSession_Start exactly. The path to the fake is set after the API's own reset
    // and before any holder is made.
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    getIt.resetForTesting();
    // Storage lives in an ini file in the temporary folder with secrets in memory, so a run leaves
    // the user's own settings alone.
    storage = std::make_shared<api::LocalStorageService>(
        std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat),
        std::make_shared<api::MemorySecretStore>());
    // The last argument looks the API service up when it is called, not now: the service is only
    // obtained from containerApiService() a few lines further down.
    tokens = std::make_shared<api::TokenService>(
        storage,
        OfflineRepositories{std::make_shared<InMemorySessionRepository>(), std::make_shared<InMemoryNfbRepository>(),
                            std::make_shared<InMemoryStateRepository>(),
                            std::make_shared<InMemoryOtherRequestRepository>()},
        [] { return getIt.get<BaseApiService>(); });
    // The factory captures the fixture, so the container must be emptied before the fixture's
    // members go; the destructor does that.
    getIt.registerLazySingleton<api::TokenService>([this] { return tokens; });
    api = containerApiService();
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    // Records each player a screen asks for in the order they are made, so screenPlayers.back() is
    // the newest. The device holder's players go to sessionPlayers instead, which keeps the
    // completion signal apart from the sound played during the measurement.
    calibration::playerMaker() = [this] {
      auto player = std::make_shared<FakeAudioPlayer>();
      screenPlayers.push_back(player);
      return std::shared_ptr<AudioPlayer>(player);
    };
    // A file of its own, so the experimental values don't mix with those of the storage service.
    experimentalPreferences =
        std::make_shared<QSettings>(QString::fromStdString((folder / "x.ini").string()), QSettings::IniFormat);
    makers = holders.makers();
    // Keeps the holder under its test type while the root view gets it as the plain base type.
    // bloc stays null until the view calls this maker.
    makers.device = [this](auto chart, auto courseScreen, auto statistics) {
      DeviceScreenBlocSettings settings;
      settings.deviceType = BciDeviceType::SinWave;
      settings.apiService = api;
      settings.tokenService = tokens;
      settings.makeAudioPlayer = [this] {
        auto player = std::make_shared<FakeAudioPlayer>();
        sessionPlayers.push_back(player);
        return std::shared_ptr<AudioPlayer>(player);
      };
      bloc = std::make_shared<TestDeviceBloc>(chart, courseScreen, statistics, settings);
      return std::static_pointer_cast<DeviceScreenBloc>(bloc);
    };
    makers.experimental = [this] {
      experimental = std::make_shared<ExperimentalBloc>([this] { return experimentalPreferences; });
      return experimental;
    };
    holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QStringLiteral("ana@example.org"); };
    window.resize(390, 766);
  }
  ~CalibrationScreensTest() override {
    // The view goes first, while the holders, the container and the scheduler its screens use are
    // still alive. Deleting it also takes it out of its parent window, so the window won't delete
    // it again. Without start() the pointer is null and the delete does nothing.
    delete app;
    appRouter.setNavigatorKey(nullptr);
    // No event loop is running that would carry out deleteLater(), so the pending deletions are
    // delivered by hand before the objects they may refer to are released.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    bloc.reset();
    // The maker set in the constructor captures this fixture; leaving it in place would keep a
    // dangling pointer for the next caller.
    calibration::playerMaker() = [] { return std::shared_ptr<AudioPlayer>(makeAudioPlayer()); };
    LocalNotificationService::setInstance(nullptr);
    getIt.resetForTesting();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  // The root view with the main screen, and a connected sine-wave device.
  void start() {
    // Brings up the view and then a connected device; startSession(), calibrate() and auth() all
    // depend on it having run. The window is the view's parent.
    app = new MyApp(makers, &window);
    app->resize(390, 766);
    app->show();
    window.show();
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 0, false));
    settle();
    // The view should have called the device maker by now. A failed ASSERT in a helper returns
    // from the helper only, so the test itself would carry on.
    ASSERT_TRUE(bloc);
    // The steps the client would report are called by hand in their order: client connected,
    // device list received, device chosen, connection reported. The chosen device is the one entry
    // of the list.
    bloc->initClientHandlersAndConnection(QStringLiteral("access"));
    bloc->onClientConnected();
    bloc->onDevicesListReceived({{QStringLiteral("sin-1"), QStringLiteral("sine"), BciDeviceType::SinWave}});
    bloc->funlockDevice({QStringLiteral("sin-1"), QStringLiteral("sine"), BciDeviceType::SinWave});
    bloc->deviceConnectionCallback(1);
    settle();
  }
  // A started session with its calibrator, as the settings screen's Next leaves it.
  void startSession() {
    // The start is requested and then its confirmation is delivered by hand. The calibrator that
    // fail() and the success tests use is read from this session.
    bloc->startSessionAndNFB();
    bloc->onSessionStarted();
  }
  void settle(std::chrono::milliseconds step = 0ms) { lumaro::test::settle(scheduler, step); }
  // Moves the clock in steps of at most `step`, letting the screens react between them.
  void advance(std::chrono::milliseconds by, std::chrono::milliseconds step = 100ms) {
    // The last step is cut to what is left: 357 ms in steps of 100 runs 100, 100, 100 and 57.
    // Small steps matter because a screen opened by one timer starts its own timers from that
    // moment; a single jump would start them at the end of the whole span.
    for (auto done = 0ms; done < by; done += step) {
      scheduler.advance(std::min(step, by - done));
      // Queued calls and pending deletions are delivered after each step, so the next step meets
      // the screens as they would be by then. Deferred deletions need naming explicitly, because
      // outside an event loop Qt doesn't process them on its own.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    settle();
  }
  QWidget* top() const { return topContent(app->navigator()); }
  // Gives null when the topmost content is of another type, which the tests use to check that a
  // screen is not on top.
  template <typename T>
  T* topAs() const {
    return topContentAs<T>(app->navigator());
  }
  // Route names from the bottom of the stack to the top. A route without a name still takes its
  // place, as "-", so the length matches the stack.
  std::vector<std::string> routes() const {
    std::vector<std::string> names;
    for (const Route& route : app->navigator()->stack().routes())
      names.push_back(route.spec.name ? route.spec.name->toStdString() : "-");
    return names;
  }
  // Sends a real click to the button's centre, so a button that ignores input is tested as a user
  // would meet it. A null button fails here but does not stop the calling test.
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  // Hands the screen to the router and returns the same pointer for convenience; it is good only
  // while that screen's route remains.
  template <typename Screen>
  Screen* open(Screen* screen) {
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // The newest cubit the root view asked for. The list is empty before start(), so this must not
  // be called earlier.
  std::shared_ptr<FakeAuthCubit> auth() const { return holders.auth.back(); }
  std::shared_ptr<FakeQuickTrainingCubit> quickTraining() const { return holders.quickTrainings.back(); }
  // The calibration screen after the learn screen's count, over a started session.
  CalibrationScreen* calibrate(bool autoCalibration = false) {
    settingsBloc = std::make_shared<HeldSettingsBloc>([this] { return preferences; });
    // Replaces all stored values, so anything a test put there before is gone. It has to come
    // before the Get event, which reads them.
    preferences->values = {{"ana_autoCalibration", autoCalibration}};
    settingsBloc->add(CalibrationSettingsGet{"ana@example.org"});
    startSession();
    open(new CalibrationLearnScreen(settingsBloc, counter));
    // With a calibrator that is ready from the start, the first check at 1 s shows 3, then 2 and 1
    // follow at 2 s and 3 s, and the calibration opens at 4 s.
    advance(4s);
    return topAs<CalibrationScreen>();
  }
  // Delivers a failed calibration for the current calibrator, with an empty result array. A
  // session must have been started, since the calibrator is dereferenced unchecked.
  void fail(FailReason reason = FailReason::TooManyArtifacts) {
    bloc->onNfbCalibrated(bloc->sessionStart().calibrator()->handle, {}, reason, true);
    settle();
  }

  ScopedLanguage language{QStringLiteral("en")};
  // Declared ahead of the holders and the window, so it is destroyed after them and timers they
  // still own have a scheduler to refer to.
  ManualScheduler scheduler;
  // Outlives the QSettings objects declared below it, which write their pending values to files in
  // this folder when they are destroyed.
  TempDir folder;
  std::shared_ptr<api::LocalStorageService> storage;
  std::shared_ptr<api::TokenService> tokens;
  std::shared_ptr<FakeApiService> api;
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::shared_ptr<QSettings> experimentalPreferences;
  std::shared_ptr<ExperimentalBloc> experimental;
  FakeHolders holders;
  StateHolderMakers makers;
  QWidget window;
  MyApp* app = nullptr;
  std::shared_ptr<TestDeviceBloc> bloc;
  std::vector<std::shared_ptr<FakeAudioPlayer>> screenPlayers;
  std::vector<std::shared_ptr<FakeAudioPlayer>> sessionPlayers;
  // The settings holders get this same object through their lambdas, so what a screen saves can be
  // read back from its values.
  std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
  // Filled by calibrate() and kept so that a test can send further settings events to the holder
  // the screens are using.
  std::shared_ptr<HeldSettingsBloc> settingsBloc;
  // Shared by the successive learn and calibration screens, so the count survives each restart
  // although the screens are replaced. It starts at 1.
  std::shared_ptr<AttemptCounterCubit> counter = std::make_shared<AttemptCounterCubit>();
};

// ---- Calibration settings screen --------------------------------------------------------

TEST_F(CalibrationScreensTest, SettingsShowTheStoredValuesAndNextStartsTheSessionAndTheLearnScreen) {
  start();
  // Set before the screen opens, because opening it is what triggers the load. The sound is stored
  // as a position: 5 loads as clock3, whose card is the fourth one.
  preferences->values = {
      {"ana_calibrationVolume", 30.0}, {"ana_calibrationSound", std::int64_t{5}}, {"ana_autoCalibration", true}};
  auto held = std::make_shared<HeldSettingsBloc>([this] { return preferences; });
  auto* screen = open(new CalibrationSettingsScreen(held));
  EXPECT_EQ(screen->calibrationVolume(), 30);
  EXPECT_TRUE(screen->enableAutoCalibration());
  EXPECT_EQ(screen->selectedSound(), BciSound::clock3);
  EXPECT_EQ(screen->volumeSlider()->value(), 30);
  EXPECT_EQ(screen->trackCards()[3]->badge(), CardBadge::check);

  screen->selectTrack(BciSound::clock1);
  screen->setVolume(70);
  // Moved off -1 beforehand, so that finding -1 after Next shows the selection was really cleared.
  bloc->selectedDeviceIndex = 0;
  tap(screen->footer()->primary());
  // std::get throws if the value was stored as another kind, so these two lines check the stored
  // type as well as the number: a double for the volume, a 64-bit integer for the sound.
  EXPECT_EQ(std::get<double>(preferences->values["ana_calibrationVolume"]), 70);
  EXPECT_EQ(std::get<std::int64_t>(preferences->values["ana_calibrationSound"]), 3);
  EXPECT_EQ(bloc->selectedDeviceIndex, -1);
  EXPECT_EQ(fake_kestrel::calls("kvCSession_Start"), 1);
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "CalibrationSettingsScreen", "CalibrationLearnScreen"));
  auto* learn = topAs<CalibrationLearnScreen>();
  ASSERT_NE(learn, nullptr);
}

TEST_F(CalibrationScreensTest, SettingsStartWithTheDefaultsAndIgnoreButtonsWhileLoading) {
  start();
  preferences->values = {{"ana_calibrationSound", std::int64_t{9}}};  // a failed load keeps the defaults
  auto held = std::make_shared<HeldSettingsBloc>([this] { return preferences; });
  auto* screen = open(new CalibrationSettingsScreen(held));
  EXPECT_EQ(screen->calibrationVolume(), 100);
  EXPECT_FALSE(screen->enableAutoCalibration());
  EXPECT_EQ(screen->trackCards()[0]->badge(), CardBadge::check);

  // While loading, neither button may write a preference or change the route.
  held->holdLoading();
  settle();
  tap(screen->footer()->primary());
  tap(screen->footer()->secondary());
  EXPECT_TRUE(preferences->writes.empty());
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "CalibrationSettingsScreen"));
  // The same secondary button works once the data is there, which shows that the loading state was
  // what held it back.
  held->release();
  settle();
  tap(screen->footer()->secondary());
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
}

TEST_F(CalibrationScreensTest, PositionZeroLoadsWithNoCardSelected) {
  start();
  // Position 0 is a valid sound, birds, but none of the cards stands for it. It therefore loads
  // with nothing checked, unlike position 9 in the test above, which fails to load and leaves the
  // first card checked.
  preferences->values = {{"ana_calibrationSound", std::int64_t{0}}};
  auto* screen =
      open(new CalibrationSettingsScreen(std::make_shared<HeldSettingsBloc>([this] { return preferences; })));
  EXPECT_EQ(screen->selectedSound(), BciSound::birds);
  for (auto* card : screen->trackCards()) EXPECT_NE(card->badge(), CardBadge::check);
}

TEST_F(CalibrationScreensTest, PreviewsToggleSwitchStopAfterThirtySecondsAndEndWhenHidden) {
  start();
  auto* screen =
      open(new CalibrationSettingsScreen(std::make_shared<HeldSettingsBloc>([this] { return preferences; })));
  // The cast holds because the fixture's maker hands out nothing but fake players.
  auto* player = static_cast<FakeAudioPlayer*>(screen->previewPlayer().get());
  // Longer than the 30 s limit, so the stop seen later comes from the screen and not from the
  // sound reaching its end.
  player->sourceDuration = 60s;
  screen->setVolume(40);
  screen->_handleAudioPreviewClick(BciSound::clock2);
  EXPECT_EQ(screen->playingSound(), BciSound::clock2);
  EXPECT_DOUBLE_EQ(player->volume(), 0.4);
  EXPECT_EQ(pathOf(player->current), (BciSoundExtension::getAudioSource(BciSound::clock2)).path);
  screen->_handleAudioPreviewClick(BciSound::clock3);  // another track replaces it
  EXPECT_EQ(pathOf(player->current), (BciSoundExtension::getAudioSource(BciSound::clock3)).path);
  screen->_handleAudioPreviewClick(BciSound::clock3);  // the same track stops it
  EXPECT_EQ(screen->playingSound(), std::nullopt);
  EXPECT_EQ(player->calls.back(), "stop");

  screen->_handleAudioPreviewClick(BciSound::tick);
  // Still playing after 29 s, stopped by the step to 30 s: the two advances pin the limit to that
  // second.
  advance(29s, 1s);
  EXPECT_EQ(screen->playingSound(), BciSound::tick);
  advance(1s, 1s);
  EXPECT_EQ(screen->playingSound(), std::nullopt);

  // Started again so that a preview is running when the next screen covers this one.
  screen->_handleAudioPreviewClick(BciSound::tick);
  bloc->selectedDeviceIndex = 0;
  tap(screen->footer()->primary());  // the learn screen covers it
  advance(1s);
  EXPECT_EQ(player->calls.back(), "release");
}

// ---- Learn screen -------------------------------------------------------------------------

TEST_F(CalibrationScreensTest, TheCountdownStartsAtTheFifthCheckAndOpensTheCalibration) {
  start();
  startSession();
  // The calibrator exists but answers that it is not ready, so the checks at 1, 2, 3 and 4 s all
  // fail.
  fake_kestrel::setResult("kvCNFBCalibrator_IsReady", 0);
  auto settings = std::make_shared<HeldSettingsBloc>([this] { return preferences; });
  auto* learn = open(new CalibrationLearnScreen(settings, counter));
  advance(4s);
  EXPECT_FALSE(learn->isCalibratorReady());
  // Removing the forced answer lets the fifth check, at 5 s, succeed. The count then shows 3 at 5
  // s, 2 at 6 s and 1 at 7 s, and the calibration opens at 8 s.
  fake_kestrel::clearResult("kvCNFBCalibrator_IsReady");
  advance(1s);
  EXPECT_TRUE(learn->isCalibratorReady());
  EXPECT_EQ(learn->countdown(), 3);
  advance(1s);
  EXPECT_EQ(learn->countdown(), 2);
  advance(1s);
  EXPECT_EQ(learn->countdown(), 1);
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "CalibrationLearnScreen"));
  advance(1s);
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "CalibrationLearnScreen", "CalibrationScreen"));
}

TEST_F(CalibrationScreensTest, TheBadConnectionPopUpComesOnceAtTheHundredTwentiethCheck) {
  start();
  startSession();
  fake_kestrel::setResult("kvCNFBCalibrator_IsReady", 0);
  auto* learn =
      open(new CalibrationLearnScreen(std::make_shared<HeldSettingsBloc>([this] { return preferences; }), counter));
  // One check runs per second, so 119 s make 119 checks and the stack still holds just the main
  // and learn screens.
  advance(119s, 1s);
  EXPECT_EQ(routes().size(), 2u);
  advance(1s, 1s);
  ASSERT_NE(topAs<BciPopUpCard>(), nullptr);
  EXPECT_EQ(topAs<BciPopUpCard>()->message(), "The device seems to have a bad connection, try reconnecting again");
  // The checks go on beneath the pop-up, from 120 to 150, while the stack stays at three routes:
  // no second pop-up is added.
  advance(30s, 1s);
  EXPECT_EQ(routes().size(), 3u);
  EXPECT_EQ(learn->checks(), 150);
}

TEST_F(CalibrationScreensTest, CancelOnTheLearnScreenRemovesTheDeviceAndLeavesTheMainScreen) {
  start();
  ASSERT_NE(calibrate(), nullptr);
  // calibrate() leaves the calibration on top of the learn screen, so going back uncovers the
  // learn screen whose button is to be tapped.
  appRouter.goBack();
  settle();
  // Set by hand so that finding it false afterwards proves the cancel cleared it.
  bloc->isMonitoringStarted = true;
  tap(topAs<CalibrationLearnScreen>()->footer()->primary());
  advance(1s);
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
  EXPECT_EQ(bloc->session(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  EXPECT_FALSE(bloc->isMonitoringStarted);
  EXPECT_EQ(bloc->selectedDeviceIndex, -1);
}

TEST_F(CalibrationScreensTest, CancelOnTheCalibrationScreenRemovesTheDeviceAndLeavesTheMainScreen) {
  start();
  auto* screen = calibrate();
  ASSERT_NE(screen, nullptr);
  bloc->isMonitoringStarted = true;
  tap(screen->footer()->primary());
  advance(1s);
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
  EXPECT_EQ(bloc->session(), nullptr);
  EXPECT_EQ(fake_kestrel::calls("kvCDevice_Disconnect"), 1);
  EXPECT_FALSE(bloc->isMonitoringStarted);
}

// ---- Calibration screen -------------------------------------------------------------------

TEST_F(CalibrationScreensTest, TheRingIsFullAfter30345MsWithTheSoundPaused) {
  start();
  auto* screen = calibrate();
  ASSERT_NE(screen, nullptr);
  // The newest player made by the device holder, which plays the sound during the measurement. The
  // reference stays valid because the list owns the player.
  auto& sound = *sessionPlayers.back();
  EXPECT_EQ(pathOf(sound.current), (BciSoundExtension::getAudioSource(BciSound::tick)).path);
  EXPECT_DOUBLE_EQ(sound.volume(), 1.0);
  EXPECT_EQ(fake_kestrel::calls("kvCNFBCalibrator_CalibrateIndividualNFBQuick"), 1);
  // The clock moves by exactly one ring tick at a time. 84 ticks take 29,988 ms and the 85th ends
  // at 30,345 ms, where the ring is full and the sound pauses.
  advance(84 * 357ms, 357ms);
  EXPECT_EQ(screen->step(), 84);
  EXPECT_NE(sound.calls.back(), "pause");
  advance(357ms, 357ms);
  EXPECT_EQ(screen->step(), 85);
  EXPECT_EQ(sound.calls.back(), "pause");
  // 28 more whole ticks fit into these 10 s, yet the step stays at 85. A full ring does not finish
  // the calibration; that takes a result.
  advance(10s, 357ms);
  EXPECT_EQ(screen->step(), 85);
  EXPECT_FALSE(screen->isFinished());
}

TEST_F(CalibrationScreensTest, AFailureAtStepFortyFillsTheRingRedAtTheNextTick) {
  start();
  auto* screen = calibrate();
  advance(40 * 357ms, 357ms);
  EXPECT_EQ(screen->step(), 40);
  // The texts change as soon as the failure arrives, while the ring still stands at step 40. It
  // jumps to 85 and turns red at the next tick, 357 ms later.
  fail(FailReason::PeakIsABorder);
  EXPECT_EQ(screen->ringText(), "Try again");
  EXPECT_EQ(screen->resultTitle(), "Failed");
  EXPECT_EQ(screen->resultDescription(), CalibrationScreen::_getFailReasonString(FailReason::PeakIsABorder));
  EXPECT_TRUE(screen->resultDescription().contains("alpha range borders"));
  advance(357ms, 357ms);
  EXPECT_EQ(screen->step(), 85);
  EXPECT_TRUE(screen->ring()->failed());
  EXPECT_EQ(screen->footer()->primary()->text(), "Try again");
}

TEST_F(CalibrationScreensTest, FiveAutomaticRestartsThenTheFailureStays) {
  start();
  auto* screen = calibrate(true);
  // The counter goes from 1 to 6 over the five restarts: failure 1 raises it to 2, failure 5 to 6.
  // The sixth failure finds it at 6 and brings no restart.
  for (int attempt = 1; attempt <= 6; ++attempt) {
    ASSERT_NE(screen, nullptr) << attempt;
    fail();
    advance(2s);
    if (attempt <= 5) {
      EXPECT_EQ(counter->state(), attempt + 1);
      ASSERT_NE(topAs<CalibrationLearnScreen>(), nullptr);
      // The learn screen's check and count run again before the next attempt, and the screen
      // pointer is fetched anew because each attempt has its own calibration screen.
      advance(4s);
      screen = topAs<CalibrationScreen>();
    }
  }
  EXPECT_EQ(counter->state(), 6);
  // Well beyond the 2 s within which the earlier restarts came, the same screen is still on top.
  advance(10s);
  EXPECT_EQ(topAs<CalibrationScreen>(), screen);
  EXPECT_TRUE(screen->isFinished());
}

TEST_F(CalibrationScreensTest, TryAgainLeavesTheCounterAndASuccessResetsIt) {
  start();
  auto* screen = calibrate(false);
  fail();
  // Longer than the 2 s that were enough for an automatic restart in the test above.
  advance(3s);
  EXPECT_EQ(topAs<CalibrationScreen>(), screen);  // no automatic restart
  tap(screen->footer()->primary());
  EXPECT_EQ(counter->state(), 1);
  EXPECT_NE(topAs<CalibrationLearnScreen>(), nullptr);

  // Raised to 3 so that the return to 1 after the success can be seen.
  counter->increment();
  counter->increment();
  bloc->onSessionStarted();  // the library reports the new measurement
  advance(4s);
  // Turns automatic calibration on for the holder in use; the success still has to bring the
  // counter back.
  settingsBloc->add(CalibrationSettingsSave{"ana@example.org", true, BciSound::tick, 100});
  bloc->onNfbCalibrated(bloc->sessionStart().calibrator()->handle, result(10.1, 10.3), FailReason::None);
  advance(1s);  // the calibration watch reports the end
  EXPECT_EQ(counter->state(), 1);
}

TEST_F(CalibrationScreensTest, ASuccessPlaysTheSignalRecordsTheResultAndLeavesTheMainScreenAlone) {
  start();
  auto* screen = calibrate();
  ASSERT_NE(screen, nullptr);
  // Taken before the result arrives, since the success removes the screen. The shared pointer
  // keeps the player, so its calls can still be read afterwards.
  auto completion = screenPlayers.back();
  bloc->onNfbCalibrated(bloc->sessionStart().calibrator()->handle, result(10.1, 10.3), FailReason::None);
  advance(1s);
  // Played at full volume, then released with the screen.
  EXPECT_THAT(completion->calls, ElementsAre("setVolume", "setSource", "play", "release"));
  EXPECT_DOUBLE_EQ(completion->volume(), 1.0);
  EXPECT_DOUBLE_EQ(quickTraining()->quickCalibrationValue, 0.75);
  EXPECT_EQ(quickTraining()->sessionId, bloc->session()->uuid());
  ASSERT_TRUE(auth()->state()->setting.has_value());
  EXPECT_EQ((*auth()->state()->setting)["learnCalibration"], true);
  // The success raises the flag but opens no welcome itself: the main screen is alone and the flag
  // is left for showIafWelcomeOnce.
  EXPECT_TRUE(bloc->showIafWelcome);
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
}

TEST_F(CalibrationScreensTest, ASuccessWithoutASessionIsLoggedAndStillEnds) {
  start();
  auto* screen = calibrate();
  ASSERT_NE(screen, nullptr);
  CapturedLogs logs;
  // Removes the session, and with it the calibrator that could have delivered a result. The
  // outcome is therefore stored directly and the finished state is emitted by hand.
  bloc->deleteDevices({});
  bloc->setFailReason(FailReason::None);
  bloc->report<CalibrationFinished>();
  settle();
  EXPECT_TRUE(logs.lines.join('\n').contains("Session ID is null"));
  // No session means no identifier to record, but the flow still has to end on the main screen.
  EXPECT_EQ(quickTraining()->sessionId, std::nullopt);
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
}

TEST_F(CalibrationScreensTest, AConnectionErrorShowsItsPopUpAndTheScreenStays) {
  start();
  calibrate();
  bloc->report<ErrorDeviceConnectionState>();
  settle();
  ASSERT_NE(topAs<BciPopUpCard>(), nullptr);
  EXPECT_EQ(topAs<BciPopUpCard>()->message(), "Device connection error");
}

// ---- IAF welcome --------------------------------------------------------------------------

TEST_F(CalibrationScreensTest, TheWelcomeShowsTheValueItsTypeAndFiveBursts) {
  start();
  auto* screen = new IAFWelcomeScreen(10.24);
  showBciBottomSheet(screen, top());
  settle();
  EXPECT_EQ(screen->band(), iaf::Band::manager);
  EXPECT_TRUE(screen->contentTexts().contains("10.2"));
  EXPECT_TRUE(screen->contentTexts().contains("Manager"));
  // All five bursts have been started by now and the celebration is over, though particles of the
  // bursts are still in the air.
  advance(1500ms);
  EXPECT_EQ(screen->burstCount(), 5);
  EXPECT_FALSE(screen->isCelebrating());
  EXPECT_GT(screen->confetti()->system().particles().size(), 0u);
}

TEST_F(CalibrationScreensTest, WithoutAValueOrMonitoringTheCardIsGreyAndTheBurstsGoOn) {
  start();
  auto* screen = new IAFWelcomeScreen();
  showBciBottomSheet(screen, top());
  settle();
  EXPECT_EQ(screen->band(), iaf::Band::none);
  EXPECT_TRUE(screen->contentTexts().isEmpty());
  // Twice the time in which the test above completed its bursts: without a value the count stays
  // at 0 and the celebration is still marked as running.
  advance(3s);
  EXPECT_EQ(screen->burstCount(), 0);
  EXPECT_TRUE(screen->isCelebrating());
  // The value and the monitoring flag come first, because the card takes its band from the holder
  // when the reported state arrives. 11 falls in the geek band.
  bloc->setIaf(11);
  bloc->isMonitoringStarted = true;
  bloc->report<DataNfbState>();
  settle();
  EXPECT_EQ(screen->band(), iaf::Band::geek);
}

TEST_F(CalibrationScreensTest, CloseMarksTheIntroductionSeenOnceAndShowsTheInstructions) {
  start();
  auto* screen = new IAFWelcomeScreen(9.5);
  showBciBottomSheet(screen, top());
  settle();
  tap(screen->footer()->primary());
  ASSERT_TRUE(auth()->state()->setting.has_value());
  EXPECT_EQ((*auth()->state()->setting)["iaf"], true);
  ASSERT_NE(topAs<BciPopUpCard>(), nullptr);
  EXPECT_EQ(topAs<BciPopUpCard>()->message(), "How to return to the instructions");
  // Closes the instructions pop-up, so the second sheet opens over the main screen again.
  appRouter.goBack();
  settle();

  // The account now counts the introduction as seen, and the report passes that on before the
  // second sheet is opened.
  auth()->value.iaf = true;
  auth()->report(AuthStatus::checkLoginStatusSuccess);
  auto* seen = new IAFWelcomeScreen(9.5);
  showBciBottomSheet(seen, top());
  settle();
  // Counted with the sheet open, so one less after the tap means the sheet closed and nothing
  // opened in its place.
  const auto before = routes().size();
  tap(seen->footer()->primary());
  EXPECT_EQ(routes().size(), before - 1);
  EXPECT_EQ(topAs<BciPopUpCard>(), nullptr);
}

TEST_F(CalibrationScreensTest, TheFirstShowingRuleOpensTheWelcomeOnce) {
  start();
  // The welcome is offered with a value, running monitoring and a raised flag, on an account that
  // has not seen it. Showing it lowers the flag, so the second call returns false.
  bloc->setIaf(10.7);
  bloc->isMonitoringStarted = true;
  bloc->showIafWelcome = true;
  EXPECT_TRUE(showIafWelcomeOnce(top()));
  settle();
  ASSERT_NE(topAs<IAFWelcomeScreen>(), nullptr);
  EXPECT_DOUBLE_EQ(topAs<IAFWelcomeScreen>()->value(), 10.7);
  EXPECT_FALSE(bloc->showIafWelcome);
  EXPECT_FALSE(showIafWelcomeOnce(top()));
  appRouter.goBack();
  // For an account that has seen the introduction nothing opens, but the flag is lowered all the
  // same, so the offer is not left pending.
  auth()->value.iaf = true;
  bloc->showIafWelcome = true;
  EXPECT_FALSE(showIafWelcomeOnce(top()));
  EXPECT_FALSE(bloc->showIafWelcome);
}

// ---- Experimental sheet ---------------------------------------------------------------------

TEST_F(CalibrationScreensTest, TheExperimentalSheetSavesEditsCancelsToTheOpeningValuesAndNeedsAnAddress) {
  start();
  // Seeds known values. The first is off, so tapping its switch below turns it on.
  experimental->add(SaveExperimentalSettingEvent{false, true, false, false, true});
  settle();
  const auto sheetsBefore = routes().size();
  showExperimentalSettings(top());
  settle();
  auto* sheet = topAs<ExperimentalSettingsScreen>();
  ASSERT_NE(sheet, nullptr);
  tap(sheet->switchOf(0));
  EXPECT_TRUE(sheet->editedValues()[0]);
  tap(sheet->footer()->primary());
  EXPECT_EQ(routes().size(), sheetsBefore);
  EXPECT_TRUE(experimentalPreferences->value("mockDataValue").toBool());
  // True since the seeding and not edited, so saving must have carried it along with the changed
  // value.
  EXPECT_TRUE(experimentalPreferences->value("enableNewTrackings").toBool());

  showExperimentalSettings(top());
  settle();
  // Saving closed the first sheet, so the pointer has to be fetched again for the new one.
  sheet = topAs<ExperimentalSettingsScreen>();
  sheet->toggle(1, false);
  sheet->toggle(3, true);
  // Cancel drops both edits: the second value is true again and the fourth false, just as they
  // were when this sheet opened.
  tap(sheet->footer()->secondary());
  EXPECT_EQ(experimental->state(), ExperimentalState::data(true, true, false, false, true));

  // Without an address neither button closes the sheet, and the value toggled to false stays true
  // in the holder.
  auth()->profile.email.reset();
  showExperimentalSettings(top());
  settle();
  sheet = topAs<ExperimentalSettingsScreen>();
  sheet->toggle(0, false);
  tap(sheet->footer()->primary());
  tap(sheet->footer()->secondary());
  EXPECT_NE(topAs<ExperimentalSettingsScreen>(), nullptr);
  EXPECT_TRUE(experimental->state().mockDataValue);
}

// Each row's title keeps 12 from its switch and shows all of its text in its own box,
// with the product's font at the design size.
TEST_F(CalibrationScreensTest, TheExperimentalRowsKeepTheirTitlesClearOfTheSwitches) {
  GalleryTheme theme;
  start();
  showExperimentalSettings(top());
  // Lets the sheet finish opening, since positions are measured below.
  advance(600ms);
  auto* sheet = topAs<ExperimentalSettingsScreen>();
  ASSERT_NE(sheet, nullptr);
  for (int row = 0; row < 4; ++row) {
    QWidget* toggle = sheet->switchOf(row);
    ASSERT_NE(toggle, nullptr);
    QLabel* title = nullptr;  // the label on the switch's line
    // A label counts as being on the switch's line when their vertical spans overlap; a text that
    // lies wholly below the switch is passed over.
    for (auto* label : toggle->parentWidget()->findChildren<QLabel*>())
      if (label->geometry().top() < toggle->geometry().bottom() &&
          label->geometry().bottom() > toggle->geometry().top())
        title = label;
    ASSERT_NE(title, nullptr);
    SCOPED_TRACE(title->text().toStdString());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1. A title from 0 with
    // width 200 has right() 199, so a switch starting at 212 gives a gap of exactly 12.
    EXPECT_GE(toggle->geometry().left() - (title->geometry().right() + 1), 12);
    // The height check catches wrapped lines cut at the bottom; the check of the text's right edge
    // catches a word too long to wrap, which would stick out sideways.
    EXPECT_LE(title->heightForWidth(title->width()), title->height());
    const QRect text = title->fontMetrics().boundingRect(title->contentsRect(), Qt::TextWordWrap, title->text());
    EXPECT_LE(text.right(), title->geometry().width() - 1) << "the text stays inside its box";
  }
}

// ---- Gallery --------------------------------------------------------------------------------

// Each screen's main states at the design size, for a person to look at
// (build/screenshots/calibration).
TEST_F(CalibrationScreensTest, Gallery) {
  start();
  GalleryTheme theme;
  // Also returns the picture, so that pages can be compared with each other further down. Each
  // call moves the clock by 400 ms, which counts towards the timers of the open screen.
  const auto shoot = [&](const QString& name) {
    advance(400ms);  // the route's transition ends
    return captureGalleryPage(QStringLiteral("calibration"), name, window);
  };
  open(new CalibrationSettingsScreen(std::make_shared<HeldSettingsBloc>([this] { return preferences; })));
  shoot("settings");
  appRouter.goBack();

  startSession();
  // Holds the learn screen in its waiting state for the first picture.
  fake_kestrel::setResult("kvCNFBCalibrator_IsReady", 0);
  settingsBloc = std::make_shared<HeldSettingsBloc>([this] { return preferences; });
  open(new CalibrationLearnScreen(settingsBloc, counter));
  advance(1s);
  shoot("learn_waiting");
  fake_kestrel::clearResult("kvCNFBCalibrator_IsReady");
  // With the 400 ms of each picture, this runs the clock from 1.4 s to 3.4 s after opening. The
  // check at 2 s shows 3 and the one at 3 s shows 2, so the picture has a count in it. The next 2
  // s pass 5 s, where the calibration opens.
  advance(2s);
  shoot("learn_countdown");
  advance(2s);
  auto* screen = topAs<CalibrationScreen>();
  ASSERT_NE(screen, nullptr);
  advance(40 * 357ms, 357ms);
  shoot("ring_measuring");
  fail();
  // One tick more, because the ring turns red at the tick after the failure.
  advance(357ms, 357ms);
  const QImage failedRing = shoot("ring_failed");
  tap(screen->footer()->primary());
  advance(4s);
  bloc->onNfbCalibrated(bloc->sessionStart().calibrator()->handle, result(10.1, 10.3), FailReason::None);
  screen = topAs<CalibrationScreen>();  // the retry's own screen
  ASSERT_NE(screen, nullptr);
  // Emitted by hand instead of waiting for the watch on the moving clock, so the page can be
  // captured before the clock runs any further.
  bloc->report<CalibrationFinished>();
  // A success replaces the stack with the main screen at once: the ring is taken from the
  // calibration screen itself, before that transition has moved it.
  ASSERT_TRUE(screen->isFinished());
  ASSERT_TRUE(screen->ring()->isVisibleTo(screen));
  if (QGraphicsEffect* fading = screen->graphicsEffect()) fading->setEnabled(false);  // its way out has begun
  // Its route's host has been hidden for the way out: shown again for the capture, the
  // page lays out the footer it has just chosen, as users last saw it.
  QWidget* host = screen->parentWidget();
  // Remembered so that the host is put back as it was found and the running transition continues
  // undisturbed.
  const bool hostHidden = host && host->isHidden();
  if (hostHidden) host->show();
  const QImage succeeded = captureGalleryPage(QStringLiteral("calibration"), QStringLiteral("ring_succeeded"), *screen);
  if (hostHidden) host->hide();
  // A black page of the same size serves as the reference: a capture with nothing drawn on it
  // would hardly differ from it.
  QImage nothing = succeeded;
  nothing.fill(Qt::black);
  EXPECT_GT(differingPixels(succeeded, nothing), 4000) << "the page shows the ring";
  EXPECT_GT(differingPixels(failedRing, succeeded), 1000) << "a success is not the failed ring";
  // A success after a failure on the same calibrator: the ring says "Ok", the block
  // "GOOD", and the footer has no white Try again button.
  EXPECT_EQ(screen->ringText(), "Ok");
  EXPECT_EQ(screen->resultTitle(), "GOOD");
  // Counts the pixels brighter than 240 of 255 in the bottom 240 rows of the picture. The white
  // button covers a large area and gives more than 10,000; texts and edges alone stay below 5,000.
  const auto whiteInFooter = [](const QImage& page) {
    const QImage image = page.convertToFormat(QImage::Format_ARGB32);
    int count = 0;
    for (int y = image.height() - 2 * 120; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) count += qGray(image.pixel(x, y)) > 240 ? 1 : 0;
    return count;
  };
  EXPECT_GT(whiteInFooter(failedRing), 10000) << "the failed page's Try again button";
  EXPECT_LT(whiteInFooter(succeeded), 5000) << "a success shows no Try again button";
  QCoreApplication::processEvents();
  QCoreApplication::processEvents();
  // Gives the change to the main screen time to end before sheets are opened over it.
  advance(1s);

  // The 0 in the last pair is this list's mark for "no value" and becomes an empty optional, which
  // shows the empty card.
  for (const auto& [name, value] : std::vector<std::pair<QString, double>>{
           {"iaf_creator", 9.2}, {"iaf_manager", 10.24}, {"iaf_geek", 11.3}, {"iaf_empty", 0}}) {
    auto* welcome = new IAFWelcomeScreen(value == 0 ? std::nullopt : std::optional<double>(value));
    showBciBottomSheet(welcome, top());
    advance(600ms);
    shoot(name);
    // Each sheet is closed before the next, so top() is the main page again when the next one
    // needs something to open over.
    appRouter.goBack();
    settle();
  }
  showExperimentalSettings(top());
  shoot("experimental");
  appRouter.goBack();
  settle();

  // The statistics elements on a page of their own.
  auto* page = new QWidget;
  page->setObjectName("StatsElements");
  auto* column = new QVBoxLayout(page);
  auto* gauges = new QHBoxLayout;
  gauges->addWidget(new StatsWidget(stats::StatsWidgetType::percentIAPF, 4.9));
  gauges->addWidget(new StatsWidget(stats::StatsWidgetType::iAPF, 10.46, 0.7));
  gauges->addWidget(new StatsWidget(stats::StatsWidgetType::iAF, std::nullopt));
  column->addLayout(gauges);
  column->addWidget(new StatsGraphWidget({10.1, 10.9, 9.3, 10.4}, 10.2));
  // The second series contains a 0 among ordinary values, so the picture also shows how the graph
  // draws one.
  column->addWidget(new StatsMultiGraphWidget({10.1, 10.9, 9.3, 10.4, 10.6}, 10.3, {9.9, 10.2, 9.0, 0, 10.4}, 9.9));
  auto* deviations = new QHBoxLayout;
  // The second number is the first one's deviation from the third in percent, worked out
  // beforehand: 10.2 against 10.8 is -0.6 / 10.8, about -5.55, and 12.0 gives 1.2 / 10.8, about
  // 11.1.
  deviations->addWidget(new StatsHorizontalWidget(10.2, -5.55, 10.8, "12.05"));
  deviations->addWidget(new StatsHorizontalWidget(10.9, 0.9, 10.8, "13.05"));
  deviations->addWidget(new StatsHorizontalWidget(12.0, 11.1, 10.8, "14.05"));
  // A start time without the ISO "T" is shown as it came: it must still show whole.
  auto* longDate = new StatsHorizontalWidget(10.5, 2.9, 10.2, "2026-02-19 16:16:00");
  // Together with the three above, seven columns share the row, which leaves the long date little
  // width.
  for (int k = 0; k < 4; ++k) deviations->addWidget(k == 0 ? longDate : new StatsHorizontalWidget(10.2, 0, 10.2, "x"));
  column->addLayout(deviations);
  column->addStretch(1);
  appRouter.goToNamed("StatsElements", page);
  shoot("statistics_elements");
  {
    // The date lines at the column's foot reach neither of its sides.
    QImage drawn(longDate->size() * 2, QImage::Format_ARGB32_Premultiplied);
    // With a ratio of 2 the widget is drawn in its own coordinates onto twice as many pixels, so
    // one widget pixel is two image pixels below.
    drawn.setDevicePixelRatio(2);
    drawn.fill(Qt::transparent);
    // The empty flags leave out the window background and the children. Only what the widget
    // paints itself lands on the transparent image, so any pixel with alpha is ink; a filled
    // background would make the side check fail.
    longDate->render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    const QImage image = drawn.convertToFormat(QImage::Format_ARGB32);
    int atTheSides = 0;
    int drawnInTheFoot = 0;
    // The foot is the bottom 24 widget pixels, 48 image rows. The sides are two image columns
    // each, one widget pixel wide.
    for (int y = image.height() - 2 * 24; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) {
        const bool ink = qAlpha(image.pixel(x, y)) > 0;
        drawnInTheFoot += ink;
        if (x < 2 || x >= image.width() - 2) atTheSides += ink;
      }
    // Without this, a foot with nothing drawn in it would pass the side check too.
    EXPECT_GT(drawnInTheFoot, 0) << "the date is drawn";
    EXPECT_EQ(atTheSides, 0) << "the date is cut at the column's sides";
    EXPECT_GE(longDate->height(), longDate->minimumSizeHint().height());
  }
  // The combined graph's arrows stand where its layout puts them in the picture.
  EXPECT_EQ(expectDrawnWhereTheyStand(window, "BciArrowButton"), 2);
}

}  // namespace
}  // namespace lumaro::test
