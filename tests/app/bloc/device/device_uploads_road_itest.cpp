// The minute uploads, the fatigue watch and the tray of the device session on one road:
// the real holder over the fake device library, the real backend client against the
// fake backend, the manual scheduler and the recording tray.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cmath>
#include <nlohmann/json.hpp>

#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/support/backend_fixture.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_tray.h"
#include "app/support/scoped_language.h"
#include "app/utils/local_notification.h"
#include "app_test_paths.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

class RoadBloc final : public KestrelDeviceScreenBloc {
 public:
  using KestrelDeviceScreenBloc::_onDeviceBatteryReceived;
  using KestrelDeviceScreenBloc::KestrelDeviceScreenBloc;
  // The minute's lists and the fatigue state, as the holder keeps them.
  const std::vector<double>& acFatigueScores() const { return uploads_.acFatigueScores(); }
  AcFatigueState acFatigueState() const { return uploads_.acFatigueState(); }
  const std::vector<EmotionsData>& emotions() const { return uploads_.emotions(); }
  const std::vector<double>& heartRates() const { return uploads_.heartRates(); }
  const std::vector<double>& productivityStates() const { return uploads_.productivityStates(); }
};

class DeviceUploadsRoad : public BackendClientTest {
 protected:
  DeviceUploadsRoad() {
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
    app::setWallClock([this] { return start + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    LocalNotificationService::setInstance(std::make_shared<LocalNotificationService>(toasts));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.4.2"));
    setAppWindowCloser([this] { ++windowCloses; });
    signIn();
  }
  ~DeviceUploadsRoad() override {
    bloc.reset();
    setAppWindowCloser({});
    QCoreApplication::setApplicationVersion(QString());
    LocalNotificationService::setInstance(nullptr);
    app::setWallClock({});
    KestrelAPI::resetForTests();
    KestrelAPI::setLibraryPathForTests({});
    fake_kestrel::reset();
  }

  void connect() {
    if (!bloc) {
      DeviceScreenBlocSettings settings;
      settings.deviceType = BciDeviceType::SinWave;
      settings.apiService = api();
      settings.tokenService = tokens();
      settings.makeAudioPlayer = [] { return std::make_shared<FakeAudioPlayer>(); };
      bloc = std::make_unique<RoadBloc>(chart, course, statistics, settings);
      bloc->initClientHandlersAndConnection(QStringLiteral("access"));
      bloc->onClientConnected();
    }
    const DeviceInfo info{QStringLiteral("sin-1"), QStringLiteral("Headband"), BciDeviceType::SinWave};
    bloc->onClickedRequestDevices(true);
    bloc->onDevicesListReceived({info});
    bloc->funlockDevice(info);
    bloc->deviceConnectionCallback(1);
  }

  void calibrate() {
    bloc->startSessionAndNFB();
    bloc->onSessionStarted();
    bloc->onNfbCalibrated(0, {10, 10.5, 1, 1, 2, 0.5, 8, 12}, FailReason::None);
    bloc->getBaselinesPomodoro(0, 0.5, 0.5, 0.5, 0.5, 0.5, 1.2);
    bloc->onBaselineCalibrated(0);
  }

  bool waitFor(const std::string& path, std::size_t count) {
    return pumpUntil([&] { return backend.Requests(path).size() >= count; });
  }
  static json bodyOf(const FakeBackend::Request& request) { return json::parse(request.body); }

  ScopedLanguage language{QStringLiteral("en")};
  FakeTray tray;
  app::Instant start = app::Instant(std::chrono::seconds(1'800'000'000));
  std::shared_ptr<FakeToastFacility> toasts = std::make_shared<FakeToastFacility>();
  std::shared_ptr<ChartScreenBloc> chart = std::make_shared<ChartScreenBloc>();
  std::shared_ptr<CourseScreenBloc> course = lumaro::test::quietCourseScreenBloc();
  std::shared_ptr<FakeStatisticsCubit> statistics = std::make_shared<FakeStatisticsCubit>(nullptr);
  std::unique_ptr<RoadBloc> bloc;
  int windowCloses = 0;
};

TEST_F(DeviceUploadsRoad, ScriptedMinute) {
  backend.Script("GET", "/sessions-nfbs/fatigue-statistic/slots", {{.body = R"({"total": 3, "success": true, "list": [
                     {"startTime": "2026-12-17T08:00:00Z", "endTime": "2026-12-17T08:20:00Z", "fatigue": 0.7, "groupDate": "2026-12-17", "slotCount": 2},
                     {"startTime": "2026-12-17T09:00:00Z", "endTime": "2026-12-17T09:20:00Z", "fatigue": 0.4, "groupDate": "2026-12-17"},
                     {"startTime": "2026-12-17T10:00:00Z", "fatigue": 0.9, "groupDate": "2026-12-17"}]})"}});

  // Connected: the tray shows the device at 0 %, then at its charge.
  connect();
  ASSERT_TRUE(tray.shown);
  EXPECT_EQ(tray.toolTip, QStringLiteral("Lumaro BCI"));
  EXPECT_EQ(tray.menuText(), (QStringList{"Lumaro BCI 1.4.2 (off)", "Headband 0% (off)", "-", "Quit app"}));
  bloc->_onDeviceBatteryReceived(87);
  EXPECT_EQ(tray.menuText().at(1), QStringLiteral("Headband 87% (off)"));

  calibrate();
  EXPECT_FALSE(bloc->isConcentrationMedianMeasured());  // the watch has taken no median yet
  const auto titleTimers = scheduler.pendingTimers();
  bloc->getBaselinesPomodoro(0, 0.5, 0.5, 0.5, 0.5, 0.5, 1.2);  // a second notice: no second timer
  EXPECT_EQ(scheduler.pendingTimers(), titleTimers);

  // One scripted minute.
  bloc->onNfbEmotions(0, 50, 20, 10, 0, 30);  // the library's emotions are percent
  bloc->onNfbEmotions(0, 70, 40, 10, 2, 30);
  bloc->onNfbMetricsChanged1m(0, 0.6);
  bloc->onNfbMetricsChanged1m(0, 0.8);
  bloc->onGetProductivityValues(0, 0.2, 0.4, 0.8, 0.6, 4.0, 0);
  bloc->onGetProductivityValues(0, 0.4, 0.6, 0.8, 0.8, 4.0, 0);
  bloc->onCardioStateChange(70, 0, 0, false);
  bloc->onCardioStateChange(80, 0, 0, false);
  bloc->onIndividualIndexChanged(0, 10, 10.5, 1, 8, 12, 3, 0, 0.5, 0.5, 0.5, 1.2, 0);
  ASSERT_TRUE(waitFor("/sessions-states/add", 1));
  const json common = bodyOf(backend.Requests("/sessions-states/add").at(0));
  EXPECT_EQ(common["type"], "COMMON");
  EXPECT_EQ(common["states"], json({{"SlightFatigue", 1}}));
  EXPECT_EQ(common["externalSessionId"].get<std::string>(), bloc->session()->uuid().toStdString());

  // The fatigue watch: fatigue 4 over Y 3 with a median of 0.8, 20 minutes in.
  bloc->acFatigueStart = app::wallClockNow() - 20min + 1s;
  scheduler.advance(1s);
  EXPECT_TRUE(bloc->isConcentrationMedianMeasured());
  ASSERT_TRUE(bloc->restUntil.has_value());
  EXPECT_EQ(*bloc->restUntil - app::wallClockNow(), std::chrono::duration_cast<app::Duration>(4min));
  EXPECT_NE(bloc->acFatigueState(), AcFatigueState::resting);
  scheduler.advance(600ms);
  EXPECT_EQ(bloc->acFatigueState(), AcFatigueState::resting);

  // The tray's title follows the cognitive score each second.
  ASSERT_FALSE(tray.titles.isEmpty());
  const double cognitive = bloc->getTypeTrackingValue(TypeTracking::cognitive);
  EXPECT_EQ(tray.titles.last(), QString::number(std::llround(cognitive)) + QLatin1Char('%'));

  // At 60 s: one emotion sample, one score sample, then today's slots.
  scheduler.advance(60s - 1600ms);
  // A sample that arrives while the slot request is under way belongs to the next minute.
  bloc->onNfbEmotions(0, 90, 10, 10, 10, 10);
  ASSERT_TRUE(waitFor("/sessions-states/add", 2));
  ASSERT_TRUE(waitFor("/sessions-nfbs/add", 1));
  ASSERT_TRUE(pumpUntil([&] { return bloc->fatigueSlots().size() == 1; }));
  const json emotion = bodyOf(backend.Requests("/sessions-states/add").at(1));
  EXPECT_EQ(emotion["type"], "EMOTION");
  EXPECT_EQ(emotion["states"], json({{"Anger", 1}, {"Chill", 30}, {"Focus", 60}, {"SelfControl", 30}, {"Stress", 10}}));
  const json nfb = bodyOf(backend.Requests("/sessions-nfbs/add").at(0));
  ASSERT_EQ(nfb["scores"].size(), 1u);
  const json& score = nfb["scores"][0];
  EXPECT_EQ(score["score"], 70);
  EXPECT_DOUBLE_EQ(score["accumulatedFatigue"].get<double>(), 4.0);
  EXPECT_DOUBLE_EQ(score["heartRate"].get<double>(), 75);
  EXPECT_DOUBLE_EQ(score["fatigueScore"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(score["gravityScore"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(score["concentrationScore"].get<double>(), 0.8);
  EXPECT_DOUBLE_EQ(score["relaxationScore"].get<double>(), 0.7);
  EXPECT_EQ(score["alpha2"], 0);
  EXPECT_EQ(nfb["externalSessionId"], common["externalSessionId"]);
  const auto slotRequests = backend.Requests("/sessions-nfbs/fatigue-statistic/slots");
  ASSERT_FALSE(slotRequests.empty());
  EXPECT_NE(slotRequests.front().query.find("from="), std::string::npos);
  EXPECT_EQ(bloc->fatigueSlots().at(0).fatigue, 0.7);
  EXPECT_EQ(bloc->fatigueSlots().at(0).slotCount, 1);
  EXPECT_EQ(bloc->emotions().size(), 1u);
  EXPECT_TRUE(bloc->productivityStates().empty() && bloc->heartRates().empty() && bloc->acFatigueScores().empty());

  // The rest ends at the first step after its 4 minutes: the library's accumulation is
  // reset, and its next values are low again.
  const auto resets = [] { return fake_kestrel::calls("kvCNFBMetricsProductivity_ResetAccumulatedFatigue"); };
  scheduler.advance(4min - 59s + 1s - 1ms);  // the step 1 s before the end
  EXPECT_EQ(resets(), 0);
  EXPECT_EQ(bloc->acFatigueState(), AcFatigueState::resting);
  scheduler.advance(1ms);
  EXPECT_EQ(resets(), 1);
  EXPECT_FALSE(bloc->restUntil.has_value());
  bloc->onGetProductivityValues(0, 0.2, 0.4, 1.2, 0.6, 0.5, 0);
  scheduler.advance(3s);
  EXPECT_EQ(resets(), 1);
  EXPECT_EQ(bloc->acFatigueState(), AcFatigueState::littleTired);

  // Lost: the tray goes with its title timer.
  bloc->deviceConnectionCallback(0);
  ASSERT_TRUE(pumpUntil([&] { return !tray.shown; }));
  const auto titles = tray.titles.size();
  scheduler.advance(3s);
  EXPECT_EQ(tray.titles.size(), titles);

  // Connected again: "Quit app" disconnects, then closes the window.
  connect();
  ASSERT_TRUE(tray.shown);
  EXPECT_EQ(tray.ids.size(), 2);
  ASSERT_TRUE(tray.choose(QStringLiteral("Quit app")));
  ASSERT_TRUE(pumpUntil([&] { return windowCloses == 1; }));
  EXPECT_GE(fake_kestrel::calls("kvCDevice_Disconnect"), 1);

  // Closing the holder removes an icon still shown.
  connect();
  ASSERT_TRUE(tray.shown);
  bloc->close();
  EXPECT_FALSE(tray.shown);
}

}  // namespace
}  // namespace lumaro::test
