// The productivity road: the real holders and page in the main screen's Balance tab, the
// backend client with its interceptors against the fake backend over loopback TLS, and
// the offline store in a temporary folder, on the manual clock. The device session is
// the contract's fake: a cycle takes 25 minutes of clock time.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSettings>
#include <QSslCertificate>
#include <QTest>

#include "app/api/service/api_module.h"
#include "app/api/service/local_storage_service.h"
#include "app/bloc/productivity/productivity_blocs.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/objectbox/local_providers.h"
#include "app/objectbox/token_sealer.h"
#include "app/productivity/productivity_fixture.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/productivity/network_off.h"
#include "app/screens/productivity/offline_page.h"
#include "app/screens/productivity/productivity_page.h"
#include "app/support/backend_fixture.h"
#include "app/support/event_drain.h"
#include "support/temp_dir.h"
#include "tools/demo_backend/fake_backend.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Two kinds of waiting drive the test. runUntil() moves the manual clock for everything timed,
// such as work and rest; pumpUntil() waits for the backend's answers, which travel over a real
// loopback connection and do not depend on that clock.
class ProductivityRoad : public testing::Test {
 protected:
  ProductivityRoad() {
    // Only the scheduler is moved in this fixture and `now` stays as it is, so each wall-clock
    // reading gives 09:30 local time, even after a whole cycle.
    app::setWallClock([this] { return now; });
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    getIt.resetForTesting();
    // The offline store comes first because the backend client below takes its four repositories
    // out of the registry. The sealer gets a fixed 32-byte key, so no key storage of the machine
    // is involved.
    registerOfflineStore(getIt, folder / "db", [] { return objectbox::makeTokenSealer(QByteArray(32, 'k')); });
    getIt.get<StoreService>()->init();
    auto preferences =
        std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat);
    auto storage = std::make_shared<api::LocalStorageService>(preferences, std::make_shared<api::MemorySecretStore>());
    api::HttpClientOptions options;
    options.baseUrl = QString::fromStdString(backend.BaseUrl());
    // The fake backend's certificate comes from the test's own authority, which the system does
    // not know. Without this extra CA the TLS handshake would fail.
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(authority.CaFile().string()));
    api::registerBackendClient(getIt, {storage,
                                       {getIt.get<LocalSessionRepository>(), getIt.get<LocalNfbRepository>(),
                                        getIt.get<LocalStateRepository>(), getIt.get<LocalOtherRequestRepository>()},
                                       connectivity,
                                       options,
                                       {}});
    // The backend issues the token pair itself, so the tokens that the client finds in its storage
    // are ones this backend knows.
    const auto pair = backend.IssuePair();
    storage->setUserId(7);
    storage->setAccess(QString::fromStdString(pair.access));
    storage->setRefresh(QString::fromStdString(pair.refresh));
    registerProductivityScreens(screenFactory());

    holders.experimentalSwitches.enableBalance = true;
    // These hooks prepare the fakes that open() has built later, so they must be set before it.
    // The flag keeps the onboarding from covering the page, and the device starts out connected
    // and calibrated.
    holders.setUpAuth = [](FakeAuthCubit& auth) { auth.value.productivityOnline = true; };
    holders.setUpDevice = [](FakeDeviceScreenBloc& device) {
      device.connected = true;
      device.currentSession = std::make_shared<NamedSession>(QStringLiteral("road-session"));
      device.setBaselines(1.2, 0.8);
      device.concentration = 0.6;
      device.isBaselineCalibrated = true;
    };
    window.resize(390, 766);
  }
  ~ProductivityRoad() override {
    // `device` is still null when open() stopped at its assertion or was not called.
    if (device) device->productivityTimer.cancel();
    // `window` is the parent and would delete the app too, but only with the members, after the
    // registry and the clock have been reset. Deleting it here lets the widgets go while both are
    // still in place.
    delete root;
    appRouter.setNavigatorKey(nullptr);
    // Objects that asked for deleteLater() are destroyed now, before the registry is emptied under
    // them.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
    LocalNotificationService::setInstance(nullptr);
    app::setWallClock({});
  }

  void open() {
    // Starts from the fakes' makers and replaces two of them with the real holders, keeping each
    // one in a member so the test can watch the same object the app uses.
    StateHolderMakers makers = holders.makers();
    makers.productivity = [this] {
      return productivity = std::make_shared<ProductivityBloc>(getIt.get<BaseApiService>());
    };
    makers.prodTimer = [this] { return timer = std::make_shared<ProdTimerBloc>(); };
    root = new MyApp(makers, &window);
    root->resize(390, 766);
    root->show();
    window.show();
    // Starts on tab 3, which the test confirms to be the ProductivityPage.
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 3));
    settle();
    main = root->findChild<MainScreen*>();
    // A failure here returns from open() alone and leaves `device` unset.
    ASSERT_NE(main, nullptr);
    device = holders.devices.front();
  }
  // Lets the routes settle: 600 ms of clock time.
  void settle() { lumaro::test::settle(scheduler, 200ms); }
  // Moves the clock a second at a time until `done` holds; false after `limit` seconds.
  bool runUntil(const std::function<bool()>& done, int limit = 3000) {
    // `done` is checked before each step, so the clock stops at the first second where it holds.
    // That allows exact checks such as 1140 afterwards. Events are processed after every second,
    // so queued work does not pile up. The default limit of 3000 s leaves room for the longest
    // phase here, 2401 s.
    for (int second = 0; second < limit && !done(); ++second) {
      scheduler.advance(1s);
      QCoreApplication::processEvents();
    }
    return done();
  }
  // Looked up on each call, so no pointer is kept across a change of tab.
  ProductivityPage* page() const { return main->findChild<ProductivityPage*>(); }
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  bool loaded() const { return productivity->state() == ProductivityState::loaded(); }
  // Holds all the uploads since the start of the test, so the expected counts grow from 1 to 2 and
  // then stay there.
  std::vector<FakeBackend::Request> cycles() const { return backend.Requests("/work-rest-cycles/add"); }
  std::vector<FakeBackend::Request> stats() const { return backend.Requests("/work-rest-cycles/status"); }
  QWidget* top() const { return root->navigator()->contentOf(root->navigator()->stack().top()->id); }

  ManualScheduler scheduler;
  ScopedLanguage language{QStringLiteral("en")};
  // Must stay above `now`: members are initialised in this order and localInstant() reads the
  // local zone. At UTC+3, 09:30 local is 06:30 UTC, the startTime expected in the upload.
  ScopedTimeZone zone{"<+03>-3"};
  app::Instant now = localInstant(2025, 3, 14, 9, 30);
  // Declared before `backend`, which is built from it.
  TestCertificateAuthority authority{"Trusted Test CA"};
  FakeBackend backend{authority};
  TempDir folder;
  std::shared_ptr<FakeConnectivityMonitor> connectivity = std::make_shared<FakeConnectivityMonitor>(true);
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  FakeHolders holders;
  QWidget window;
  MyApp* root = nullptr;
  MainScreen* main = nullptr;
  std::shared_ptr<FakeDeviceScreenBloc> device;
  std::shared_ptr<ProductivityBloc> productivity;
  std::shared_ptr<ProdTimerBloc> timer;
};

TEST_F(ProductivityRoad, TwoCyclesOnlineThenOfflineModeThenNoNetwork) {
  // One answer for each status request, in order: at the start, after the first cycle, after the
  // second, and on the return to the tab without a device. The first names no durations, yet the
  // cycle that follows runs 1200 s and 300 s, so those values come from the app itself.
  backend.Script("GET", "/work-rest-cycles/status",
                 {{200, R"({"data":{"workRestCount":0}})"},
                  {200, R"({"data":{"workRestCount":1,"workDuration":1200,"restDuration":300}})"},
                  {200, R"({"data":{"workRestCount":2,"workDuration":1200,"restDuration":300}})"},
                  {200, R"({"data":{"workRestCount":5,"workDuration":600,"restDuration":120}})"}});
  open();
  ASSERT_EQ(main->tabNames().at(3), "ProductivityPage");
  ASSERT_TRUE(pumpUntil([&] { return loaded(); }));
  ASSERT_EQ(stats().size(), 1u);
  EXPECT_NE(stats().front().query.find("isOffline=false"), std::string::npos);
  settle();
  ASSERT_EQ(page()->view(), ProductivityPage::View::content);

  // 1. The first cycle: 1200 s of work, the window from 1140, a rest of 300 s from 240.
  tap(page()->timerBlock()->button()->tap());
  ASSERT_TRUE(timer->state().isStarted);
  ASSERT_TRUE(runUntil([&] { return device->isCollectingFatigueBefore; }));
  // The timer counts up within a phase. Scores are collected in the last 60 s of each one: from
  // 1200 - 60 = 1140 in work and from 300 - 60 = 240 in the rest.
  EXPECT_EQ(timer->state().seconds, 1140);
  // The upload carries the mean of these scores: (2.0 + 3.0) / 2 = 2.5.
  device->setFatigueBeforeScores({2.0, 3.0});
  ASSERT_TRUE(runUntil([&] { return timer->state().isSleep; }));
  EXPECT_EQ(productivity->restDuration, 300);
  ASSERT_TRUE(runUntil([&] { return device->isCollectingFatigueAfter; }));
  EXPECT_EQ(timer->state().seconds, 240);
  device->setFatigueAfterScores({1.0});
  ASSERT_TRUE(runUntil([&] { return !timer->state().isSleep; }));
  // The end of the rest sends the cycle and asks for the statistics again, so a second status
  // request marks the point where the upload can be checked.
  ASSERT_TRUE(pumpUntil([&] { return stats().size() == 2 && loaded(); }));
  ASSERT_EQ(cycles().size(), 1u);
  // The ordered parser keeps the keys as they were sent, so the comparison below covers their
  // order as well as their names.
  const auto body = api::OrderedJson::parse(cycles().front().body);
  std::vector<std::string> keys;
  for (const auto& [key, value] : body.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"externalSessionId", "startTime", "fatigueBefore", "fatigueAfter",
                                            "restDuration", "workDuration", "externalUuid"}));
  EXPECT_EQ(body["externalSessionId"], "road-session");
  EXPECT_EQ(body["startTime"], "2025-03-14 06:30:00.000Z");
  EXPECT_EQ(body["fatigueBefore"], 2.5);
  EXPECT_EQ(body["fatigueAfter"], 1.0);
  EXPECT_EQ(body["workDuration"], 1200);
  EXPECT_EQ(body["restDuration"], 300);
  // Position 14 of a UUID's text form, after 8 + 1 + 4 + 1 characters, is the version digit; 1
  // means time-based.
  EXPECT_EQ(body["externalUuid"].get<std::string>().at(14), '1');
  EXPECT_TRUE(productivity->hasCycleToday);
  // The offline store kept the upload until the backend accepted it.
  EXPECT_TRUE(getIt.get<LocalOtherRequestRepository>()->getNotUploadedOtherRequests().empty());
  EXPECT_EQ(toasts->shown.size(), 2u);

  // 2. The second, adaptive cycle ends early and rests 300 s.
  settle();
  tap(page()->timerBlock()->button()->tap());
  EXPECT_TRUE(device->isProductivityCycleActive);
  // The 1200 s sent by the backend do not limit this cycle: its work runs for 2401 s, and the rest
  // is taken from the same holder afterwards.
  ASSERT_TRUE(runUntil([&] { return timer->state().isSleep; }));
  EXPECT_EQ(productivity->workDuration, 2401);
  EXPECT_EQ(productivity->restDuration, 300);
  ASSERT_TRUE(runUntil([&] { return !timer->state().isSleep; }));
  ASSERT_TRUE(pumpUntil([&] { return stats().size() == 3 && loaded(); }));
  ASSERT_EQ(cycles().size(), 2u);
  const auto second = api::OrderedJson::parse(cycles().back().body);
  EXPECT_EQ(second["workDuration"], 2401);
  EXPECT_EQ(second["restDuration"], 300);
  EXPECT_NE(second["externalUuid"], body["externalUuid"]);

  // 3. Offline mode: no device, the backend's durations, nothing reported.
  backend.Script("GET", "/work-rest-cycles/offline-availability",
                 {{200, R"({"data":{"workRestDaysCount":5,"workRestDaysTarget":5,"isOfflineAvailable":true}})"}});
  device->connected = false;
  productivity->add(ProductivityGetOfflineStatsEvent{});
  // Both conditions are needed, since the state was already loaded before the event and would let
  // the wait end at once.
  ASSERT_TRUE(pumpUntil([&] { return loaded() && productivity->isOfflineAvailable; }));
  // Leaving the tab and coming back makes the page ask for its statistics again, this time with no
  // device, so the request says isOffline=true.
  main->onTabClicked(0);
  settle();
  main->onTabClicked(3);
  settle();
  ASSERT_TRUE(pumpUntil([&] { return stats().size() == 4 && loaded(); }));
  EXPECT_NE(stats().back().query.find("isOffline=true"), std::string::npos);
  settle();
  ASSERT_NE(qobject_cast<OfflinePage*>(top()), nullptr);
  tap(qobject_cast<OfflinePage*>(top())->footer()->primary());
  ASSERT_EQ(page()->view(), ProductivityPage::View::content);
  tap(page()->timerBlock()->button()->tap());
  // The fourth answer set 600 s of work and 120 s of rest, so at 300 s half of the work is left
  // and the totals are {600, 300}.
  ASSERT_TRUE(runUntil([&] { return timer->state().seconds == 300; }));
  EXPECT_EQ(page()->timerBlock()->totals(), (RingTotals{600, 300}));
  ASSERT_TRUE(runUntil([&] { return timer->state().isSleep; }));
  EXPECT_EQ(timer->state().seconds, 0);
  // Both flags are checked because the timer must end up idle after the rest, not in another work
  // phase.
  ASSERT_TRUE(runUntil([&] { return !timer->state().isSleep && !timer->state().isStarted; }));
  EXPECT_EQ(productivity->restDuration, 120);
  QCoreApplication::processEvents();
  EXPECT_EQ(cycles().size(), 2u);

  // 4. The connection goes: the page shows NetworkOff.
  connectivity->set(false);
  // Only the connectivity monitor changes. The backend keeps running, so the page is reacting to
  // the monitor and not to a failed request.
  ASSERT_TRUE(pumpUntil([&] { return page()->view() == ProductivityPage::View::networkOff; }));
  EXPECT_NE(page()->findChild<NetworkOff*>(), nullptr);
}

}  // namespace
}  // namespace lumaro::test
