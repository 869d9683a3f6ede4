// The productivity page offscreen, on the application's navigator: what it shows for
// the device, the backend and the timer, its pop-ups and the screens it opens.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QTest>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pop_up.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/di/get_it.h"
#include "app/gui/images.h"
#include "app/gui/widget_scope.h"
#include "app/productivity/productivity_fixture.h"
#include "app/screens/productivity/network_off.h"
#include "app/screens/productivity/offline_page.h"
#include "app/screens/productivity/on_board_productivity.h"
#include "app/screens/productivity/productivity_page.h"
#include "app/support/gallery.h"
#include "app/support/router_fixture.h"
#include "app/theme/design_units.h"

namespace lumaro::test {
namespace {

// The fixture takes RouterFixture as its base, so the page runs on a real navigator and on the
// same manual scheduler as the timer. advance() from the base moves `now` and the scheduler
// together, one second at a time.
class ProductivityPageTest : public ProductivityFixtureOn<RouterFixture> {
 protected:
  ProductivityPageTest() {
    // The registry outlives a single test, so it is emptied before the factory goes in and again
    // in the destructor. The factory hands out the fixture's one FakeApiService, so a test can
    // change `api` and every user of the registry sees it.
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return std::static_pointer_cast<BaseApiService>(api); });
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(device); });
    provide<ProductivityBloc>(&window, [this] { return productivity; });
    provide<ProdTimerBloc>(&window, [this] { return timer; });
    provide<AuthCubit>(&window, [this] { return std::static_pointer_cast<AuthCubit>(auth); });
    // Marks the online onboarding as already seen. With false, OnBoardProductivity opens on top of
    // the page, which the two onboarding tests use.
    auth->value.productivityOnline = true;
    // Every settle moves the clock by 2 s: a short work phase and a long rest.
    api->stats = api::WorkRestCycleStatsData{.workRestCount = 0, .restDuration = 300, .workDuration = 4};
    window.resize(390, 766);
    navigator->resize(390, 766);
    DesignUnits::setScreenSize(QSizeF(390, 766));
  }
  // The registered factory captures `this`, so it has to go before the members do. The base
  // destructor then cancels the device's timer and takes back the wall clock.
  ~ProductivityPageTest() override { getIt.resetForTesting(); }

  // Fills in the fake's values first and emits the state last, so whatever reacts to
  // BaselinesReceived already reads a calibrated device. It works before open() as well as with
  // the page showing.
  void calibrate() {
    device->setBaselines(1.2, 0.8);
    device->concentration = 0.6;
    device->isBaselineCalibrated = true;
    device->emitForTest(makeDeviceState<BaselinesReceived>());
  }
  // Leaves `page` pointing at the newest page. Once goBack() has taken that page itself off the
  // stack, call open() again before using the pointer.
  ProductivityPage* open() {
    page = new ProductivityPage(api);
    appRouter.goTo(page);
    settle();
    return page;
  }
  QWidget* top() const { return navigator->contentOf(navigator->stack().top()->id); }
  // The card may be the top route's content or a child of it, so both are tried. A card below
  // another route is not found, and the result is null when there is none, so tests assert on it
  // before use.
  BciPopUpCard* popUp() const {
    auto* card = qobject_cast<BciPopUpCard*>(top());
    return card ? card : top()->findChild<BciPopUpCard*>();
  }
  // The settle after the click lets route changes finish, but it also costs clock time that a
  // running timer counts. A failed ASSERT leaves only this helper and the test goes on, which is
  // why tests check their pointers themselves.
  void tap(QWidget* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  // The button's own tap() returns the widget that receives the click; the outer tap() is the
  // fixture's helper.
  void tapPlayStop() { tap(page->timerBlock()->button()->tap()); }
  std::vector<std::string> routes() const { return routeNames(); }
  // Returns no value when nothing was stored or the key is absent, so comparing the result with
  // false proves that false was really written.
  std::optional<bool> storedFlag(const char* key) const {
    const auto& setting = auth->state()->setting;
    if (!setting || !setting->contains(key)) return std::nullopt;
    return setting->at(key).get<bool>();
  }

  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  ProductivityPage* page = nullptr;
};

TEST_F(ProductivityPageTest, CalibratingShowsTheRingAndThePopUpThenTheContentOnceTheBaselinesArrive) {
  open();
  EXPECT_EQ(page->view(), ProductivityPage::View::calibrating);
  ASSERT_NE(popUp(), nullptr);
  EXPECT_EQ(popUp()->message(), "Getting ready for productivity session");
  ASSERT_EQ(api->statsRequests.size(), 1u);
  EXPECT_FALSE(api->statsRequests.front().isOffline);
  // Closes the pop-up only. The page stays open below it and is still inspected through `page`.
  appRouter.goBack();
  settle();
  calibrate();
  settle();
  EXPECT_EQ(page->view(), ProductivityPage::View::content);
  EXPECT_EQ(page->instruction()->text(), "PRESS TO START");
  EXPECT_EQ(page->timerBlock()->elapsedText(), "00:00:00");
  // Online the inner ring stays full and every outer step is white.
  EXPECT_EQ(page->timerBlock()->totals(), (RingTotals{1, 1}));
}

TEST_F(ProductivityPageTest, PlayStartsWorkAndTheButtonDoesNothingDuringARest) {
  calibrate();
  open();
  // Kept to prove that the later tap opens nothing: during work the same tap would bring up the
  // finish pop-up and change the list.
  const auto before = routes();
  tapPlayStop();
  EXPECT_TRUE(timer->state().isStarted);
  EXPECT_EQ(page->instruction()->text(), "CONCENTRATION");
  EXPECT_EQ(page->instruction()->gradientColor(), QColor(0xFF22D2E5));
  // The settle inside the tap has already used about 2 s of the 4, so 5 more seconds end the work
  // and reach only the first seconds of the 300 s rest.
  advance(5);  // the 4 s of work end
  ASSERT_TRUE(timer->state().isSleep);
  EXPECT_EQ(page->instruction()->text(), "BREAK");
  tapPlayStop();
  EXPECT_TRUE(timer->state().isSleep);
  EXPECT_EQ(routes(), before);
}

TEST_F(ProductivityPageTest, FinishingTheDayFromThePopUp) {
  calibrate();
  // With the default 4 s the work would be over after two settles. 1200 s keeps the timer in its
  // work phase through all the taps below.
  api->stats->workDuration = 1200;
  open();
  tapPlayStop();
  advance(2);
  tapPlayStop();
  ASSERT_NE(popUp(), nullptr);
  ASSERT_EQ(popUp()->message(), "Finish a productive day?");
  EXPECT_EQ(popUp()->dismissButton()->text(), "Cancel");
  // Cancel closes the pop-up and leaves the timer running, so the next tap on the button asks
  // again.
  tap(popUp()->dismissButton());
  EXPECT_TRUE(timer->state().isStarted);
  tapPlayStop();
  // A value other than zero, so that the check for 0 below shows that finishing the day resets it.
  device->fatigueAccumulation = 3;
  ASSERT_NE(popUp(), nullptr);
  tap(popUp()->continueButton());
  EXPECT_EQ(timer->state(), ProdTimerState::idle());
  EXPECT_FALSE(device->productivityTimer.active());
  EXPECT_EQ(device->fatigueAccumulation, 0);
  EXPECT_EQ(routes().back(), "ProductivityPage");
  // The work phase was broken off, so no cycle is sent to the backend.
  EXPECT_TRUE(api->cycles.empty());
}

TEST_F(ProductivityPageTest, OnboardingFinishStoresTheFlagOutsideHelpModeOnly) {
  calibrate();
  // With a device connected, the online flag decides whether the onboarding opens, so clearing it
  // is enough.
  auth->value.productivityOnline = false;
  open();
  ASSERT_EQ(routes().back(), "OnBoardProductivity");
  auto* onboarding = qobject_cast<OnBoardProductivity*>(top());
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(onboarding->footer()->secondary()->text(), "Skip");
  tap(onboarding->footer()->primary());
  EXPECT_EQ(onboarding->pageIndex(), 1);
  EXPECT_EQ(onboarding->footer()->secondary()->text(), "Back");
  // The secondary button changes its job with the page: it skips on index 0 and goes back from
  // index 1.
  tap(onboarding->footer()->secondary());
  EXPECT_EQ(onboarding->pageIndex(), 0);
  // Two taps lead from index 0 to the last page, index 2, where the primary button becomes
  // "Finish".
  tap(onboarding->footer()->primary());
  tap(onboarding->footer()->primary());
  EXPECT_EQ(onboarding->footer()->primary()->text(), "Finish");
  tap(onboarding->footer()->primary());
  EXPECT_EQ(routes().back(), "ProductivityPage");
  // Finishing writes both keys, not just the one for the mode in use: online turns true while
  // offline is stored as false.
  EXPECT_EQ(storedFlag("productivityOnline"), true);
  EXPECT_EQ(storedFlag("productivityOffline"), false);

  // The help link opens it in help mode: "Finish" stores nothing.
  auth->report(AuthStatus::checkLoginStatusInitial);
  // The state reported just above holds no setting, so a setting found at the end could only come
  // from this second run.
  tap(page->header()->helpLink());
  auto* help = qobject_cast<OnBoardProductivity*>(top());
  ASSERT_NE(help, nullptr);
  // Two taps move to the last page and the third one is "Finish".
  for (int i = 0; i < 3; ++i) tap(help->footer()->primary());
  EXPECT_EQ(routes().back(), "ProductivityPage");
  EXPECT_FALSE(auth->state()->setting.has_value());
}

TEST_F(ProductivityPageTest, SkippingTheOnboardingStoresNothingSoItOpensAgain) {
  calibrate();
  auth->value.productivityOnline = false;
  open();
  auto* onboarding = qobject_cast<OnBoardProductivity*>(top());
  ASSERT_NE(onboarding, nullptr);
  tap(onboarding->footer()->secondary());
  EXPECT_EQ(routes().back(), "ProductivityPage");
  EXPECT_FALSE(auth->state()->setting.has_value());
  // This time the page itself closes, so the next open() builds a new one that looks at the
  // unchanged flag again.
  appRouter.goBack();
  settle();
  open();
  EXPECT_EQ(routes().back(), "OnBoardProductivity");
}

TEST_F(ProductivityPageTest, WithoutADeviceTheOfflineInstructionsOpenAndOkStoresTheFlag) {
  device->connected = false;
  open();
  ASSERT_EQ(routes().back(), "OfflinePage");
  ASSERT_EQ(api->statsRequests.size(), 1u);
  EXPECT_TRUE(api->statsRequests.front().isOffline);
  // Six days before 14 March is 8 March, and the time is cut to midnight: 09:30 becomes 00:00:00.
  // The period therefore covers seven calendar days, today included.
  EXPECT_EQ(api->statsRequests.front().from, "2025-03-08T00:00:00");
  auto* offline = qobject_cast<OfflinePage*>(top());
  ASSERT_NE(offline, nullptr);
  tap(offline->footer()->primary());
  EXPECT_EQ(routes().back(), "ProductivityPage");
  EXPECT_EQ(storedFlag("productivityOffline"), true);
  // Without offline availability only the progress ring shows.
  EXPECT_EQ(page->view(), ProductivityPage::View::calibrating);
}

TEST_F(ProductivityPageTest, OfflineModeRunsOnTheBackendsDurations) {
  device->connected = false;
  // Set directly on the holder in place of an answer from the backend. Without it the page would
  // stay on the progress ring, as in the test before.
  productivity->isOfflineAvailable = true;
  api->stats = api::WorkRestCycleStatsData{.workRestCount = 0, .restDuration = 300, .workDuration = 1200};
  open();
  // Closes the OfflinePage that opened over the page, without pressing its button.
  appRouter.goBack();
  settle();
  ASSERT_EQ(page->view(), ProductivityPage::View::content);
  tapPlayStop();
  // The tap's settle has already run the timer for a while, so only the remainder is added to land
  // exactly on 600.
  advance(600 - timer->state().seconds);
  ASSERT_EQ(timer->state(), ProdTimerState::work(600));
  const RingTotals totals = page->timerBlock()->totals();
  EXPECT_EQ(totals, (RingTotals{1200, 600}));
  // 600 of 1200 s are left, half of the phase, which gives 13 white steps where a full ring gives
  // 25.
  EXPECT_EQ(outerRingWhiteSteps(totals), 13);
  EXPECT_EQ(page->timerBlock()->elapsedText(), "00:10:00");
}

TEST_F(ProductivityPageTest, LosingTheNetworkShowsNetworkOff) {
  calibrate();
  open();
  api->setOffline(true);
  settle();
  EXPECT_EQ(page->view(), ProductivityPage::View::networkOff);
  EXPECT_NE(page->findChild<NetworkOff*>(), nullptr);
  api->setOffline(false);
  settle();
  EXPECT_EQ(page->view(), ProductivityPage::View::content);
  appRouter.goBack();
  settle();
  // Closing the page has to remove its listener from the API, or a later network change would call
  // into a page that is gone.
  EXPECT_TRUE(api->listeners.empty());
}

TEST_F(ProductivityPageTest, TheDeviceSessionsFinishReturnsTheTimerToIdleAtTheNextBuild) {
  calibrate();
  open();
  tapPlayStop();
  // Plays the part of the device ending the day on its own: its timer stops and a pending flag is
  // left for the page. The state emitted next makes the page build, and that build idles the timer
  // and clears the flag. No settle follows, so this must happen within the emit.
  device->productivityTimer.cancel();
  device->productivityFinishPending = true;
  device->emitForTest(makeDeviceState<DeviceNotConnectedState>());
  EXPECT_EQ(timer->state(), ProdTimerState::idle());
  EXPECT_FALSE(device->productivityFinishPending);
}

// The page and its screens in their main states at the design size, for a person to
// look at (build/screenshots/productivity).
TEST_F(ProductivityPageTest, Gallery) {
  GalleryTheme theme;
  // Settles before taking the picture, so a route change just started is finished and a running
  // timer has moved on a little.
  const auto shoot = [&](const QString& name) {
    settle();
    return captureGalleryPage(QStringLiteral("productivity"), name, window);
  };
  window.show();
  auto stats = api->stats;
  calibrate();
  // With no statistics to answer with, the page stays in its loading state for the first picture.
  api->stats.reset();
  open();
  shoot(QStringLiteral("loading"));
  appRouter.goBack();
  settle();

  api->stats = stats;
  device->isBaselineCalibrated = false;
  open();
  shoot(QStringLiteral("calibrating"));
  // Two steps back are needed here: the first closes the calibrating pop-up, the second the page.
  appRouter.goBack();
  settle();
  appRouter.goBack();
  settle();

  calibrate();
  api->stats = api::WorkRestCycleStatsData{.workRestCount = 0, .restDuration = 300, .workDuration = 1200};
  open();
  shoot(QStringLiteral("online_idle"));
  tapPlayStop();
  advance(95);
  shoot(QStringLiteral("online_work"));
  // Nearly 100 s of the work have passed, so 1200 more carry the timer over its end and well into
  // the rest without using up all 300 s.
  advance(1200);
  shoot(QStringLiteral("online_rest"));
  // Ends the day directly, without the pop-up, so the next scene starts from an idle timer.
  finishProductivityDay(*timer, *device);
  appRouter.goBack();
  settle();

  device->connected = false;
  productivity->isOfflineAvailable = true;
  open();
  shoot(QStringLiteral("offline_page"));
  appRouter.goBack();
  shoot(QStringLiteral("offline_idle"));
  tapPlayStop();
  advance(600 - timer->state().seconds);
  shoot(QStringLiteral("offline_work"));
  // The timer stands just past 600, so 700 more pass the 1200 s of work and stop about 100 s into
  // the rest.
  advance(700);
  shoot(QStringLiteral("offline_rest"));
  finishProductivityDay(*timer, *device);
  api->setOffline(true);
  shoot(QStringLiteral("network_off"));
  appRouter.goBack();
  settle();

  auto* onboarding = new OnBoardProductivity(true);
  appRouter.goTo(onboarding);
  for (int pageNumber = 1; pageNumber <= 3; ++pageNumber) {
    shoot(QStringLiteral("onboarding_%1").arg(pageNumber));
    // The third page is not tapped, since its primary button is "Finish" and would close the
    // screen.
    if (pageNumber < 3) tap(onboarding->footer()->primary());
  }
}

// The timer's glow: blue behind work, green behind rest, as the page draws them.
TEST(ProductivityPageParts, ThePhaseBackgroundsGlowBlueAndGreen) {
  const QImage blue = Assets::image::productivityBlurredBlueBg.provider().toImage();
  const QImage green = Assets::image::productivityBlurredGreenBg.provider().toImage();
  ASSERT_FALSE(blue.isNull());
  ASSERT_FALSE(green.isNull());
  // Only the centre pixel is compared, channel against channel, so the pictures may change shade
  // as long as blue or green stays the strongest there.
  const QColor b = blue.pixelColor(blue.width() / 2, blue.height() / 2);
  const QColor g = green.pixelColor(green.width() / 2, green.height() / 2);
  EXPECT_TRUE(b.blue() > b.red() && b.blue() > b.green()) << "work glow " << b.name().toStdString();
  EXPECT_TRUE(g.green() > g.red() && g.green() > g.blue()) << "rest glow " << g.name().toStdString();
}

TEST(ProductivityPageParts, TimeTextsAndRingSteps) {
  // 3725 s is 3600 + 120 + 5, so 01:02:05. Hours do not wrap at a day: 360000 s gives 100:00:00
  // with three digits.
  for (const auto& [seconds, text] : std::vector<std::pair<int, const char*>>{
           {0, "00:00:00"}, {59, "00:00:59"}, {3600, "01:00:00"}, {3725, "01:02:05"}, {360000, "100:00:00"}}) {
    EXPECT_EQ(intToTimeLeft(seconds), text) << seconds;
  }
  struct Case {
    ProdTimerState state;
    bool offline;
    RingTotals totals;
    int white;
  };
  // Offline, the second total is the time left: rest(100) of 300 leaves 200. Work at 1300 has
  // overrun its 1200 s and is held at 1 instead of going negative, so one white step remains.
  // Online, the totals are {1, 1} whatever the time, and idle counts as a full ring.
  for (const Case& c :
       {Case{ProdTimerState::work(600), true, {1200, 600}, 13}, Case{ProdTimerState::work(600), false, {1, 1}, 25},
        Case{ProdTimerState::rest(100), true, {300, 200}, 17}, Case{ProdTimerState::work(1300), true, {1200, 1}, 1},
        Case{ProdTimerState::idle(), true, {1200, 1200}, 25}}) {
    const RingTotals totals = ringTotals(c.state, c.offline, 1200, 300);
    EXPECT_EQ(totals, c.totals) << c.state.toString().toStdString();
    EXPECT_EQ(outerRingWhiteSteps(totals), c.white);
  }
}

}  // namespace
}  // namespace lumaro::test
