// The tracking screens' road on the library the build puts beside lumaro_bci, with its
// sine-wave device and the fake backend: the main screen opens on its Tracking tab over
// the real device session holder, the real tracking settings holder over preferences in a
// temporary folder and the tab's real sounds engine over fake players. The tab stays
// inactive until the session's baselines arrive, then goes live; a threshold "Save" from
// the pop-up is stored; the settings screen's save hands the buffer size to the device
// session and leaves only the main screen. The scheduler runs on Qt timers, in real time
// (about a minute).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/screens/calibration/top_screen.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/trackings/settings/button_go_to_settings.h"
#include "app/screens/trackings/settings/tracking_settings_screen.h"
#include "app/screens/trackings/tracking_pop_ups.h"
#include "app/screens/trackings/tracking_screen.h"
#include "app/screens/trackings/tracking_screens.h"
#include "app/screens/trackings/widgets/custom_slider_widget.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/sine_device_road.h"
#include "app/utils/typed_preferences.h"

namespace lumaro::test {
namespace {

constexpr auto kEmail = "road@example.org";

class TrackingScreensRoad : public BackendClientTest {
 protected:
  TrackingScreensRoad() {
    resetTrackingPresetLists();
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    getIt.registerSingleton<QSettings>(std::make_shared<QSettings>(preferencesFile(), QSettings::IniFormat));
    // The product's tracking screens, with the players of the tests.
    registerTrackingScreens(screenFactory());
    screenFactory().registerScreen(QStringLiteral("TrackingScreen"), [this](const QVariant&) {
      return new TrackingScreen({.makePlayer = playerFactory()});
    });
    window.resize(390, 766);
  }
  ~TrackingScreensRoad() override {
    delete app;
    appRouter.setNavigatorKey(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (bloc) endSineDeviceSession(*bloc);
    bloc.reset();
    screenFactory() = ScreenFactory();
    getIt.resetForTesting();
    resetTrackingPresetLists();
  }

  QString preferencesFile() const { return library.folder.filePath(QStringLiteral("preferences.ini")); }
  std::function<std::unique_ptr<AudioPlayer>()> playerFactory() {
    return [this] {
      ++playersMade;
      return std::make_unique<FakeAudioPlayer>();
    };
  }
  template <typename T>
  T* topAs() const {
    return topContentAs<T>(app->navigator());
  }
  std::vector<QString> routeNames() const {
    std::vector<QString> names;
    for (const auto& route : app->navigator()->stack().routes()) names.push_back(route.spec.name.value_or("-"));
    return names;
  }
  // The Tracking tab of the main screen on top.
  TrackingScreen* trackingTab() const {
    auto* main = topAs<MainScreen>();
    return main ? main->findChild<TrackingScreen*>() : nullptr;
  }
  static bool waitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }

  QtScheduler qt;
  RealLibraryScope library{&qt};
  FakeHolders holders;
  QWidget window;
  MyApp* app = nullptr;
  std::shared_ptr<KestrelDeviceScreenBloc> bloc;
  std::shared_ptr<TrackingSettingsCubit> trackingSettings;
  int playersMade = 0;
};

TEST_F(TrackingScreensRoad, SineDevice) {
  const auto signedIn = signIn();
  StateHolderMakers makers = holders.makers();
  makers.device = sineDeviceMaker(bloc);
  makers.trackingSettings = [this] {
    trackingSettings =
        std::make_shared<TrackingSettingsCubit>(std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()));
    return trackingSettings;
  };
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QString::fromLatin1(kEmail); };
  app = new MyApp(makers, &window);
  app->resize(390, 766);
  window.show();
  app->show();
  // The Tracking tab is the last one.
  appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 99, false));
  ASSERT_TRUE(waitFor([&] { return bloc != nullptr && trackingTab() != nullptr; }, 5));
  auto* main = topAs<MainScreen>();
  EXPECT_EQ(main->selectedTab(), main->tabCount() - 1);
  EXPECT_EQ(main->tabNames().back(), "TrackingScreen");
  EXPECT_FALSE(trackingTab()->isTrackingActive());
  EXPECT_GT(playersMade, 0);  // the tab's sounds engine runs on the test's players

  // The sine-wave device, connected as on the device session's road.
  ASSERT_TRUE(connectSineDevice(*bloc, QString::fromStdString(signedIn.access)));
  // A connected device without a session's baselines leaves the tab inactive.
  EXPECT_FALSE(trackingTab()->isTrackingActive());
  EXPECT_FALSE(trackingTab()->pinnedSlider()->fields().isActive);

  // The session calibrates; the tab goes live with the baselines.
  bloc->startSessionAndNFB();
  ASSERT_TRUE(waitFor([&] { return bloc->onCheckCalibrator(); }, 20));
  bloc->sessionStart().calibrator()->startQuickCalibration();
  ASSERT_TRUE(waitFor([&] { return trackingTab() && trackingTab()->isTrackingActive(); }, 90))
      << "calibrated " << bloc->isMonitoringStarted;
  auto* tracking = trackingTab();
  EXPECT_TRUE(tracking->pinnedSlider()->fields().isActive);
  EXPECT_TRUE(static_cast<bool>(tracking->pinnedSlider()->fields().onTap));

  // A threshold "Save" from the pop-up of the second tracking is stored for the user.
  const TrackingModel second = trackingSettings->state().selectedPresetModel.trackings.at(1);
  const double lower = second.startValue + (second.endValue - second.startValue) * 0.2;
  const double upper = second.startValue + (second.endValue - second.startValue) * 0.6;
  tracking->onSliderTap(1);
  ASSERT_TRUE(waitFor([&] { return topAs<TrackingPopUp>() != nullptr; }, 5));
  EXPECT_EQ(topAs<TrackingPopUp>()->tracking().typeTracking, second.typeTracking);
  topAs<TrackingPopUp>()->moveThresholds(lower, upper);
  topAs<TrackingPopUp>()->save();
  ASSERT_TRUE(waitFor([&] { return topAs<TrackingPopUp>() == nullptr; }, 5));
  EXPECT_EQ(routeNames(), std::vector<QString>{QStringLiteral("MainScreen")});
  getIt.get<QSettings>()->sync();
  {
    // What a later start reads from the same file.
    auto reread = std::make_shared<TrackingSettingsCubit>(
        std::make_shared<QSettingsPreferences>(std::make_shared<QSettings>(preferencesFile(), QSettings::IniFormat)));
    bool loaded = false;
    reread->getUserTrakingSettings(QString::fromLatin1(kEmail), [&](AsyncResult) { loaded = true; });
    ASSERT_TRUE(waitFor([&] { return loaded; }, 5));
    const TrackingModel stored = reread->state().selectedPresetModel.trackings.at(1);
    EXPECT_EQ(stored.typeTracking, second.typeTracking);
    EXPECT_DOUBLE_EQ(stored.selectedStartValue, lower);
    EXPECT_DOUBLE_EQ(stored.selectedEndValue, upper);
    reread->close();
  }

  // The settings screen's save hands the buffer size to the device session and leaves
  // only the main screen, back on the Tracking tab.
  ASSERT_NE(bloc->concentrationTrackings().capacity(), 200u);
  QTest::mouseClick(tracking->settingsButton(), Qt::LeftButton);
  ASSERT_TRUE(waitFor([&] { return topAs<TrackingSettingsScreen>() != nullptr; }, 5));
  EXPECT_EQ(routeNames(),
            (std::vector<QString>{QStringLiteral("MainScreen"), QStringLiteral("TrackingSettingsScreen")}));
  auto* settingsScreen = topAs<TrackingSettingsScreen>();
  settingsScreen->setBufferCapacity(TrackingsBufferCapacity::large);
  settingsScreen->save();
  ASSERT_TRUE(waitFor(
      [&] { return topAs<TrackingSettingsScreen>() == nullptr && routeNames() == std::vector<QString>{"MainScreen"}; },
      5));
  EXPECT_EQ(bloc->concentrationTrackings().capacity(), 200u);
  EXPECT_EQ(bloc->relaxationTrackings().capacity(), 200u);
  EXPECT_EQ(trackingSettings->state().bufferCapacity, TrackingsBufferCapacity::large);
  ASSERT_TRUE(waitFor([&] { return trackingTab() != nullptr; }, 5));
  main = topAs<MainScreen>();
  EXPECT_EQ(main->selectedTab(), main->tabCount() - 1);
}

}  // namespace
}  // namespace lumaro::test
