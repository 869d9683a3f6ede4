#include "app/stand_ins/stand_ins.h"

#include <chrono>
#include <stdexcept>

#include "app/api/service/base_api_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/di/get_it.h"
#include "app/state_holder_makers.h"
#include "app/utils/audio_player.h"
#include "app/utils/file_cache.h"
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

class StandInStatisticsCubit final : public StatisticsCubit {
 public:
  void getLastIapfs(AsyncDone done) override { complete(done); }
  void getAvgIapfStats(const QString&, const QString&, AsyncDone done) override { complete(done); }
  void getAvgIafStatsFromAllTime(AsyncDone done) override { complete(done); }
};

class StandInProductivityBloc final : public ProductivityBloc {
 public:
  void getOfflineStats() override { emitState(ProductivityState{.offlineStats = true}); }
};

template <typename T>
Maker<T> plain() {
  return [] { return std::make_shared<T>(); };
}

}  // namespace

StateHolderMakers productHolderMakers() {
  StateHolderMakers makers;
  makers.auth = plain<StandInAuthCubit>();
  makers.playlist = [] { return std::make_shared<PlaylistCubit>(getIt.get<BaseApiService>(), getIt.get<FileCache>()); };
  makers.courseSettings = [] { return std::make_shared<CourseSettingsBloc>(getIt.get<QSettings>()); };
  makers.quickTrainingSettings = [] { return std::make_shared<QuickTrainingSettingsBloc>(getIt.get<QSettings>()); };
  makers.experimental = makeExperimentalBloc;
  makers.chart = plain<ChartScreenBloc>();
  makers.statistics = plain<StandInStatisticsCubit>();
  makers.courseScreen = [] { return std::make_shared<CourseScreenBloc>(makeAudioPlayer, getIt.get<FileCache>()); };
  makers.productivity = plain<StandInProductivityBloc>();
  makers.course = [] { return std::make_shared<CourseCubit>(getIt.get<BaseApiService>()); };
  makers.quickTraining = [] { return std::make_shared<QuickTrainingCubit>(makeAudioPlayer, getIt.get<FileCache>()); };
  makers.device = [](auto chart, auto course, auto statistics) {
    return std::make_shared<KestrelDeviceScreenBloc>(std::move(chart), std::move(course), std::move(statistics));
  };
  makers.prodTimer = plain<ProdTimerBloc>();
  makers.monitoringGraphic = plain<MonitoringGraphicCubit>();
  makers.monitoringSettings = plain<MonitoringSettingsCubit>();
  makers.trackingSettings = [] {
    return std::make_shared<TrackingSettingsCubit>(std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()));
  };
  makers.periodicSend = [] { return std::make_shared<PeriodicSendBloc>(getIt); };
  return makers;
}
