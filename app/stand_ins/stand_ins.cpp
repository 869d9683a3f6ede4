#include "app/stand_ins/stand_ins.h"

#include <chrono>
#include <stdexcept>

#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/state_holder_makers.h"
#include "app/utils/scheduler.h"

namespace {

// Checks the stored login through the token service (the refresh runs against the
// backend when one is set); the profile stays empty.
class StandInAuthCubit final : public AuthCubit {
 public:
  Onboarding onboarding() const override {
    return profile_.setting ? profile_.setting->onboarding : Onboarding{};
  }
  const ProfileData& profileData() const override { return profile_; }

  void checkLoginStatus() override {
    emitState(authState(AuthStatus::checkLoginStatusInitial));
    try {
      auto tokens = getIt.get<api::TokenService>();
      if (!tokens->getAccessToken() || !tokens->getRefreshToken()) {
        emitState(authState(AuthStatus::checkLoginStatusEmptyTokens));
        return;
      }
      tokens->refreshToken([this, alive = aliveToken()](bool refreshed) {
        if (!alive.alive()) return;
        emitState(authState(refreshed ? AuthStatus::checkLoginStatusSuccess : AuthStatus::checkLoginTokenError));
      });
    } catch (const std::exception&) {
      emitState(authState(AuthStatus::checkLoginStatusError));
    }
  }
  void profileView(std::function<void(std::expected<ProfileData, QString>)> done) override { done(profile_); }
  void getSessionStatistics(AsyncDone done) override { complete(done); }

 private:
  ProfileData profile_;
};

class StandInPlaylistCubit final : public PlaylistCubit {
 public:
  void downloadCover(const Playlist&, std::function<void(CoverResult)> done) override {
    done(std::unexpected(QStringLiteral("No playlists without the trainings")));
  }
  void downloadSample(const Playlist&, std::function<void(SampleResult)> done) override { done(std::nullopt); }
  void getPlaylists(const QString&, AsyncDone done) override { complete(done); }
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

template <typename T>
Maker<T> plain() {
  return [] { return std::make_shared<T>(); };
}

}  // namespace


StateHolderMakers productHolderMakers() {
  StateHolderMakers makers;
  makers.auth = plain<StandInAuthCubit>();
  makers.playlist = plain<StandInPlaylistCubit>();
  makers.courseSettings = plain<CourseSettingsBloc>();
  makers.quickTrainingSettings = plain<QuickTrainingSettingsBloc>();
  makers.experimental = makeExperimentalBloc;
  makers.chart = plain<ChartScreenBloc>();
  makers.statistics = plain<StandInStatisticsCubit>();
  makers.courseScreen = plain<CourseScreenBloc>();
  makers.productivity = plain<StandInProductivityBloc>();
  makers.course = plain<StandInCourseCubit>();
  makers.quickTraining = plain<StandInQuickTrainingCubit>();
  makers.device = [](auto chart, auto course, auto statistics) {
    return std::make_shared<KestrelDeviceScreenBloc>(std::move(chart), std::move(course), std::move(statistics));
  };
  makers.prodTimer = plain<ProdTimerBloc>();
  makers.monitoringGraphic = plain<MonitoringGraphicCubit>();
  makers.monitoringSettings = plain<MonitoringSettingsCubit>();
  makers.trackingSettings = plain<StandInTrackingSettingsCubit>();
  makers.periodicSend = [] { return std::make_shared<PeriodicSendBloc>(getIt); };
  return makers;
}
