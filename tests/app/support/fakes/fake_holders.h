#pragma once

// Fakes of the root view's state holders and of the start sequence's platform
// facilities. FakeHolders makes the root view's makers: each maker builds a new fake,
// keeps it for the test to look at and records the calls in one shared log.

#include <QDir>
#include <QSettings>

#include <memory>
#include <string>
#include <vector>

#include "app/api/service/base_api_service.h"
#include "app/di/get_it.h"
#include "app/state_holder_makers.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/utils/keep_awake.h"
#include "app/utils/local_notification.h"

namespace lumaro::test {

// The real chart holder, whose clearing is recorded in the log.
class FakeChartScreenBloc final : public ChartScreenBloc, public LoggingFake {
 public:
  explicit FakeChartScreenBloc(CallLog* log = nullptr)
      : LoggingFake(log), cleared_(onState([this](const ChartStatePtr& state) {
          if (dynamic_cast<const ClearChartState*>(state.get())) record("clearCharts");
        })) {}

 private:
  Subscription cleared_;
};

class FakeStatisticsCubit final : public StatisticsCubit, public LoggingFake {
 public:
  using LoggingFake::LoggingFake;
  void getLastIapfs(AsyncDone done) override { step("getLastIapfs", done); }
  void getAvgIapfStats(const QString& from, const QString& to, AsyncDone done) override {
    period = {from, to};
    step("getAvgIapfStats", done);
  }
  void getAvgIafStatsFromAllTime(AsyncDone done) override { step("getAvgIafStatsFromAllTime", done); }
  std::pair<QString, QString> period;
};

class FakeCourseCubit final : public CourseCubit, public LoggingFake {
 public:
  explicit FakeCourseCubit(CallLog* log) : LoggingFake(log) {}
  void getCourses(AsyncDone done) override { step("getCourses", done); }
  void getQuitTrainings(AsyncDone done) override { step("getQuitTrainings", done); }
  void clearState() override {
    record("clearState");
    emitState(CourseState{});
  }
};

class FakeQuickTrainingCubit final : public QuickTrainingCubit {
 public:
  void onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta, double concentration,
                           double relax) override {
    baselines.push_back({alphaGravity, alpha, beta, theta, concentration, relax});
  }
  std::vector<std::vector<double>> baselines;
};

// The real productivity holder over a work-rest facade that records its requests.
class FakeProductivityBloc final : public ProductivityBloc {
 public:
  explicit FakeProductivityBloc(std::shared_ptr<FakeApiService> api = std::make_shared<FakeApiService>())
      : ProductivityBloc(api), api(std::move(api)) {}
  std::size_t offlineStatsRequests() const { return api->offlineRequests.size(); }
  std::shared_ptr<FakeApiService> api;
};

// Counts the start events; its pass never runs.
class FakePeriodicSendBloc final : public PeriodicSendBloc {
 public:
  FakePeriodicSendBloc() : PeriodicSendBloc(getIt) {}
  void start() override { ++starts; }
  int starts = 0;
};

// Preferences that no test writes: nothing reaches the file unless a value is set.
// A course-run holder with silent players and a cache in memory.
inline std::shared_ptr<CourseScreenBloc> quietCourseScreenBloc() {
  return std::make_shared<CourseScreenBloc>([] { return std::make_unique<FakeAudioPlayer>(); },
                                            std::make_shared<FakeFileCache>());
}

inline std::shared_ptr<QSettings> unusedPreferences() {
  return std::make_shared<QSettings>(QDir::temp().filePath(QStringLiteral("lumaro-unused-preferences.ini")),
                                     QSettings::IniFormat);
}

// The fakes a test's root view was built with, newest last.
struct FakeHolders {
  CallLog log;
  std::vector<std::shared_ptr<FakeAuthCubit>> auth;
  std::vector<std::shared_ptr<FakePlaylistCubit>> playlists;
  std::vector<std::shared_ptr<FakeExperimentalBloc>> experimental;
  std::vector<std::shared_ptr<FakeChartScreenBloc>> charts;
  std::vector<std::shared_ptr<FakeStatisticsCubit>> statistics;
  std::vector<std::shared_ptr<FakeCourseCubit>> courses;
  std::vector<std::shared_ptr<FakeQuickTrainingCubit>> quickTrainings;
  std::vector<std::shared_ptr<FakeProductivityBloc>> productivity;
  std::vector<std::shared_ptr<FakeDeviceScreenBloc>> devices;
  std::vector<std::shared_ptr<FakeTrackingSettingsCubit>> tracking;
  std::vector<std::shared_ptr<FakePeriodicSendBloc>> periodicSends;
  // The holders each device fake was built with: chart, course screen, statistics.
  std::vector<std::tuple<void*, void*, void*>> deviceArguments;
  // Applied to every auth fake made.
  std::function<void(FakeAuthCubit&)> setUpAuth = {};
  // Applied to every device fake made.
  std::function<void(FakeDeviceScreenBloc&)> setUpDevice = {};
  ExperimentalState experimentalSwitches{ExperimentalState::Kind::data};

  StateHolderMakers makers();
};

inline StateHolderMakers FakeHolders::makers() {
  StateHolderMakers m;
  auto keep = [](auto& list, auto made) {
    list.push_back(made);
    return made;
  };
  m.auth = [this, keep] {
    auto made = std::make_shared<FakeAuthCubit>();
    made->log = &log;
    if (setUpAuth) setUpAuth(*made);
    return keep(auth, made);
  };
  m.playlist = [this, keep] {
    auto made = std::make_shared<FakePlaylistCubit>(std::make_shared<FakeFileCache>());
    made->log = &log;
    return keep(playlists, made);
  };
  // The settings holders read an empty file; these tests never save a setting.
  m.courseSettings = [] { return std::make_shared<CourseSettingsBloc>(unusedPreferences()); };
  m.quickTrainingSettings = [] { return std::make_shared<QuickTrainingSettingsBloc>(unusedPreferences()); };
  m.experimental = [this, keep] {
    auto made = std::make_shared<FakeExperimentalBloc>();
    made->stored = experimentalSwitches;
    return keep(experimental, made);
  };
  m.chart = [this, keep] { return keep(charts, std::make_shared<FakeChartScreenBloc>(&log)); };
  m.statistics = [this, keep] { return keep(statistics, std::make_shared<FakeStatisticsCubit>(&log)); };
  m.courseScreen = [] { return quietCourseScreenBloc(); };
  m.productivity = [this, keep] { return keep(productivity, std::make_shared<FakeProductivityBloc>()); };
  m.course = [this, keep] { return keep(courses, std::make_shared<FakeCourseCubit>(&log)); };
  m.quickTraining = [this, keep] { return keep(quickTrainings, std::make_shared<FakeQuickTrainingCubit>()); };
  m.device = [this, keep](auto chart, auto courseScreen, auto stats) {
    deviceArguments.emplace_back(chart.get(), courseScreen.get(), stats.get());
    auto made = std::make_shared<FakeDeviceScreenBloc>(&log);
    if (setUpDevice) setUpDevice(*made);
    return keep(devices, made);
  };
  m.prodTimer = [] { return std::make_shared<ProdTimerBloc>(); };
  m.monitoringGraphic = [] { return std::make_shared<MonitoringGraphicCubit>(); };
  m.monitoringSettings = [] { return std::make_shared<MonitoringSettingsCubit>(); };
  m.trackingSettings = [this, keep] { return keep(tracking, std::make_shared<FakeTrackingSettingsCubit>(&log)); };
  m.periodicSend = [this, keep] { return keep(periodicSends, std::make_shared<FakePeriodicSendBloc>()); };
  return m;
}

// The desktop's toasts, recorded.
class FakeToastFacility final : public ToastFacility {
 public:
  void initialize(AsyncDone done) override {
    ++initializations;
    complete(done);
  }
  void setup(const QString& applicationName, AsyncDone done) override {
    name = applicationName;
    complete(done);
  }
  void show(const Toast& toast) override { shown.push_back(toast); }
  int initializations = 0;
  QString name;
  std::vector<Toast> shown;
};

class FakeKeepAwake final : public KeepAwake {
 public:
  void enable(AsyncDone done) override {
    ++enabled;
    complete(done);
  }
  int enabled = 0;
};

}  // namespace lumaro::test
