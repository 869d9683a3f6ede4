// The application's start-up as a whole: the real start sequence, container, token
// store (over an in-memory secret store), root view and router, with fakes of the
// neighbouring subsystems' holders and a recording window control.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QLabel>
#include <QStandardPaths>

#include <fstream>

#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_tab_bar.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/gui/cache_clearing.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/screens/authorization/login_screen.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/start_screens/start_flow.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/support/scoped_language.h"
#include "app/support/start_fixture.h"

namespace lumaro::test {
namespace {

using ::testing::ElementsAre;
using namespace Qt::StringLiterals;

// Runs the whole start-up with fake holders and follows it from outside through the route names,
// the calls in holders.log and the top screen. The holders' hooks and switches are set before
// start(), because the fakes are made and asked during it. settle() lets pending work finish
// before a check, and time limits are reached by moving the manual scheduler, so no test really
// waits.
class StartupTest : public StartFixture {
 protected:
  template <typename T>
  std::shared_ptr<T> provided() {
    // The lookup begins at the screen on top, so a call made after a swap returns what that screen
    // sees now and not what it was first given.
    return readProvided<T>(topScreen());
  }
};

TEST_F(StartupTest, WithoutAStoredLoginTheStartScreenShowsItsButtons) {
  // The hook has to be in place before start(), since the login check takes its answer from the
  // holder built there.
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusEmptyTokens; };
  start();
  ASSERT_EQ(finished, QString());
  window.showFirstFrame();
  settle();

  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
  auto* screen = qobject_cast<StartScreen*>(topScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_FALSE(screen->showsProgress());
  ASSERT_NE(screen->footer(), nullptr);
  // isVisibleTo() asks whether the footer would show if the screen did, so the answer does not
  // depend on the window itself being visible.
  EXPECT_TRUE(screen->footer()->isVisibleTo(screen));
  EXPECT_EQ(screen->footer()->primary()->text(), QStringLiteral("Get Started"));
  EXPECT_EQ(screen->footer()->secondary()->text(), QStringLiteral("Login"));
  EXPECT_THAT(window.calls, ElementsAre("minimumSize 390x750", "maximumSize 390x860", "size 390x750", "center",
                                        "title Lumaro BCI 2.0.0", "show"));
  // The exact list also shows what did not happen: without a login, no profile, course or
  // statistics call is made.
  EXPECT_THAT(holders.log, ElementsAre("checkLoginStatus", "initClientHandlersAndConnection"));
  saveScreenshot(QStringLiteral("start_screen"));
}

// The library finishes the sessions a kill ended as soon as its client starts; before
// anyone signs in it starts without a token, and its uploads wait for the sign-in.
TEST_F(StartupTest, WithoutAUsableStoredLoginTheLibraryStartsAtOnceWithoutAToken) {
  for (const AuthStatus answer : {AuthStatus::checkLoginStatusEmptyTokens, AuthStatus::checkLoginTokenError}) {
    SCOPED_TRACE(static_cast<int>(answer));
    // The first round runs with no tokens stored; the second needs some, so that there is a stored
    // login to be refused.
    if (answer == AuthStatus::checkLoginTokenError) storeTokens();
    holders.setUpAuth = [answer](FakeAuthCubit& auth) { auth.loginAnswer = answer; };
    start();
    window.showFirstFrame();
    settle();
    ASSERT_FALSE(holders.devices.empty());
    // The fixture's lists grow over both rounds, so the device holder of this round is the last
    // one.
    const auto device = holders.devices.back();
    // One start with an empty token: the vector must hold exactly one empty string, not be empty
    // itself.
    EXPECT_EQ(device->startTokens, std::vector<QString>{QString()});
    // After a token error the holder may already be marked for another start, so only the round
    // with empty tokens demands a started client.
    EXPECT_TRUE(device->isClientStarted() || answer == AuthStatus::checkLoginTokenError)
        << "the sign-in screen marks it for a start with the new token";
    // Both rounds share one fixture, so the root, the container and the recorded window calls are
    // cleared before the next start.
    delete root();
    getIt.resetForTesting();
    window.calls.clear();
  }
}

// Like a desktop where no keyring answers: the tokens last for this run only.
class RunOnlySecretStore final : public api::SecretStore {
 public:
  std::optional<QString> read(const QString& key) override { return values_.read(key); }
  void write(const QString& key, const QString& value) override { values_.write(key, value); }
  void remove(const QString& key) override { values_.remove(key); }
  // The only answer that differs in this test: values can be read back during the run, but the
  // store says they will not last, and the start screen's notice depends on that.
  bool keepsAcrossRuns() const override { return false; }

 private:
  api::MemorySecretStore values_;
};

TEST_F(StartupTest, WithoutAKeyringTheStartScreenSaysOnceThatEachStartAsksForASignIn) {
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusEmptyTokens; };
  for (const bool keyring : {true, false}) {
    SCOPED_TRACE(keyring ? "a keyring answers" : "no keyring");
    auto env = environment();
    // With a keyring the fixture's own secret store is kept, so the two rounds differ in nothing
    // but the store.
    if (!keyring) env.dependencies.secrets = [] { return std::make_shared<RunOnlySecretStore>(); };
    start(std::move(env));
    window.showFirstFrame();
    settle();
    auto* screen = qobject_cast<StartScreen*>(topScreen());
    ASSERT_NE(screen, nullptr);
    ASSERT_NE(screen->footer(), nullptr);
    // One comparison covers both rounds: the notice must exist exactly when there is no keyring,
    // so a notice shown too often fails as well.
    ASSERT_EQ(screen->noKeyringNotice() != nullptr, !keyring);
    if (!keyring) {
      EXPECT_TRUE(screen->noKeyringNotice()->isVisibleTo(screen));
      EXPECT_EQ(screen->noKeyringNotice()->text(), S::of(screen).start_noKeyring());
      saveScreenshot(QStringLiteral("start_without_keyring"));
      // Once a run: the start screen a sign-out opens says it no more.
      start_flow::startWithStart();
      settle();
      auto* again = qobject_cast<StartScreen*>(topScreen());
      ASSERT_NE(again, nullptr);
      // Makes sure that the screen was really replaced; the old one would still carry its notice.
      EXPECT_NE(again, screen);
      EXPECT_EQ(again->noKeyringNotice(), nullptr);
    }
    delete root();
    getIt.resetForTesting();
    window.calls.clear();
  }
}

TEST_F(StartupTest, AStoredLoginLoadsTheDataInOrderAndOpensTheMainScreenAfterOneClientStart) {
  storeTokens();
  holders.setUpAuth = [](FakeAuthCubit& auth) {
    auth.loginAnswer = AuthStatus::checkLoginStatusSuccess;
    auth.profile.email = QStringLiteral("ada@example.com");
  };
  // The client's start waits, so every build of the main screen meanwhile asks again.
  holders.setUpDevice = [](FakeDeviceScreenBloc& device) { device.holdStart = true; };
  start();
  window.showFirstFrame();
  settle();

  ASSERT_THAT(routeNames(), ElementsAre("MainScreen"));
  auto* main = qobject_cast<MainScreen*>(topScreen());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->tabCount(), 4);
  EXPECT_EQ(main->selectedTab(), 0);
  ASSERT_EQ(holders.devices.size(), 1u);
  auto device = holders.devices.front();
  // The state change and the new reading each give the main screen a reason to build again while
  // the first start is still held. The count staying at 1 shows that a pending start is not
  // repeated.
  device->report<LoadingDeviceScreenState>();
  device->notifyReadingsForTest({Reading::fatigueWatch});
  EXPECT_EQ(device->clientStarts, 1);
  // Only now does the held start end, so the client counts as started from here on.
  device->finishStart();
  EXPECT_TRUE(device->isClientStarted());
  EXPECT_EQ(device->accessToken, QStringLiteral("stored-access"));

  // The order is part of the contract: the profile comes first, the tracking settings are written
  // after the statistics are read, and the token is set before the client starts.
  // getUserTrakingSettings appears four times, twice during the load and twice from the screens,
  // so a change that drops or adds a request fails here.
  EXPECT_THAT(holders.log,
              ElementsAre("checkLoginStatus", "profileView", "getCourses", "getLastIapfs", "initPlayerMediaSources",
                          "getAvgIapfStats", "getAvgIafStatsFromAllTime", "getSessionStatistics",
                          "getUserTrakingSettings", "getTodayFatigueStatisticsSlots", "setTrackingSettings",
                          "getQuitTrainings", "getPlaylists", "getUserTrakingSettings", "setAccessToken",
                          // the main screen and its Tracking tab: the user's tracking settings each,
                          // then the client's one start
                          "getUserTrakingSettings", "getUserTrakingSettings", "initClientHandlersAndConnection"));
  // The email comes from the profile set in the hook, so the tracking settings were asked for the
  // signed-in user, which needs the profile to be loaded before them.
  EXPECT_EQ(holders.tracking.front()->emails.front(), QStringLiteral("ada@example.com"));
  saveScreenshot(QStringLiteral("main_screen"));
}

TEST_F(StartupTest, TheBalanceSwitchGivesFiveTabs) {
  storeTokens();
  // Set before start(), because the main screen decides on its tabs when it is built. Without the
  // switch it has four, as in the test above.
  holders.experimentalSwitches.enableBalance = true;
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusSuccess; };
  start();
  auto* main = qobject_cast<MainScreen*>(topScreen());
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main->tabCount(), 5);
  EXPECT_EQ(main->tabNames().last(), QStringLiteral("TrackingScreen"));
}

TEST_F(StartupTest, LogoutLeavesNewDeviceHoldersAndNoDatabase) {
  storeTokens();
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusSuccess; };
  start();
  ASSERT_THAT(routeNames(), ElementsAre("MainScreen"));
  // The database comes with its three side files; all four must go, since the folder is checked
  // for being empty.
  for (const char* name : {"kestrel_local_db_v1.db", "kestrel_local_db_v1.db-wal", "kestrel_local_db_v1.db-shm",
                           "kestrel_local_db_v1.db-journal"})
    std::ofstream(kestrelFolder / name) << "rows";
  // These pointers keep the old holders alive after the swap. Their closed state can then still be
  // asked, and a new holder cannot get the same address and pass for the old one.
  const auto device = provided<DeviceScreenBloc>();
  const auto timer = provided<ProdTimerBloc>();
  const auto graphic = provided<MonitoringGraphicCubit>();
  const auto monitoring = provided<MonitoringSettingsCubit>();
  const auto tracking = provided<TrackingSettingsCubit>();
  const auto periodic = provided<PeriodicSendBloc>();
  const auto auth = provided<AuthCubit>();
  const auto chart = provided<ChartScreenBloc>();
  bool databaseAtDestroy = false;
  // The client's destruction is the moment that counts: the callback notes whether the database
  // file is still there, which tells the order of the two steps afterwards. With the files deleted
  // first it would record false.
  holders.devices.front()->fakeClient.onDestroy = [&] {
    databaseAtDestroy = std::filesystem::exists(kestrelFolder / "kestrel_local_db_v1.db");
  };

  bool done = false;
  // The test's own folder is passed in, so the deletion works on the files written above.
  clearCacheOnLogout(
      chart, provided<CourseCubit>(), device, [&](AsyncResult) { done = true; }, kestrelFolder);
  // The new device holders reach the views only on a later turn, so the lookups below must wait
  // for it.
  settle();

  EXPECT_TRUE(done);
  EXPECT_TRUE(databaseAtDestroy) << "the database went before the client was destroyed";
  EXPECT_TRUE(std::filesystem::is_empty(kestrelFolder));
  EXPECT_FALSE(holders.devices.front()->fakeClient.hasHandle());
  EXPECT_NE(provided<DeviceScreenBloc>(), device);
  EXPECT_NE(provided<ProdTimerBloc>(), timer);
  EXPECT_NE(provided<MonitoringGraphicCubit>(), graphic);
  EXPECT_NE(provided<MonitoringSettingsCubit>(), monitoring);
  EXPECT_NE(provided<TrackingSettingsCubit>(), tracking);
  EXPECT_NE(provided<PeriodicSendBloc>(), periodic);
  // The login and chart holders do not depend on the device and must survive the logout as the
  // same objects.
  EXPECT_EQ(provided<AuthCubit>(), auth);
  EXPECT_EQ(provided<ChartScreenBloc>(), chart);
  for (const auto& old :
       std::initializer_list<bool>{device->isClosed(), timer->isClosed(), graphic->isClosed(), monitoring->isClosed(),
                                   tracking->isClosed(), periodic->isClosed()})
    EXPECT_TRUE(old);
  // The replacement for the periodic send has to be running again, and started just once.
  EXPECT_EQ(holders.periodicSends.back()->starts, 1);
}

TEST_F(StartupTest, ARestartWhoseTickSoundNeverLoadsStillEndsOnTheMainScreen) {
  storeTokens();
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusSuccess; };
  start();
  ASSERT_THAT(routeNames(), ElementsAre("MainScreen"));
  // The restart after a language change: the long-lived player is asked for the tick
  // sound again and never reports it.
  holders.devices.front()->holdMediaSources = true;
  // Emptied so that the count at the end covers the restart alone and not the first load.
  holders.log.clear();
  appRouter.startWith(new StartScreen);
  settle();
  ASSERT_THAT(routeNames(), ElementsAre("StartScreen"));
  EXPECT_TRUE(qobject_cast<StartScreen*>(topScreen())->showsProgress());
  // The manual clock jumps the ten seconds at once; until then the load is stuck at the tick sound
  // and the start screen keeps its ring.
  scheduler.advance(std::chrono::seconds(10));  // the tick sound's time limit
  settle();
  EXPECT_THAT(routeNames(), ElementsAre("MainScreen"));
  // The playlists are asked for after the media sources, so one such call shows that the load went
  // past the stuck step, and did so only once.
  EXPECT_EQ(std::count(holders.log.begin(), holders.log.end(), "getPlaylists"), 1)
      << "the load went on after the tick sound: " << ::testing::PrintToString(holders.log);
}

// A course holder whose quick-training lists arrive when the test releases them.
class HeldCourseCubit final : public CourseCubit {
 public:
  // Answers at once, so the load gets as far as the quick-training lists and stops there.
  void getCourses(AsyncDone done) override { complete(done); }
  void getQuitTrainings(AsyncDone done) override { held.push_back(std::move(done)); }
  void release() {
    // The list is emptied before the callbacks run. A callback that asks for the lists again then
    // adds to the fresh vector and not to the one being walked, and a second release() finds
    // nothing to complete twice.
    for (auto& done : std::exchange(held, {})) complete(done);
  }
  std::vector<AsyncDone> held;
};

TEST_F(StartupTest, AStoredLoginWhoseStepNeverEndsBringsTheButtonsBackAtItsTimeLimit) {
  storeTokens();
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.loginAnswer = AuthStatus::checkLoginStatusSuccess; };
  auto course = std::make_shared<HeldCourseCubit>();
  StartEnvironment env = environment();
  // The maker hands out the test's own holder, so the test can see the waiting callbacks and
  // release them later.
  env.holders.course = [course] { return course; };
  start(std::move(env));
  window.showFirstFrame();
  settle();
  // Proves that the load reached the held step; otherwise the ring could be showing for another
  // reason.
  ASSERT_FALSE(course->held.empty());
  auto* screen = qobject_cast<StartScreen*>(topScreen());
  ASSERT_NE(screen, nullptr);
  EXPECT_TRUE(screen->showsProgress());
  // Jumps to the limit of the whole stored login. The screen stays the same object and changes
  // from the ring back to its buttons.
  scheduler.advance(std::chrono::minutes(5));
  settle();
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
  EXPECT_FALSE(screen->showsProgress());
  ASSERT_NE(screen->footer(), nullptr);
  EXPECT_TRUE(screen->footer()->isVisibleTo(screen));
  // The step's late end changes nothing.
  course->release();
  settle();
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
}

// A sign-in on the sign-in screen above the start screen, with the fake holders.
class SignInLoadTest : public StartupTest {
 protected:
  // The work is done here and not in a constructor, so a derived fixture can set course first and
  // a failed assertion can end the setup. It goes from a start without a login to the sign-in
  // screen and then reports a successful sign-in; each test begins after that.
  void SetUp() override {
    holders.setUpAuth = [](FakeAuthCubit& auth) {
      auth.loginAnswer = AuthStatus::checkLoginStatusEmptyTokens;
      api::Setting setting;
      setting.onboarding = api::Onboarding{.languageCode = QStringLiteral("es")};
      auth.profile.setting = setting;
      auth.profile.email = QStringLiteral("ana@example.org");
    };
    StartEnvironment env = environment();
    // A null course keeps the usual fake; only the fixture that holds the load sets one.
    if (course) env.holders.course = [this] { return course; };
    start(std::move(env));
    window.showFirstFrame();
    settle();
    ASSERT_THAT(routeNames(), ElementsAre("StartScreen"));
    appRouter.goTo(new LoginScreen(false, getIt.get<api::TokenService>()));
    settle();
    // The tokens are stored and the log emptied before the sign-in is reported. The load then
    // finds a login, and the log holds only what the sign-in caused, not the calls of the start
    // before it.
    storeTokens();
    holders.log.clear();
    holders.auth.front()->report(AuthStatus::successAuth);
    settle();
  }
  long count(const char* call) const { return std::count(holders.log.begin(), holders.log.end(), call); }

  // The run begins in English, so Spanish labels can only come from the profile loaded at the
  // sign-in.
  ScopedLanguage language{QStringLiteral("en")};
  std::shared_ptr<HeldCourseCubit> course;
};

TEST_F(SignInLoadTest, LoadsEachListOnceAndOpensTheMainScreenInTheProfileLanguage) {
  ASSERT_THAT(routeNames(), ElementsAre("MainScreen"));
  // getUserTrakingSettings is left out, because the load and the screens each ask for it and more
  // than one call is normal. The client's start counts once although it had already started
  // without a token: that call was cleared from the log.
  for (const char* call : {"profileView", "getCourses", "getQuitTrainings", "getPlaylists", "getLastIapfs",
                           "getAvgIapfStats", "getAvgIafStatsFromAllTime", "getSessionStatistics",
                           "getTodayFatigueStatisticsSlots", "setAccessToken", "initClientHandlersAndConnection"})
    EXPECT_EQ(count(call), 1) << call << " in " << ::testing::PrintToString(holders.log);
  // A single request, already in the profile's language: asking for the playlists before the
  // language is known would add an English request or make this the wrong one.
  EXPECT_EQ(holders.playlists.front()->languages, std::vector<QString>{QStringLiteral("es")});

  // The main screen was built after the profile's language was loaded: nothing on it is
  // left in English.
  auto* main = qobject_cast<MainScreen*>(topScreen());
  ASSERT_NE(main, nullptr);
  QStringList labels;
  for (const BciTabBar* tab : main->findChildren<BciTabBar*>()) labels << tab->label();
  // The tab labels are compared in full and in order, which also fixes the number of tabs at four.
  EXPECT_EQ(labels, (QStringList{"Inicio", u"Monitorización"_s, "Entrenamiento", "Seguimiento"}));
  const QStringList english{"Home", "Monitoring", "Training", "Tracking", "Total sessions", "Statistics", "No data"};
  // Only whole texts are compared, after trimming, so an English word inside a longer label would
  // not be noticed here.
  for (const QLabel* label : main->findChildren<QLabel*>())
    EXPECT_FALSE(english.contains(label->text().trimmed())) << label->text().toStdString();
  saveScreenshot(QStringLiteral("main_screen_after_sign_in_es"));
}

class HeldSignInLoadTest : public SignInLoadTest {
 protected:
  void SetUp() override {
    // Must come before the base setup, which reads course when it puts the environment together;
    // set later, the load would run through with the usual fake.
    course = std::make_shared<HeldCourseCubit>();
    SignInLoadTest::SetUp();
  }
};

TEST_F(HeldSignInLoadTest, TheMainScreenOpensOnlyWhenTheLoadEnds) {
  ASSERT_FALSE(course->held.empty());
  // The sign-in has succeeded, but both screens stay in place while the lists are pending, and the
  // token has not yet been handed to the device holder.
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen", "LoginScreen"));
  EXPECT_EQ(count("setAccessToken"), 0);
  course->release();
  settle();
  // The main screen replaces both routes and is not put on top of them, so there is no way back to
  // the sign-in screen.
  EXPECT_THAT(routeNames(), ElementsAre("MainScreen"));
  EXPECT_EQ(count("setAccessToken"), 1);
}

TEST_F(HeldSignInLoadTest, ALoadEndingAfterALogOutLeavesTheNewStartScreen) {
  ASSERT_FALSE(course->held.empty());
  // The user logs out while the lists are still pending, so the load that ends below belongs to a
  // login that no longer exists.
  getIt.get<api::LocalStorageService>()->logOut();
  appRouter.startWith(new StartScreen);
  settle();
  course->release();
  settle();
  EXPECT_THAT(routeNames(), ElementsAre("StartScreen"));
  // The late end must neither open the main screen nor hand over the old login's token. The new
  // start screen has finished its own check and shows no ring.
  EXPECT_EQ(count("setAccessToken"), 0);
  EXPECT_FALSE(qobject_cast<StartScreen*>(topScreen())->showsProgress());
}

}  // namespace
}  // namespace lumaro::test
