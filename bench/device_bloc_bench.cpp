// One live minute of the device session holder: the fake device library raises the
// notifications of a calibrated session (feedback 10 per second, artifacts 4 per second,
// productivity values, the five windowed values, emotions and heart rate once a second)
// inside the 20 ms pump, on the manual scheduler, so the figures are the holder's own
// work on the UI thread. Targets: at most 1 % of one core over the minute, and no pump
// step (a tick with every handler and timer due in it) above 1 ms.

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <ctime>

#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/support/fake_kestrel/fake_kestrel.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/manual_scheduler.h"
#include "app/utils/local_notification.h"
#include "app_test_paths.h"

namespace {

using namespace std::chrono_literals;

double threadCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

template <typename Fn>
Fn callbackOf(KestrelHandle handle, const char* event) {
  return fake_kestrel::callbackAs<Fn>(kestrelPointer<void*>(handle), event);
}

// A calibrated session with monitoring running, on the fake library.
std::unique_ptr<KestrelDeviceScreenBloc> calibratedSession(lumaro::test::ManualScheduler& scheduler) {
  DeviceScreenBlocSettings settings;
  settings.deviceType = BciDeviceType::SinWave;
  settings.makeAudioPlayer = [] { return std::make_shared<lumaro::test::FakeAudioPlayer>(); };
  // No course runs and no statistics are asked for during the minute.
  auto bloc =
      std::make_unique<KestrelDeviceScreenBloc>(std::make_shared<ChartScreenBloc>(), nullptr, nullptr, settings);
  bloc->initClientHandlersAndConnection(QStringLiteral("bench"));
  bloc->onClientConnected();
  const DeviceInfo info{QStringLiteral("sin-1"), QStringLiteral("sin-wave device"), BciDeviceType::SinWave};
  bloc->onDevicesListReceived({info});
  bloc->funlockDevice(info);
  bloc->deviceConnectionCallback(1);
  bloc->startSessionAndNFB();
  bloc->onSessionStarted();
  bloc->onNfbCalibrated(0, {10, 10.2, 1, 1, 2, 0.5, 8, 12}, FailReason::None);
  scheduler.advance(1s);  // the calibration watch finishes the calibration
  return bloc;
}

void BM_DeviceBlocLiveMinute(benchmark::State& state) {
  int argc = 1;
  char name[] = "device_bloc_bench";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  KestrelAPI::setLibraryPathForTests(QStringLiteral(FAKE_KESTREL_LIBRARY));
  for (auto _ : state) {
    state.PauseTiming();
    fake_kestrel::reset();
    KestrelAPI::resetForTests();
    lumaro::test::ManualScheduler scheduler;
    const auto begin = app::Instant(std::chrono::seconds(1'800'000'000));
    app::setWallClock([&] { return begin + std::chrono::duration_cast<app::Duration>(scheduler.now()); });
    auto bloc = calibratedSession(scheduler);
    const SessionStart& session = bloc->sessionStart();
    const auto metrics = session.metrics()->nfbMetricsHandle;
    const auto emotions = session.emotions()->handle;
    const auto cardio = session.cardio()->handle;
    const auto nfb = session.classifier()->handle;
    auto* m = kestrelPointer<kvCNFBMetricsProductivity>(metrics);
    const char* windowEvents[] = {
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_1min", "kvCNFBMetricsProductivity_GetOnUpdateEvent_5min",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_15min", "kvCNFBMetricsProductivity_GetOnUpdateEvent_30min",
        "kvCNFBMetricsProductivity_GetOnUpdateEvent_60min"};
    const float feedback[] = {0.4f, 0.3f, 0.2f};
    const std::uint8_t artifactFlags[] = {0, 0, 1, 0};
    state.ResumeTiming();

    const double cpu0 = threadCpuSeconds();
    double longestStep = 0;
    for (int tick = 1; tick <= 3000; ++tick) {  // 60 s of 20 ms pump ticks
      const int ms = tick * 20;
      if (ms % 100 == 0)
        fake_kestrel::queue([nfb, &feedback, ms] {
          const kvCNFBUserState userState{feedback, 3, ms};
          callbackOf<kvCNFBDelegateNFBUserState>(nfb, "kvCNFB_GetOnUserStateChangedEvent")(kestrelPointer<kvCNFB>(nfb),
                                                                                           &userState);
        });
      if (ms % 250 == 0)
        fake_kestrel::queue([metrics, m, &artifactFlags, ms] {
          const kvCNFBUserArtifacts artifacts{artifactFlags, 4, ms};
          callbackOf<kvCNFBMetricsProductivityDelegateArtifacts>(
              metrics, "kvCNFBMetricsProductivity_GetOnArtifactsEvent")(m, &artifacts);
        });
      if (ms % 1000 == 0)
        fake_kestrel::queue([=, &windowEvents] {
          const float wave = static_cast<float>((ms / 1000) % 10) / 10;
          const kvCNFBMetricsProductivityValues values{1 + wave, 2, 1.2f, 0.8f, 0.1f * wave, 0};
          callbackOf<kvCNFBMetricsProductivityDelegateValues>(
              metrics, "kvCNFBMetricsProductivity_GetOnProductivityValuesEvent")(m, &values);
          for (const char* event : windowEvents)
            callbackOf<kvCNFBMetricsProductivityDelegateFloat>(metrics, event)(m, 0.5f + wave / 4);
          const kvCEmotionalStates emotionValues{40 + wave, 50, 20, 5, 60};
          callbackOf<kvCEmotionsDelegateEmotionalStatesUpdate>(emotions, "kvCEmotions_GetOnEmotionalStatesUpdateEvent")(
              kestrelPointer<kvCEmotions>(emotions), &emotionValues);
          callbackOf<kvCCardioDelegateIndexesUpdate>(cardio, "kvCCardio_GetOnIndexesUpdateEvent")(
              kestrelPointer<kvCCardio>(cardio), kvCCardioData{70 + wave, 100, 2, false});
        });
      // Thread CPU time: the machine's other load does not count as the holder's work.
      const double start = threadCpuSeconds();
      scheduler.advance(20ms);
      longestStep = std::max(longestStep, threadCpuSeconds() - start);
    }
    const double cpu = threadCpuSeconds() - cpu0;
    state.counters["cpu_percent_of_one_core"] = cpu / 60 * 100;
    state.counters["longest_step_ms"] = longestStep * 1000;
    state.counters["points_1m"] = static_cast<double>(bloc->chartSeries(TimeFrame::m1)->size());

    state.PauseTiming();
    bloc->close();
    bloc.reset();
    app::setWallClock({});
    state.ResumeTiming();
  }
  KestrelAPI::resetForTests();
  KestrelAPI::setLibraryPathForTests({});
}
BENCHMARK(BM_DeviceBlocLiveMinute)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
