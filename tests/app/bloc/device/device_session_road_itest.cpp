// The device session holder's whole road against the library the build puts beside
// lumaro_bci and the fake backend: the client connects with the pair of the sign-in, the
// sine-wave device is found and connected, a session calibrates and feeds its metrics,
// the device is disconnected and the logout steps end everything; and the Monitoring
// tab's chart draws such a session. The scheduler runs
// on Qt timers; the stages run in real time (about a minute and a half).

#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/generated/localization_scope.h"
#include "app/gui/cache_clearing.h"
#include "app/gui/widget_scope.h"
#include "app/screens/menu/profile_header_widget.h"
#include "app/screens/monitoring/bci_value_slider_indicator.h"
#include "app/screens/monitoring/monitoring_chart_widget.h"
#include "app/support/backend_fixture.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_tray.h"
#include "app/support/scoped_language.h"
#include "app/support/sine_device_road.h"

namespace {

using namespace std::chrono_literals;

// The Qt scheduler, counting the callbacks it runs.
class CountingScheduler final : public Scheduler {
 public:
  Duration now() const override { return qt_.now(); }
  Subscription callAfter(Duration delay, std::function<void()> callback) override {
    return qt_.callAfter(delay, counted(std::move(callback)));
  }
  Subscription callEvery(Duration interval, std::function<void()> callback) override {
    return qt_.callEvery(interval, counted(std::move(callback)));
  }
  int runs = 0;

 private:
  std::function<void()> counted(std::function<void()> callback) {
    return [this, callback = std::move(callback)] {
      ++runs;
      callback();
    };
  }
  QtScheduler qt_;
};

// The library's holder with the upload list the road watches in view.
class SessionRoadBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
  const std::vector<EmotionsData>& emotions() const { return uploads_.emotions(); }
};

class DeviceSessionRoad : public lumaro::test::BackendClientTest {
 protected:
  DeviceSessionRoad() {
    getIt.resetForTesting();
    getIt.registerFactory<BaseApiService>([this] { return api(); });
    getIt.registerFactory<api::TokenService>([this] { return tokens(); });
  }
  ~DeviceSessionRoad() override {
    bloc.reset();
    getIt.resetForTesting();
  }

  static bool waitFor(const std::function<bool()>& done, int seconds) { return QTest::qWaitFor(done, seconds * 1000); }
  template <typename State>
  bool sawState(const std::function<bool(const DeviceScreenState&)>& matches = [](const DeviceScreenState&) {
    return true;
  }) const {
    return std::ranges::any_of(
        states, [&](const DeviceScreenStatePtr& state) { return state->is<State>() && matches(*state); });
  }
  bool requested(const std::string& path, const std::string& fragment) const {
    const auto requests = backend.Requests(path);
    return std::ranges::any_of(requests, [&](const auto& r) { return r.body.find(fragment) != std::string::npos; });
  }

  // Steps 1 and 2 of the road: the client connects with the sign-in's pair, and the
  // sine-wave device is found and connected with every contact holding.
  void connectDevice() {
    const auto signedIn = signIn();
    chart = std::make_shared<ChartScreenBloc>();
    auto statistics = std::make_shared<lumaro::test::FakeStatisticsCubit>(nullptr);
    DeviceScreenBlocSettings settings;
    settings.deviceType = BciDeviceType::SinWave;
    settings.makeAudioPlayer = [] { return std::make_shared<lumaro::test::FakeAudioPlayer>(); };
    settings.apiService = api();
    settings.tokenService = tokens();
    // No course runs on this road.
    bloc = std::make_shared<SessionRoadBloc>(chart, nullptr, statistics, settings);
    sub = bloc->onState([this](const DeviceScreenStatePtr& state) { states.push_back(state); });
    readingsSub = bloc->onReadings([this](const DeviceReadings&, const ReadingSet& changed) { told.add(changed); });

    // 1. The client connects with the pair of the sign-in, which it keeps: nothing is refreshed.
    bloc->initClientHandlersAndConnection(QString::fromStdString(signedIn.access));
    ASSERT_TRUE(bloc->isClientStarted());
    ASSERT_TRUE(waitFor([&] { return bloc->connection().locator() != nullptr; }, 20));
    EXPECT_EQ(backend.RefreshCount(), 0);
    EXPECT_EQ(tokens()->getRefreshToken(), QString::fromStdString(signedIn.refresh));

    // 2. "sin-wave device" is found and connected; every contact holds and the battery is full.
    bloc->onClickedRequestDevices(true);
    ASSERT_TRUE(waitFor(
        [&] {
          return std::ranges::any_of(bloc->devices(), [](const DeviceInfo& d) { return d.name == "sin-wave device"; });
        },
        20));
    const auto found =
        *std::ranges::find_if(bloc->devices(), [](const DeviceInfo& d) { return d.name == "sin-wave device"; });
    bloc->onClickedRequestDevices(false, found.id);
    ASSERT_TRUE(waitFor([&] { return bloc->connectionState() == 1; }, 20));
    // The device streams resistances once it is switched to resistance mode 1400 ms later.
    QTest::qWait(1600);
    ASSERT_TRUE(waitFor(
        [&] {
          return sawState<DataResistanceScreenState>([](const DeviceScreenState& s) {
            return s.contactFlags && !s.contactFlags->empty() &&
                   std::ranges::all_of(*s.contactFlags, [](bool contact) { return contact; });
          });
        },
        20));
    ASSERT_TRUE(waitFor([&] { return bloc->batteryLevel() == 100; }, 20));
    EXPECT_EQ(bloc->deviceModel()->name, QStringLiteral("sin-wave device"));
    EXPECT_TRUE(tray.shown);
  }

  // Steps 1 to 3 of the road: the device connects as above and a session calibrates.
  void connectAndCalibrate() {
    connectDevice();
    if (HasFatalFailure()) return;

    // 3. The session starts and the quick calibration succeeds.
    bloc->startSessionAndNFB();
    ASSERT_TRUE(waitFor([&] { return bloc->onCheckCalibrator(); }, 20));
    bloc->sessionStart().calibrator()->startQuickCalibration();
    ASSERT_TRUE(waitFor([&] { return sawState<CalibrationFinished>(); }, 60));
    EXPECT_EQ(bloc->failReason(), FailReason::None);
    EXPECT_NEAR(bloc->iapf(), 10.0, 1.0);
    EXPECT_TRUE(bloc->isMonitoringStarted);
    EXPECT_TRUE(waitFor([&] { return requested("/sessions/add", "\"isCalibrationSuccessful\":true"); }, 20));
  }

  // A window in English whose widgets read the session's holder.
  std::unique_ptr<QWidget> sessionWindow() {
    auto window = std::make_unique<QWidget>();
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), window.get());
    provide<DeviceScreenBloc>(window.get(), [b = bloc] { return b; });
    return window;
  }
  // The logout steps end the client before the holder closes.
  void logOutAndClose() {
    auto courseCubit = std::make_shared<lumaro::test::FakeCourseCubit>(nullptr);
    bool loggedOut = false;
    clearCacheOnLogout(
        chart, courseCubit, bloc, [&](AsyncResult) { loggedOut = true; }, (folder / "kestrel").string());
    EXPECT_TRUE(loggedOut);
    bloc->close();
  }

  CountingScheduler counting;
  lumaro::test::FakeTray tray;
  lumaro::test::RealLibraryScope library{&counting};
  std::shared_ptr<ChartScreenBloc> chart;
  std::shared_ptr<SessionRoadBloc> bloc;
  Subscription sub;
  std::vector<DeviceScreenStatePtr> states;
  // Every reading the session has told.
  ReadingSet told;
  Subscription readingsSub;
};

TEST_F(DeviceSessionRoad, SineDevice) {
  connectAndCalibrate();
  if (HasFatalFailure()) return;

  // 4. Feedback, baselines, productivity and emotions arrive.
  ASSERT_TRUE(waitFor([&] { return told.has(Reading::feedback) && bloc->readings().feedbackData.size() == 3; }, 30));
  ASSERT_TRUE(waitFor([&] { return sawState<BaselinesReceived>(); }, 60));
  ASSERT_TRUE(waitFor([&] { return told.has(Reading::productivity); }, 30));
  ASSERT_TRUE(waitFor([&] { return !bloc->emotions().empty(); }, 30));

  // 5. Disconnecting closes the session record and drops the device.
  states.clear();
  bloc->disconnectDevice();
  EXPECT_TRUE(waitFor([&] { return requested("/sessions/update", "\"endTime\""); }, 20));
  ASSERT_TRUE(waitFor([&] { return sawState<DeviceNotConnectedState>(); }, 20));
  ASSERT_TRUE(sawState<LoadingDeviceScreenState>());
  EXPECT_TRUE(waitFor([&] { return !tray.shown; }, 5));
  EXPECT_TRUE(stateAs<LoadingDeviceScreenState>(states.front().get()));

  // 6. The logout steps end the client; after the close no timer fires.
  auto courseCubit = std::make_shared<lumaro::test::FakeCourseCubit>(nullptr);
  bool loggedOut = false;
  clearCacheOnLogout(
      chart, courseCubit, bloc, [&](AsyncResult) { loggedOut = true; }, (folder / "kestrel").string());
  ASSERT_TRUE(loggedOut);
  EXPECT_FALSE(bloc->client().hasHandle());
  bloc->close();
  const int runs = counting.runs;
  QTest::qWait(1500);
  EXPECT_EQ(counting.runs, runs);
}

}  // namespace

namespace {

// The Monitoring tab's chart over the live session: its points and legend values arrive.
TEST_F(DeviceSessionRoad, MonitoringChartDrawsTheSession) {
  lumaro::test::ScopedLanguage language(QStringLiteral("en"));
  connectAndCalibrate();
  if (HasFatalFailure()) return;
  auto window = sessionWindow();
  provide<ChartScreenBloc>(window.get(), [c = chart] { return c; });
  provide<MonitoringGraphicCubit>(window.get(), [] { return std::make_shared<MonitoringGraphicCubit>(); });
  provide<MonitoringSettingsCubit>(window.get(), [] { return std::make_shared<MonitoringSettingsCubit>(); });
  auto* widget = new MonitoringChartWidget(0, window.get());
  window->resize(390, 766);
  widget->setGeometry(0, 0, 390, 490);
  window->show();
  ASSERT_TRUE(waitFor(
      [&] {
        const auto legend = widget->legendEntries();
        return !widget->showsEmptyState() && legend.size() == 3 &&
               std::ranges::all_of(legend, [](auto* entry) { return !entry->valueText().isEmpty(); });
      },
      120));
  EXPECT_GE(widget->currentValues().size(), 2u);
  EXPECT_FALSE(window->grab().isNull());
  window.reset();
  logOutAndClose();
}

// The settings menu's device card over the live session: the device with its battery,
// then the invitation to connect one after the disconnect.
TEST_F(DeviceSessionRoad, MenuDeviceCardFollowsTheSession) {
  lumaro::test::ScopedLanguage language(QStringLiteral("en"));
  connectDevice();
  if (HasFatalFailure()) return;
  auto window = sessionWindow();
  auto* card = new GeneralMenuDeviceInfo(window.get());
  window->resize(390, 400);
  window->show();
  ASSERT_TRUE(waitFor([&] { return card->deviceComponent() != nullptr; }, 5));
  EXPECT_TRUE(card->isConnected());
  EXPECT_EQ(card->deviceComponent()->batteryLevel(), 100);

  bloc->disconnectDevice();
  ASSERT_TRUE(waitFor([&] { return card->connectLabel() != nullptr; }, 20));
  EXPECT_FALSE(card->isConnected());
  EXPECT_EQ(card->deviceComponent(), nullptr);
  EXPECT_EQ(card->connectLabel()->text(), QStringLiteral("Connect to device"));
  window.reset();
  logOutAndClose();
}

}  // namespace
