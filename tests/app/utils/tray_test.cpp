/*
 * Drives SystemTray against a fake tray and a clock moved by hand. The tray holds callbacks
 * instead of values, so a test changes a session value, then rebuilds the menu or advances the
 * clock, and reads what the fake recorded. initTray comes first in each test, before menu clicks
 * or the title timer; resetTray or the destructor takes the icon, the event watch and the timer
 * away again. The last two tests repeat the calls with an unavailable tray and with no tray at
 * all.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/support/fakes/fake_tray.h"
#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"
#include "app/utils/tray.h"

namespace lumaro::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// The session's values as the tray reads them, changeable by the test.
struct SessionValues {
  int connectionState = 1;
  int batteryLevel = 0;
  double cognitive = 0;
  int disconnects = 0;
  int closes = 0;
  // Held back so that the test decides when the disconnect completes.
  std::function<void()> pendingDisconnect;

  // The callbacks capture this, so the object must outlive the tray that gets them and stay at its
  // address.
  SystemTray::Session session() {
    return {.appVersion = [] { return QStringLiteral("1.4.2"); },
            .connectionState = [this] { return connectionState; },
            .deviceName = [] { return QStringLiteral("Headband"); },
            .batteryLevel = [this] { return batteryLevel; },
            .cognitiveValue = [this] { return cognitive; },
            .disconnectDevice =
                [this](std::function<void()> disconnected) {
                  ++disconnects;
                  pendingDisconnect = std::move(disconnected);
                },
            .closeWindow = [this] { ++closes; }};
  }
};

// The scheduler and the fake are not passed to SystemTray, so they have to exist before a test
// creates one. As fixture members they also outlive the tray, whose destructor still uses them.
class TrayTest : public ::testing::Test {
 protected:
  ScopedLanguage language{QStringLiteral("en")};
  ManualScheduler scheduler;
  FakeTray fake;
  SessionValues values;
};

TEST_F(TrayTest, MenuFollowsTheConnectionAndTheCharge) {
  struct Case {
    int connectionState;
    int batteryLevel;
    QStringList menu;
  };
  const QStringList connectedAtZero = {"Lumaro BCI 1.4.2 (off)", "Headband 0% (off)", "-", "Quit app"};
  const QStringList connectedAt87 = {"Lumaro BCI 1.4.2 (off)", "Headband 87% (off)", "-", "Quit app"};
  const QStringList notConnected = {"Lumaro BCI 1.4.2 (off)", "-", "Quit app"};
  // Only state 1 shows the device line; 0, 2 and 3 leave it out whatever the charge. A charge of 0
  // is still shown as 0%.
  const Case cases[] = {{1, 0, connectedAtZero},
                        {1, 87, connectedAt87},
                        {0, 87, notConnected},
                        {2, 87, notConnected},
                        {3, 50, notConnected}};
  for (const auto& c : cases) {
    values.connectionState = c.connectionState;
    values.batteryLevel = c.batteryLevel;
    // A new tray for each case: it is destroyed at the end of the pass, which removes its icon
    // from the shared fake.
    SystemTray tray(values.session());
    tray.initTray();
    EXPECT_EQ(fake.menuText(), c.menu) << c.connectionState << " " << c.batteryLevel;
  }
}

TEST_F(TrayTest, BatteryUpdatesRebuildTheMenu) {
  SystemTray tray(values.session());
  tray.initTray();
  EXPECT_EQ(fake.menuText().at(1), QStringLiteral("Headband 0% (off)"));
  values.batteryLevel = 64;
  // The new charge does not reach the menu by itself; this call reads it again.
  tray.buildTrayMenu();
  EXPECT_EQ(fake.menuText().at(1), QStringLiteral("Headband 64% (off)"));
}

TEST_F(TrayTest, IconShowsUnderANewIdAndClickPopsTheMenuUp) {
  SystemTray tray(values.session());
  EXPECT_TRUE(fake.calls.isEmpty());  // nothing shows before a connection
  tray.initTray();
  EXPECT_TRUE(tray.isShown());
  EXPECT_EQ(fake.toolTip, QStringLiteral("Lumaro BCI"));
  EXPECT_TRUE(fake.title.isEmpty());
  EXPECT_TRUE(fake.icon.endsWith(QStringLiteral("/assets/svg/tray_icon_ico.ico"))) << fake.icon.toStdString();
  // 36 characters is a UUID as text with hyphens and no braces, where index 14 holds the version
  // digit. The length is asserted first because that index is read next.
  ASSERT_EQ(fake.id.size(), 36);
  EXPECT_EQ(fake.id.at(14), QLatin1Char('1'));  // version 1

  // Drops the calls made while showing the icon, so the list below holds just the reactions to
  // clicks.
  fake.calls.clear();
  fake.raise(QStringLiteral("right-click"));
  fake.raise(QStringLiteral("double-click"));
  EXPECT_TRUE(fake.calls.isEmpty());
  fake.raise(QStringLiteral("click"));
  EXPECT_EQ(fake.calls, QStringList{"popUp"});

  tray.resetTray();
  EXPECT_FALSE(fake.shown);
  EXPECT_EQ(fake.watchCount(), 0u);
  tray.initTray();  // a later connection
  ASSERT_EQ(fake.ids.size(), 2);
  EXPECT_NE(fake.ids[0], fake.ids[1]);
  // One watch after showing the icon again means the earlier one was released and clicks are not
  // handled twice.
  EXPECT_EQ(fake.watchCount(), 1u);
}

TEST_F(TrayTest, TitleFollowsTheCognitiveScoreEachSecondWithOneTimer) {
  SystemTray tray(values.session());
  tray.initTray();
  // Counted after initTray, so the difference below is the title timer alone.
  const auto before = scheduler.pendingTimers();
  tray.initTrayUpdateTimer();
  tray.initTrayUpdateTimer();  // a second baselines notice
  EXPECT_EQ(scheduler.pendingTimers(), before + 1);
  values.cognitive = 72.6;
  scheduler.advance(milliseconds(999));
  EXPECT_TRUE(fake.titles.isEmpty());
  scheduler.advance(milliseconds(1));
  values.cognitive = 40.49;
  scheduler.advance(seconds(1));
  // The score is read at each tick and rounded to the nearest whole: 72.6 at one second gives 73%,
  // 40.49 at two seconds gives 40%.
  EXPECT_EQ(fake.titles, (QStringList{"73%", "40%"}));

  tray.resetTray();
  EXPECT_FALSE(tray.isTitleTimerRunning());
  EXPECT_EQ(scheduler.pendingTimers(), before);
  scheduler.advance(seconds(3));
  EXPECT_EQ(fake.titles.size(), 2);
  EXPECT_EQ(fake.calls.last(), QStringLiteral("remove"));
}

TEST_F(TrayTest, QuitDisconnectsAndThenClosesTheWindow) {
  SystemTray tray(values.session());
  tray.initTray();
  ASSERT_TRUE(fake.choose(QStringLiteral("Quit app")));
  EXPECT_EQ(values.disconnects, 1);
  EXPECT_EQ(values.closes, 0);  // not before the disconnect has completed
  values.pendingDisconnect();
  EXPECT_EQ(values.closes, 1);
  EXPECT_FALSE(fake.choose(QStringLiteral("Lumaro BCI 1.4.2")));  // a disabled label
}

TEST_F(TrayTest, QuitClosesTheApplicationWindowByDefault) {
  int closed = 0;
  // The closer is process-wide and refers to a local variable, so it is cleared before the test
  // ends.
  setAppWindowCloser([&] { ++closed; });
  auto session = values.session();
  session.closeWindow = closeAppWindow;
  // Completes at once, so the window is already closed when choose returns.
  session.disconnectDevice = [](std::function<void()> disconnected) { disconnected(); };
  SystemTray tray(session);
  tray.initTray();
  fake.choose(QStringLiteral("Quit app"));
  EXPECT_EQ(closed, 1);
  setAppWindowCloser({});
}

TEST_F(TrayTest, ClosingTheOwnerRemovesTheIconAndStopsTheTimer) {
  // Counted with no tray alive. The block below ends without resetTray, which leaves the cleanup
  // to the destructor.
  const auto before = scheduler.pendingTimers();
  {
    SystemTray tray(values.session());
    tray.initTray();
    tray.initTrayUpdateTimer();
  }
  EXPECT_FALSE(fake.shown);
  EXPECT_EQ(scheduler.pendingTimers(), before);
  EXPECT_EQ(fake.watchCount(), 0u);
}

TEST(TrayWithoutDesktopTrayTest, CallsGoNowhereAndTheSessionGoesOn) {
  ManualScheduler scheduler;
  FakeTray fake(/*available=*/false);
  SessionValues values;
  SystemTray tray(values.session());
  tray.initTray();
  tray.buildTrayMenu();
  tray.initTrayUpdateTimer();
  scheduler.advance(seconds(2));
  tray.resetTray();
  EXPECT_FALSE(tray.isShown());
  // One attempt to create the icon is recorded; after it fails, the menu, title and removal calls
  // do not reach the tray.
  EXPECT_EQ(fake.calls, QStringList{"create"});
}

TEST(TrayWithoutServiceTest, NoServiceAtAll) {
  ManualScheduler scheduler;
  SessionValues values;
  SystemTray tray(values.session());  // neither a host nor a test tray
  tray.initTray();
  tray.initTrayUpdateTimer();
  scheduler.advance(seconds(2));
  tray.resetTray();
  EXPECT_FALSE(tray.isShown());
}

}  // namespace
}  // namespace lumaro::test
