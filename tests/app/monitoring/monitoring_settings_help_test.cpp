// The monitoring settings page and the tab help button inside the root view with fake
// neighbours, real monitoring holders over in-memory preferences and the manual clock.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QTest>

#include "app/api/service/token_service.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/settings_rows.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/monitoring/monitoring_settings_screen.h"
#include "app/screens/tab_helper/tab_helper_floating_button.h"
#include "app/support/event_drain.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/gallery.h"
#include "app/support/manual_scheduler.h"
#include "app/support/paint_recorder.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Runs the whole app widget in a test window, with time moved by a manual scheduler. The
// constructor registers signed-out services, then open() builds the app from fake holders, except
// for the two monitoring holders, which are real and write to in-memory preferences. Tests act
// through the router, the pages or mouse clicks, settle, and then look at the route stack, the
// holders' states and the stored keys. Anything that shapes a holder, such as the signed-in
// profile, has to be set before open().
class MonitoringSettingsHelpTest : public testing::Test {
 public:
  MonitoringSettingsHelpTest() {
    // The registry is global, so it is emptied before registering and again at the end; otherwise
    // services would carry over between tests.
    getIt.resetForTesting();
    // The ini file lives in the test's temporary folder, which keeps the machine's real settings
    // out of it.
    auto settings =
        std::make_shared<QSettings>(QString::fromStdString((folder / "p.ini").string()), QSettings::IniFormat);
    registerSignedOutServices(settings);
    window.resize(390, 766);
  }
  ~MonitoringSettingsHelpTest() override {
    // The app goes first, while the registry and the holders still exist. Deleting it also takes
    // it out of the window's children, so the window does not delete it again; if open() was never
    // called the pointer is null and this does nothing.
    delete app;
    appRouter.setNavigatorKey(nullptr);
    // Widgets marked with deleteLater() wait for an event loop, so their deletion is forced here,
    // before the registry is emptied.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    getIt.resetForTesting();
  }

  void open(int initialTab) {
    auto makers = holders.makers();
    // The maker keeps a second reference in the fixture, which lets a test read the same holder
    // the app uses. It is null until the app asks for it.
    makers.monitoringGraphic = [this] { return graphics = std::make_shared<MonitoringGraphicCubit>(prefs); };
    makers.monitoringSettings = [this] { return settings = std::make_shared<MonitoringSettingsCubit>(prefs); };
    app = new MyApp(std::move(makers), &window);
    app->resize(390, 766);
    app->show();
    window.show();
    appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), initialTab, false));
    settle();
  }
  // The qualified name is needed: inside the class, plain settle would find this member instead of
  // the free function.
  void settle() { lumaro::test::settle(scheduler); }
  QWidget* top() const { return app->navigator()->contentOf(app->navigator()->stack().top()->id); }
  // Names run from the bottom of the stack to the top; a route without a name is listed as
  // "popUp".
  std::vector<QString> routes() const {
    std::vector<QString> names;
    for (const Route& route : app->navigator()->stack().routes())
      names.push_back(route.spec.name ? *route.spec.name : QStringLiteral("popUp"));
    return names;
  }
  // Takes the bottom route, so the main screen is found even while a page or pop-up covers it. The
  // result is null if another screen is at the bottom.
  MainScreen* mainScreen() const {
    return qobject_cast<MainScreen*>(app->navigator()->contentOf(app->navigator()->stack().routes().front().id));
  }
  MonitoringSettingsScreen* openSettings() {
    auto* screen = new MonitoringSettingsScreen;
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  void press(QWidget* button) {
    // A failed assertion here leaves only this helper; the calling test goes on.
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    settle();
  }

  // Members are destroyed in reverse order, so the window goes before the holders and the
  // scheduler declared above it.
  ManualScheduler scheduler;
  TempDir folder;
  FakeHolders holders;
  std::shared_ptr<FakePreferences> prefs = std::make_shared<FakePreferences>();
  std::shared_ptr<MonitoringGraphicCubit> graphics;
  std::shared_ptr<MonitoringSettingsCubit> settings;
  QWidget window;
  MyApp* app = nullptr;
};

TEST_F(MonitoringSettingsHelpTest, ThreeCheckedDisableTheRestAndNotificationTurnsDefaultOff) {
  open(1);
  auto* page = openSettings();
  ASSERT_EQ(page->graphicRows().size(), 6u);
  EXPECT_EQ(page->selectedCount(), 3);
  // With three metrics checked the limit is reached: rows 0 to 2 show at full strength, rows 3 to
  // 5 at half.
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(page->graphicRows()[i]->emphasis(), i < 3 ? 1.0 : 0.5) << i;
  // Two checked metrics leave room for another, so every row returns to full strength; the choice
  // no longer matches the defaults, so that flag drops.
  page->toggleGraphic(1);  // Focus off
  EXPECT_FALSE(page->isDefaultSettings());
  for (auto* row : page->graphicRows()) EXPECT_EQ(row->emphasis(), 1.0);
  page->toggleGraphic(1);  // back to the defaults
  EXPECT_TRUE(page->isDefaultSettings());

  // The default flag depends on the notification switch as well as on the metrics. Switching it
  // back on restores the flag because the metrics are the default ones again.
  page->setNotificationSwitch(false);
  EXPECT_FALSE(page->isDefaultSettings());
  page->setNotificationSwitch(true);
  EXPECT_TRUE(page->isDefaultSettings());

  // Checking a metric keeps it unseen.
  page->toggleGraphic(0);
  // Metric 0 was unchecked first to make room: three fall to two, and index 5 brings the count
  // back to three.
  page->toggleGraphic(5);
  EXPECT_TRUE(page->selectedGraphics()[5].isSelected);
  EXPECT_FALSE(page->selectedGraphics()[5].isSeen);

  // Back stores nothing and leaves the holders as they were.
  const auto before = graphics->state();
  press(page->findChild<BciFooterButton*>()->secondary());
  EXPECT_EQ(routes(), std::vector<QString>{"MainScreen"});
  EXPECT_TRUE(prefs->writes.empty());
  // The page still differed from the defaults at indexes 0 and 5, so equality here shows the
  // toggles never reached the holder.
  EXPECT_EQ(graphics->state(), before);
}

TEST_F(MonitoringSettingsHelpTest, DefaultSaveStoresDefaultsAndLeavesOnlyMainOnMonitoring) {
  // Has to come before open(), which builds the auth holder; the e-mail gives the "anna_" keys
  // checked below.
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QStringLiteral("anna@example.com"); };
  open(0);
  auto* page = openSettings();
  page->toggleGraphic(0);
  page->setNotificationSwitch(false);
  // Undoes both changes made above: metric 0 is checked again and notifications are back on.
  page->setDefaultSwitch(true);
  EXPECT_TRUE(page->isNotificationEnable());
  page->save();
  settle();
  EXPECT_EQ(routes(), std::vector<QString>{"MainScreen"});
  // The app was opened on tab 0, so it was saving that moved it to monitoring.
  EXPECT_EQ(mainScreen()->selectedTab(), 1);
  EXPECT_EQ(std::get<QStringList>(prefs->values.at("anna_selectedGraphics")),
            (QStringList{"cognitiveScore", "focus", "calmness"}));
  for (const char* key : {"anna_isMonitoringDefaultSettings", "anna_isNotificationEnable", "anna_isPulseView"})
    EXPECT_TRUE(std::get<bool>(prefs->values.at(key))) << key;
}

TEST_F(MonitoringSettingsHelpTest, HelpButtonOnlyOnMonitoringAndTracking) {
  open(0);
  auto* main = mainScreen();
  const std::vector<std::pair<int, bool>> tabs{{0, false}, {1, true}, {2, false}, {3, true}};
  for (auto [tab, shown] : tabs) {
    main->onTabClicked(tab);
    holders.devices.front()->report<LoadingDeviceScreenState>();  // as the session does on a tab change
    settle();
    EXPECT_EQ(main->helpButton()->showsButton(), shown) << tab;
    if (shown) {
      EXPECT_EQ(main->helpButton()->buttonType(), HelperFloatingButtonType::both);
    }
  }
}

// The device session puts out states many times a second; on the tabs that follow it
// (monitoring, tracking) one that changes nothing repaints nothing in the whole window:
// neither the tab, nor the help button over it, nor the bars.
TEST_F(MonitoringSettingsHelpTest, DeviceStatesThatChangeNothingRepaintNothingOnTheLiveTabs) {
  open(0);
  auto* main = mainScreen();
  for (int tab : {1, 3}) {
    main->onTabClicked(tab);
    holders.devices.front()->report<LoadingDeviceScreenState>();
    settle();
    ASSERT_TRUE(main->helpButton()->showsButton()) << tab;
    // Recording starts after the tab change has settled, so the paints of the switch itself are
    // not counted.
    PaintRecorder paints(&window);
    paints.reset();
    for (int i = 0; i < 5; ++i) {
      // Even the first report, which moves from the loading state to another kind, may not
      // repaint. Five rounds of 50 ms cover 250 ms of animation time.
      holders.devices.front()->report<DataResistanceScreenState>();
      scheduler.advance(std::chrono::milliseconds(50));  // any animation a state started would move
      paints.paintNow();
    }
    EXPECT_EQ(main->helpButton()->currentScale(), 1);
    QStringList painted;
    // The class names only make the failure message readable; the check uses the full list, so a
    // paint without a widget fails it too.
    for (const auto& paint : paints.paints)
      if (paint.widget) painted << QString::fromLatin1(paint.widget->metaObject()->className());
    painted.removeDuplicates();
    EXPECT_TRUE(paints.paints.empty()) << "tab " << tab << ": " << painted.join(QStringLiteral(", ")).toStdString();
  }
}

TEST_F(MonitoringSettingsHelpTest, PopUpSettingsClosesFirstAndFaqsOpensOverIt) {
  open(1);
  auto* main = mainScreen();
  ASSERT_TRUE(main->helpButton()->showsButton());
  main->helpButton()->showInfoPopUp();
  settle();
  ASSERT_EQ(routes().size(), 2u);
  press(top()->findChild<QWidget*>(QStringLiteral("faqsButton")));
  EXPECT_EQ(routes().back(), "FAQsScreen");
  // FAQs was pushed over the pop-up, so going back uncovers the pop-up again.
  appRouter.goBack();
  settle();
  EXPECT_EQ(routes().back(), "popUp");

  press(top()->findChild<QWidget*>(QStringLiteral("settingsButton")));
  // The pop-up is gone from the stack, so going back from settings leads straight to the main
  // screen.
  EXPECT_EQ(routes(), (std::vector<QString>{"MainScreen", "MonitoringSettingsScreen"}));
}

TEST_F(MonitoringSettingsHelpTest, ThePopUpsCloseButtonSitsInItsTopRightCorner) {
  open(1);
  mainScreen()->helpButton()->showInfoPopUp();
  settle();
  auto* popUp = top()->findChild<QWidget*>(QStringLiteral("TabHelperInfoPopUp"));
  ASSERT_NE(popUp, nullptr);
  auto* close = popUp->findChild<QWidget*>(QStringLiteral("closePopUp"));
  ASSERT_NE(close, nullptr);
  ASSERT_TRUE(close->isVisible());
  EXPECT_EQ(close->size(), QSize(32, 32));
  EXPECT_EQ(close->geometry().top(), 24);
  // QRect::right() is the last pixel inside, hence the plus one. In a pop-up 300 wide, a 32-pixel
  // button at x 240 has right() 271, which leaves 300 - 272 = 28.
  EXPECT_EQ(popUp->width() - (close->geometry().right() + 1), 28);
}

}  // namespace
}  // namespace lumaro::test

namespace lumaro::test {
namespace {

TEST_F(MonitoringSettingsHelpTest, Gallery) {
  GalleryTheme theme;
  const auto shoot = [&](const char* name) {
    return captureGalleryPage(QStringLiteral("monitoring"), QString::fromLatin1(name), *app);
  };
  open(1);
  mainScreen()->helpButton()->showInfoPopUp();
  settle();
  shoot("help_pop_up");
  // The pop-up is closed first, so the settings page opens directly over the main screen.
  appRouter.goBack();
  settle();
  auto* page = openSettings();
  // Unchecking index 2 frees a place for index 5, so the picture shows 0, 1 and 5 checked and the
  // other rows dimmed.
  page->toggleGraphic(2);
  page->toggleGraphic(5);
  settle();
  shoot("settings");
}

}  // namespace
}  // namespace lumaro::test
