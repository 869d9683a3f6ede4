#include "app/stand_ins/stand_ins.h"

#include <chrono>
#include <stdexcept>

#include "app/api/service/token_service.h"
#include "app/di/get_it.h"
#include "app/state_holder_makers.h"
#include "app/utils/scheduler.h"

namespace {

class StandInPlaylistCubit final : public PlaylistCubit {
 public:
  void downloadCover(const Playlist&, std::function<void(CoverResult)> done) override {
    done(std::unexpected(QStringLiteral("No playlists without the trainings")));
  }
  void downloadSample(const Playlist&, std::function<void(SampleResult)> done) override { done(std::nullopt); }
  void getPlaylists(const QString&, AsyncDone done) override { complete(done); }
};

class StandInExperimentalBloc final : public ExperimentalBloc {
 public:
  void getExperimentalSetting() override { emitState(ExperimentalState{ExperimentalState::Kind::data}); }
};

class StandInChartScreenBloc final : public ChartScreenBloc {
 public:
  void clearCharts() override { emitState(ChartScreenState{.cleared = true}); }
};

class StandInStatisticsCubit final : public StatisticsCubit {
 public:
  void getLastIapfs(AsyncDone done) override { complete(done); }
  void getAvgIapfStats(const QString&, const QString&, AsyncDone done) override { complete(done); }
  void getAvgIafStatsFromAllTime(AsyncDone done) override { complete(done); }
};

class StandInCourseCubit final : public CourseCubit {
 public:
  void getCourses(AsyncDone done) override { complete(done); }
  void getQuitTrainings(AsyncDone done) override { complete(done); }
  void clearState() override { emitState(CourseState{}); }
};

class StandInQuickTrainingCubit final : public QuickTrainingCubit {
 public:
  void onBaselinesReceived(double, double, double, double, double, double) override {}
};

class StandInProductivityBloc final : public ProductivityBloc {
 public:
  void getOfflineStats() override { emitState(ProductivityState{.offlineStats = true}); }
};

class StandInTrackingSettingsCubit final : public TrackingSettingsCubit {
 public:
  void getUserTrakingSettings(const QString&, AsyncDone done) override {
    emitState(TrackingSettingsState{});
    complete(done);
  }
};

// A client that exists and connects nowhere.
class StandInClient final : public Client {
 public:
  void disconnect() override {
    if (!handle_) throw std::runtime_error("disconnect Empty handle");
  }
  void destroy() override {
    if (!handle_) throw std::runtime_error("client destroy Empty handle");
    handle_ = false;
  }
  bool hasHandle() const override { return handle_; }

 private:
  bool handle_ = true;
};

// The device session without the device library: nothing is ever connected.
class StandInDeviceScreenBloc final : public DeviceScreenBloc {
 public:
  StandInDeviceScreenBloc() : DeviceScreenBloc(std::make_shared<LoadingDeviceScreenState>()) {}

  int batteryLevel() const override { return 0; }
  const std::vector<Resistance>& resistances() const override { return resistances_; }
  std::optional<DeviceModel> deviceModel() const override { return std::nullopt; }
  bool isDeviceConnected() const override { return false; }
  bool onCheckConnectDevice() const override { return false; }
  bool isMonitoring() const override { return false; }
  int currentTab() const override { return tab_; }
  void changeTab(int index) override {
    tab_ = index;
    emitState(std::make_shared<LoadingDeviceScreenState>());
  }
  double accumulatedFatigue() const override { return 0; }
  std::optional<app::Instant> workStartTime() const override { return std::nullopt; }
  bool hasDevice() const override { return false; }
  const Session* session() const override { return nullptr; }
  double concentrationBaseline() const override { return 0; }
  double relaxBaseline() const override { return 0; }
  Client& client() override { return client_; }
  void setAccessToken(const std::optional<QString>&) override {}
  void initPlayerMediaSources(AsyncDone done) override { complete(done); }
  void getTodayFatigueStatisticsSlots(AsyncDone done) override { complete(done); }
  void setTrackingSettings(TrackingsBufferCapacity, double) override {}
  void deleteDevices(AsyncDone done) override {
    emitState(std::make_shared<LoadingDeviceScreenState>());
    complete(done);
  }
  void stopMonitoring() override {}
  void clearEmotions() override {}
  void clearTrackingsBuffers() override {}

 protected:
  void startClient(const QString&, AsyncDone done) override { complete(done); }

 private:
  std::vector<Resistance> resistances_;
  int tab_ = 0;
  StandInClient client_;
};

template <typename T>
Maker<T> plain() {
  return [] { return std::make_shared<T>(); };
}

}  // namespace


StateHolderMakers productHolderMakers() {
  StateHolderMakers makers;
  makers.auth = plain<AuthCubit>();
  makers.playlist = plain<StandInPlaylistCubit>();
  makers.courseSettings = plain<CourseSettingsBloc>();
  makers.quickTrainingSettings = plain<QuickTrainingSettingsBloc>();
  makers.experimental = plain<StandInExperimentalBloc>();
  makers.chart = plain<StandInChartScreenBloc>();
  makers.statistics = plain<StandInStatisticsCubit>();
  makers.courseScreen = plain<CourseScreenBloc>();
  makers.productivity = plain<StandInProductivityBloc>();
  makers.course = plain<StandInCourseCubit>();
  makers.quickTraining = plain<StandInQuickTrainingCubit>();
  makers.device = [](auto, auto, auto) { return std::make_shared<StandInDeviceScreenBloc>(); };
  makers.prodTimer = plain<ProdTimerBloc>();
  makers.monitoringGraphic = plain<MonitoringGraphicCubit>();
  makers.monitoringSettings = plain<MonitoringSettingsCubit>();
  makers.trackingSettings = plain<StandInTrackingSettingsCubit>();
  makers.periodicSend = [] { return std::make_shared<PeriodicSendBloc>(getIt); };
  return makers;
}
