// The main screen: its tabs, its back action, what it does for each device-session
// state, and the session-end report.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTest>

#include "app/api/service/token_service.h"
#include "app/bloc/connect_device/disconnect_electrodes_cubit.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/common_pop_ups.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/widget_scope.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/support/event_drain.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using ::testing::ElementsAre;
using namespace std::chrono_literals;

// The tests open the main screen in a real app window over fake holders and services, then feed it
// device states and compare the resulting routes, tabs and service calls. A test calls open, which
// builds the app and picks up the device holder it created, then reports states through that
// holder and calls settle before it looks at the routes. Time stands still unless a test advances
// the manual scheduler, so delays and the minute timer run on demand. The service locator and the
// router are global, so the fixture resets them around each test.
class MainScreenTest : public testing::Test {
 public:
  // The locator is emptied before the services are registered, so nothing from an earlier test
  // remains. The preferences live in the temporary folder and don't touch the user's own.
  MainScreenTest() {
    getIt.resetForTesting();
    auto preferences =
        std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat);
    api = registerSignedOutServices(preferences);
    api->updatedSessions.clear();
    window.resize(390, 750);
  }
  // The order matters: the app goes first, then the router's key to it, then the objects waiting
  // for deferred deletion, which no running event loop would collect here. The services are
  // dropped last, so that widgets can still reach them while they are destroyed.
  ~MainScreenTest() override {
    delete app;
    appRouter.setNavigatorKey(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
  }

  // Separate from the constructor so that a test can set switches and choose the tab beforehand.
  // It expects exactly one device holder, so a test that opens the app again must replace the
  // holders first.
  void open(int initialTab = 0, bool openDevicesOnboarding = false) {
    app = new MyApp(holders.makers(), &window);
    app->resize(390, 750);
    app->show();
    window.show();
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), initialTab, openDevicesOnboarding));
    settle();
    // The main screen is the bottom route; with the onboarding requested another screen may
    // already lie on top of it.
    main = qobject_cast<MainScreen*>(app->navigator()->contentOf(app->navigator()->stack().routes().front().id));
    ASSERT_NE(main, nullptr);
    ASSERT_EQ(holders.devices.size(), 1u);
    device = holders.devices.front();
  }
  void settle() { lumaro::test::settle(scheduler); }
  QWidget* top() const { return app->navigator()->contentOf(app->navigator()->stack().top()->id); }
  // Routes without a name are listed as popUp, which lets the tests compare screens and pop-ups in
  // one list from bottom to top.
  std::vector<std::string> routes() const {
    std::vector<std::string> names;
    for (const Route& route : app->navigator()->stack().routes())
      names.push_back(route.spec.name ? route.spec.name->toStdString() : "popUp");
    return names;
  }
  // A resistance report in which `lost` channels read 3 MΩ or more.
  void reportResistances(int lost) {
    // The readings are filled in before the report, because the report itself carries only eight
    // flags. With lost = 4, channels C0 to C3 read 3 MΩ and C4 to C7 read 10 kΩ.
    device->resistanceList.clear();
    for (int channel = 0; channel < 8; ++channel)
      device->resistanceList.push_back({QStringLiteral("C%1").arg(channel), channel < lost ? 3e6 : 1e4});
    device->report<DataResistanceScreenState>(std::vector<bool>(8, true));
  }

  ManualScheduler scheduler;
  TempDir folder;
  FakeHolders holders;
  QWidget window;
  MyApp* app = nullptr;
  MainScreen* main = nullptr;
  std::shared_ptr<FakeDeviceScreenBloc> device;
  std::shared_ptr<FakeApiService> api;
};

// The same index means different tabs depending on the count: index 3 is tracking among four tabs
// but productivity among five, where tracking moves to 4. That is why the helper's parent is
// looked up with both numbers.
TEST_F(MainScreenTest, TheBalanceSwitchAddsATabBeforeTracking) {
  for (bool balance : {false, true}) {
    EXPECT_EQ(MainScreen::checkEnabledTabs({.kind = ExperimentalState::Kind::data, .enableBalance = balance}),
              balance ? 5 : 4);
    const int tracking = balance ? 4 : 3;
    EXPECT_EQ(MainScreen::helperParentName(tracking, balance ? 5 : 4), HelperParentName::trakings);
  }
  EXPECT_EQ(MainScreen::helperParentName(3, 5), HelperParentName::productivity);
  EXPECT_EQ(MainScreen::helperParentName(1, 4), HelperParentName::monitoring);
  open();
  EXPECT_EQ(main->tabNames(), QStringList({"StatsScreen", "MonitoringScreen", "TrainingsScreen", "TrackingScreen"}));
  EXPECT_EQ(holders.productivity.front()->offlineStatsRequests(), 1u);
}

// With four tabs the last index is 3, so a request for 4 is brought down to 3 in the screen, the
// device holder and the tab controller alike.
TEST_F(MainScreenTest, AnInitialTabBeyondTheTabsSelectsTheLast) {
  open(4);
  EXPECT_EQ(main->selectedTab(), 3);
  EXPECT_EQ(device->currentTab(), 3);
  EXPECT_EQ(device->tabController->length(), 4);
}

TEST_F(MainScreenTest, LiveReadingsLeaveTheTabsAsBuilt) {
  open(1);
  // Holding the old controller keeps it alive, so a new one can't get the same address and pass
  // for it in the comparisons below.
  const std::shared_ptr<TabController> built = device->tabController;
  device->notifyReadingsForTest(ReadingSet::all());
  device->report<DataResistanceScreenState>();
  device->report<DeviceBatteryUpdatedState>();
  settle();
  EXPECT_EQ(device->tabController, built) << "a live reading or a device report rebuilt the tabs";
  EXPECT_EQ(main->selectedTab(), 1);
  // A state of the session itself still does.
  device->report<DataNfbState>();
  settle();
  EXPECT_NE(device->tabController, built);
  EXPECT_EQ(main->selectedTab(), 1);
}

// The first back action goes from tab 1 to tab 0. The second finds the home tab already selected
// and must leave both the tab and the route in place.
TEST_F(MainScreenTest, BackSelectsHomeAndNeverClosesTheScreen) {
  open();
  main->onTabClicked(1);
  EXPECT_EQ(main->selectedTab(), 1);
  QTest::keyClick(main, Qt::Key_Escape);
  EXPECT_EQ(main->selectedTab(), 0);
  main->backRequest();
  EXPECT_EQ(device->currentTab(), 0);
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
}

TEST_F(MainScreenTest, ReactsOnlyToTheStatesOfItsListeningTable) {
  struct Case {
    const char* name;
    bool monitoring;
    bool hasDevice;
    bool disableCheckElectrodes;
    std::function<void(MainScreenTest&)> report;
    std::vector<std::string> routes;
  };
  // Lost contact opens the electrode screen only if the device is monitoring, the electrode check
  // is on and enough channels are lost: four of eight do it, three don't. A lost connection shows
  // its pop-up in any case, and puts the electrode screen under it when a device object is still
  // there.
  const Case cases[] = {
      {"not connected, several times",
       false,
       false,
       false,
       [](MainScreenTest& t) {
         for (int i = 0; i < 3; ++i) t.device->report<DeviceNotConnectedState>();
       },
       {"MainScreen", "popUp"}},
      {"not connected with a device object",
       false,
       true,
       false,
       [](MainScreenTest& t) { t.device->report<DeviceNotConnectedState>(); },
       {"MainScreen", "ElectrodesConnectScreen", "popUp"}},
      {"connection error",
       false,
       false,
       false,
       [](MainScreenTest& t) { t.device->report<ErrorDeviceConnectionState>(); },
       {"MainScreen", "popUp"}},
      {"lost contact, not monitoring",
       false,
       true,
       false,
       [](MainScreenTest& t) { t.reportResistances(4); },
       {"MainScreen"}},
      {"lost contact while monitoring",
       true,
       true,
       false,
       [](MainScreenTest& t) { t.reportResistances(4); },
       {"MainScreen", "ElectrodesConnectScreen"}},
      {"three channels lost while monitoring",
       true,
       true,
       false,
       [](MainScreenTest& t) { t.reportResistances(3); },
       {"MainScreen"}},
      {"lost contact, electrode check off",
       true,
       true,
       true,
       [](MainScreenTest& t) { t.reportResistances(4); },
       {"MainScreen"}},
      {"the fatigue watch",
       true,
       true,
       false,
       [](MainScreenTest& t) { t.device->notifyReadingsForTest({Reading::fatigueWatch}); },
       {"MainScreen"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The pointer is cleared as the app is deleted, so the fixture's destructor can't delete it
    // twice. In the first round it is null and nothing happens.
    delete std::exchange(app, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    device.reset();
    // New holders give each case an empty list of devices, which open relies on. The old app and
    // its deferred objects are gone by now, so nothing still uses the old ones.
    holders = FakeHolders{};
    holders.experimentalSwitches.disableCheckElectrodes = c.disableCheckElectrodes;
    open();
    // Makes the holder deliver the switch set above, so the main screen knows it before the case
    // reports its state.
    holders.experimental.front()->getExperimentalSetting();
    device->monitoring = c.monitoring;
    device->device = c.hasDevice;
    c.report(*this);
    // Gives reactions that wait for a short delay the time to happen, so a case that expects no
    // new route can't pass merely because it looked too early.
    scheduler.advance(200ms);
    settle();
    EXPECT_EQ(routes(), c.routes);
  }
}

// While the pop-up is open a second report adds nothing. Its button must also lift that block, or
// a later disconnection would go untold.
TEST_F(MainScreenTest, TheDisconnectedPopUpShowsAgainOnlyAfterItsOk) {
  open();
  device->report<DeviceNotConnectedState>();
  settle();
  auto* card = qobject_cast<BciPopUpCard*>(top());
  // The top route's content may be the card itself or a widget around it, so both are tried.
  if (!card) card = top()->findChild<BciPopUpCard*>();
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->message(), QStringLiteral("Device disconnected"));
  device->report<DeviceNotConnectedState>();
  settle();
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "popUp"));
  QTest::mouseClick(card->continueButton(), Qt::LeftButton, {}, QPoint(5, 5));
  settle();
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
  device->report<DeviceNotConnectedState>();
  settle();
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "popUp"));
}

// A device that reports an error as it goes emits the connection error and the loss
// together; a session error may follow the loss; a screen above the main screen tells the
// loss as a connection error. Each way one pop-up tells the user.
TEST_F(MainScreenTest, ADisconnectionShowsOnePopUp) {
  struct Case {
    const char* name;
    std::function<void(MainScreenTest&)> report;
    QString message;
  };
  // The expected message shows which report wins. A loss replaces an error that comes just before
  // it, while a pop-up already open keeps its text whatever follows.
  const Case cases[] = {
      {"error, then loss",
       [](MainScreenTest& t) {
         t.device->report<ErrorDeviceConnectionState>();
         t.device->report<DeviceNotConnectedState>();
       },
       QStringLiteral("Device disconnected")},
      {"loss, then a session error",
       [](MainScreenTest& t) {
         t.device->report<DeviceNotConnectedState>();
         // Time passes here so that the pop-up for the loss is already open when the session error
         // arrives.
         t.scheduler.advance(200ms);
         t.settle();
         t.device->report<ErrorDeviceConnectionState>();
       },
       QStringLiteral("Device disconnected")},
      {"told by a screen above, then by the main screen",
       [](MainScreenTest& t) {
         showDeviceConnectionErrorPopUp(t.main);
         t.device->report<ErrorDeviceConnectionState>();
         t.device->report<DeviceNotConnectedState>();
         showDeviceConnectionErrorPopUp(t.main);
       },
       QStringLiteral("Device connection error")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    delete std::exchange(app, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    device.reset();
    holders = FakeHolders{};
    open();
    c.report(*this);
    scheduler.advance(200ms);
    settle();
    EXPECT_THAT(routes(), ElementsAre("MainScreen", "popUp"));
    auto* card = qobject_cast<BciPopUpCard*>(top());
    if (!card) card = top()->findChild<BciPopUpCard*>();
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->message(), c.message);
  }
}

// The main screen and the electrode screen share one countdown object. While it runs, further
// reports of lost contact must not stack a second electrode screen.
TEST_F(MainScreenTest, LostContactOpensTheElectrodeScreenOnceWhileItsCountdownRuns) {
  open();
  device->monitoring = true;
  device->device = true;
  reportResistances(5);
  settle();
  ASSERT_THAT(routes(), ElementsAre("MainScreen", "ElectrodesConnectScreen"));
  auto countdown = readProvided<DisconnectElectrodesCubit>(top());
  EXPECT_EQ(countdown, main->disconnectElectrodesCubit());
  countdown->start();  // as the electrode screen does when it opens
  reportResistances(5);
  reportResistances(6);
  settle();
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "ElectrodesConnectScreen"));
}

TEST_F(MainScreenTest, CalibratedBaselinesGoToTheQuickTrainings) {
  open();
  // These two values aren't part of the emitted state: they are read from the device holder, so
  // they must be set before it. They end up as the last two of the six baselines, after
  // alphaGravity, alpha, beta and theta.
  device->concentration = 0.6;
  device->relax = 0.4;
  device->emitForTest(makeDeviceState(BaselinesReceived{.alphaGravity = 1, .alpha = 2, .beta = 3, .theta = 4}));
  EXPECT_THAT(holders.quickTrainings.front()->baselines, ElementsAre(std::vector<double>{1, 2, 3, 4, 0.6, 0.4}));
  EXPECT_THAT(routes(), ElementsAre("MainScreen"));
}

TEST_F(MainScreenTest, TheSessionEndIsReportedEveryMinuteOnlyForASessionWithARecord) {
  open();
  // A full minute without a session must send nothing; the next minute, with a record in place,
  // sends exactly one.
  scheduler.advance(60s);
  EXPECT_TRUE(api->updatedSessions.empty());
  api::DbSession record;
  record.externalSessionId = QStringLiteral("session-1");
  record.iaf = 10.5;
  device->currentSession = std::make_shared<FakeSession>(record);
  scheduler.advance(60s);
  ASSERT_EQ(api->updatedSessions.size(), 1u);
  const api::DbSession& sent = api->updatedSessions.front();
  EXPECT_EQ(sent.externalSessionId, QStringLiteral("session-1"));
  EXPECT_TRUE(sent.endTime.has_value());
  // The end time is sent without the Z suffix that would mark it as UTC.
  EXPECT_FALSE(sent.endTime->endsWith(QLatin1Char('Z')));
  EXPECT_TRUE(sent.isCalibrationSuccessful);
  // The record held 10.5 here, so the report must leave the value out and not pass the record on
  // unchanged.
  EXPECT_FALSE(sent.iaf.has_value());
  delete std::exchange(app, nullptr);
  // Two more minutes would bring two more reports if the timer outlived the screen.
  scheduler.advance(120s);
  EXPECT_EQ(api->updatedSessions.size(), 1u);
}

TEST_F(MainScreenTest, AfterASignUpTheDeviceOnboardingOpensOnce) {
  // The flag puts the onboarding on top of the main screen, which stays below as the first route.
  open(0, true);
  EXPECT_THAT(routes(), ElementsAre("MainScreen", "DevicesOnboardingSelectionScreen"));
}

}  // namespace
}  // namespace lumaro::test
