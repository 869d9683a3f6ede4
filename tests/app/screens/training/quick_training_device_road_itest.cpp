// The quick trainings' road on the device: the real quick-training holder and execution
// screen over the device session holder on the SDK binding, with the library the build
// puts beside lumaro_bci and its sine-wave device. The library sends no values before a
// calibration, so the session calibrates quickly first; a training for sleep then runs
// on the session's band values, and disconnecting the device sends the screen back and
// leaves the holder without a device. Real time, on Qt timers (about a minute).

#include <gtest/gtest.h>

#include <deque>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/generated/localization_scope.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/quick_trainings_execution_screen.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "tests/app/screens/training/screen_device_road.h"

namespace lumaro::test {
namespace {

using namespace quick_training_state;

class QuickTrainingDeviceRoad : public ScreenDeviceRoad {
 protected:
  ~QuickTrainingDeviceRoad() override { quickTraining->close(); }

  static Track assetTrack(const QString& name, TrackType type) {
    return Track{.name = name, .settings = {type}, .assetPath = "audio/" + name + ".mp3"};
  }
  // The holders the execution screen reads, provided above the navigator.
  void provideHolders() {
    auto auth = std::make_shared<FakeAuthCubit>();
    auth->profile.email = QStringLiteral("ann@example.com");
    provide<DeviceScreenBloc>(&window, [this] { return std::static_pointer_cast<DeviceScreenBloc>(bloc); });
    provide<CourseScreenBloc>(&window, [this] { return run; });
    provide<QuickTrainingCubit>(&window, [this] { return quickTraining; });
    provide<QuickTrainingSettingsBloc>(&window, [this] { return settings; });
    provide<AuthCubit>(&window, [auth] { return std::static_pointer_cast<AuthCubit>(auth); });
    new LocalizationScope(S::load(intl::Locale::fromTag(u"en")), &window);
  }

  std::shared_ptr<QuickTrainingCubit> quickTraining = std::make_shared<QuickTrainingCubit>(
      [] { return std::make_unique<FakeAudioPlayer>(); }, std::make_shared<FakeFileCache>());
  std::shared_ptr<QuickTrainingSettingsBloc> settings = std::make_shared<QuickTrainingSettingsBloc>(preferences);
};

// The last `n` values of `type` in the order the session emitted them.
std::deque<double> lastOf(const std::vector<FeedbackData>& emitted, FeedbackDataType type, std::size_t n) {
  std::deque<double> values;
  for (const auto& entry : emitted)
    if (entry.type == type) values.push_back(entry.value);
  while (values.size() > n) values.pop_front();
  return values;
}

TEST_F(QuickTrainingDeviceRoad, TheSessionsValuesReachTheRunAndLosingTheDeviceSendsTheScreenBack) {
  const auto signedIn = makeSineDeviceSession();
  ASSERT_TRUE(connectSineDevice(*bloc, QString::fromStdString(signedIn.access)));
  bloc->startSessionAndNFB();
  ASSERT_TRUE(waitFor([&] { return bloc->onCheckCalibrator(); }, 20));
  bloc->sessionStart().calibrator()->startQuickCalibration();
  ASSERT_TRUE(waitFor([&] { return bloc->isMonitoringStarted; }, 60)) << "the quick calibration did not finish";

  // The band values the session emits while the run is on.
  std::vector<FeedbackData> emitted;
  bool lost = false;
  Subscription samples = bloc->onReadings([&](const DeviceReadings& readings, const ReadingSet& changed) {
    if (changed.has(Reading::feedback) && quickTraining->currentTraining)
      emitted.insert(emitted.end(), readings.feedbackData.begin(), readings.feedbackData.end());
  });
  Subscription watch = bloc->onState([&](const DeviceScreenStatePtr& state) {
    if (stateAs<DeviceNotConnectedState>(state.get())) lost = true;
  });

  provideHolders();
  Playlist playlist;
  playlist.name = QStringLiteral("Forest");
  playlist.playlistTracks = {{0, assetTrack("bg", TrackType::background)}, {1, assetTrack("pos", TrackType::positive)}};
  const QuickTraining sleep{.uuid = QStringLiteral("q-1"), .duration = 25, .type = QuickTrainingType::trainingForSleep};
  auto* screen = new QuickTrainingsExecutionScreen(sleep, playlist, settings->state());
  appRouter.goTo(screen);
  ASSERT_TRUE(waitFor([&] { return quickTraining->currentTraining.has_value(); }, 15)) << "the countdown did not end";
  ASSERT_TRUE(waitFor([&] { return quickTraining->alphaBuffer.length() >= 3; }, 20)) << "no band values arrived";
  const auto& q = *quickTraining;
  EXPECT_EQ(q.alphaBuffer.items(), lastOf(emitted, FeedbackDataType::alpha, q.alphaBuffer.length()));
  EXPECT_EQ(q.betaBuffer.items(), lastOf(emitted, FeedbackDataType::beta, q.betaBuffer.length()));
  EXPECT_EQ(q.thetaBuffer.items(), lastOf(emitted, FeedbackDataType::theta, q.thetaBuffer.length()));
  EXPECT_TRUE(quickTraining->state().is<FullRebootInExecution>()) << quickTraining->state().toString().toStdString();

  // The device goes: the screen goes back and the holder is left without a device, also
  // after the session's last state of the disconnect.
  bloc->disconnectDevice();
  ASSERT_TRUE(waitFor([&] { return lost; }, 20));
  ASSERT_TRUE(waitFor([&] { return routeNames() == std::vector<std::string>{"Root"}; }, 5)) << routeNames().back();
  EXPECT_TRUE(quickTraining->state().is<NoDevice>()) << quickTraining->state().toString().toStdString();
  EXPECT_FALSE(quickTraining->currentTraining.has_value());
  EXPECT_FALSE(bloc->hasDevice());
}

}  // namespace
}  // namespace lumaro::test
