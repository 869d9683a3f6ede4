// The calibration screens' road on the library the build puts beside lumaro_bci, with
// the sine-wave device and the fake backend: the settings screen (temporary preferences)
// starts the session, the learn screen waits and counts down on Qt timers, the
// calibration succeeds in real time, the completion sound plays (fake player), the
// onboarding is updated (fake account holder) and the main screen follows; its home tab
// then offers the IAF welcome with the calibrated value. About a minute.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/di/get_it.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/router_navigator.h"
#include "app/gui/screen_factory.h"
#include "app/screens/calibration/calibration_learn_screen.h"
#include "app/screens/calibration/calibration_screen.h"
#include "app/screens/calibration/calibration_screens.h"
#include "app/screens/calibration/calibration_settings_screen.h"
#include "app/screens/calibration/calibration_support.h"
#include "app/screens/calibration/iaf_welcome_screen.h"
#include "app/screens/calibration/top_screen.h"
#include "app/screens/home/stats_screen.h"
#include "app/screens/main/main_flow.h"
#include "app/screens/main/main_screen.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/sine_device_road.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

class CalibrationScreensRoad : public BackendClientTest {
 protected:
  CalibrationScreensRoad() {
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
    getIt.registerSingleton<QSettings>(
        std::make_shared<QSettings>(library.folder.filePath("preferences.ini"), QSettings::IniFormat));
    calibration::playerMaker() = [this] {
      auto player = std::make_shared<FakeAudioPlayer>();
      screenPlayers.push_back(player);
      return std::shared_ptr<AudioPlayer>(player);
    };
    registerCalibrationScreens(screenFactory());
    registerHomeScreens(screenFactory());
    window.resize(390, 766);
  }
  ~CalibrationScreensRoad() override {
    delete app;
    appRouter.setNavigatorKey(nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (bloc) endSineDeviceSession(*bloc);
    bloc.reset();
    calibration::playerMaker() = [] { return std::shared_ptr<AudioPlayer>(makeAudioPlayer()); };
    screenFactory() = ScreenFactory();
    getIt.resetForTesting();
  }

  QWidget* top() const { return topContent(app->navigator()); }
  template <typename T>
  T* topAs() const {
    return topContentAs<T>(app->navigator());
  }
  static bool waitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }

  QtScheduler qt;
  RealLibraryScope library{&qt};
  FakeHolders holders;
  QWidget window;
  MyApp* app = nullptr;
  std::shared_ptr<KestrelDeviceScreenBloc> bloc;
  std::vector<std::shared_ptr<FakeAudioPlayer>> screenPlayers;
};

TEST_F(CalibrationScreensRoad, SineDevice) {
  const auto signedIn = signIn();
  StateHolderMakers makers = holders.makers();
  makers.device = sineDeviceMaker(bloc);
  holders.setUpAuth = [](FakeAuthCubit& auth) { auth.profile.email = QStringLiteral("road@example.org"); };
  app = new MyApp(makers, &window);
  app->resize(390, 766);
  window.show();
  app->show();
  appRouter.startWith(new MainScreen(main_flow::mainScreenDependencies(), 0, false));
  ASSERT_TRUE(waitFor([&] { return bloc != nullptr; }, 5));

  // The sine-wave device, connected as on the device session's road.
  ASSERT_TRUE(connectSineDevice(*bloc, QString::fromStdString(signedIn.access)));

  // The settings screen, by its route name; Next stores the settings and starts the session.
  openScreen({QStringLiteral("CalibrationSettingsScreen")});
  ASSERT_TRUE(waitFor([&] { return topAs<CalibrationSettingsScreen>() != nullptr; }, 5));
  auto* settings = topAs<CalibrationSettingsScreen>();
  settings->setVolume(40);
  settings->selectTrack(BciSound::clock2);
  settings->next();
  ASSERT_TRUE(waitFor([&] { return topAs<CalibrationLearnScreen>() != nullptr; }, 5));
  auto preferences = getIt.get<QSettings>();
  EXPECT_EQ(preferences->value("road_calibrationVolume").toString(), "real:40");

  // The learn screen waits for the calibrator, counts down and opens the calibration.
  ASSERT_TRUE(waitFor([&] { return topAs<CalibrationScreen>() != nullptr; }, 25))
      << "session " << (bloc->session() != nullptr) << " calibrator " << (bloc->sessionStart().calibrator() != nullptr)
      << " ready " << bloc->onCheckCalibrator() << " checks "
      << (topAs<CalibrationLearnScreen>() ? topAs<CalibrationLearnScreen>()->checks() : -1);

  // The calibration succeeds in real time and the main screen is left alone.
  ASSERT_TRUE(waitFor(
      [&] {
        const auto& routes = app->navigator()->stack().routes();
        return routes.size() >= 1 && routes.front().spec.name == QStringLiteral("MainScreen") &&
               !topAs<CalibrationScreen>() && !topAs<CalibrationLearnScreen>() && !topAs<CalibrationSettingsScreen>();
      },
      60));
  EXPECT_EQ(bloc->failReason(), FailReason::None);
  ASSERT_FALSE(screenPlayers.empty());
  const auto& completion = *screenPlayers.back();
  EXPECT_TRUE(completion.calls.contains("play"));
  ASSERT_TRUE(holders.auth.back()->state()->setting.has_value());
  EXPECT_EQ((*holders.auth.back()->state()->setting)["learnCalibration"], true);
  EXPECT_NEAR(holders.quickTrainings.back()->quickCalibrationValue, bloc->individualNormalizedPower(), 1e-12);

  // The home tab's first-showing rule offers the IAF welcome with the calibrated value.
  ASSERT_TRUE(waitFor([&] { return topAs<IAFWelcomeScreen>() != nullptr; }, 10));
  EXPECT_DOUBLE_EQ(topAs<IAFWelcomeScreen>()->value(), bloc->iaf());
  EXPECT_GT(bloc->iaf(), 7);
  EXPECT_FALSE(bloc->showIafWelcome);
}

}  // namespace
}  // namespace lumaro::test
