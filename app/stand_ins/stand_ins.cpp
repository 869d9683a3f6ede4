/*
 * Connects the program's state holders to the services in the getIt container. productHolderMakers
 * only fills in functions and makes no holder itself; a maker looks up its services when it is
 * called, so they must be registered by then rather than when the makers are assembled. The helper
 * maker is left at the default that StateHolderMakers gives it. keptInOfflineStore is handed to
 * the auth holder as a function, which lets it find a store opened later.
 */
#include "app/stand_ins/stand_ins.h"

#include "app/api/service/base_api_service.h"
#include "app/api/service/local_storage_service.h"
#include "app/api/service/token_service.h"
#include "app/bloc/device/kestrel_device_screen_bloc.h"
#include "app/bloc/periodic_send/interrupted_session_records.h"
#include "app/di/get_it.h"
#include "app/objectbox/local_repositories.h"
#include "app/state_holder_makers.h"
#include "app/utils/audio_player.h"
#include "app/utils/connectivity.h"
#include "app/utils/file_cache.h"
#include "app/utils/time_uuid.h"

namespace {

// Serves holders that need no constructor arguments; the function returned makes a new object at
// each call.
template <typename T>
Maker<T> plain() {
  return [] { return std::make_shared<T>(); };
}

}  // namespace

bool keptInOfflineStore(const QString& externalUuid) {
  // Registration is tested first so that get is reached only when a repository is there.
  if (!getIt.isRegistered<LocalOtherRequestRepository>()) return false;
  const auto stored = getIt.get<LocalOtherRequestRepository>()->getSingleOtherRequest(externalUuid);
  // An unknown uuid and a record already uploaded both give false; only a stored record with
  // isUploaded unset gives true.
  return stored && !stored->isUploaded;
}

StateHolderMakers productHolderMakers() {
  StateHolderMakers makers;
  makers.auth = [] {
    // The connection test, the uuid maker and keptOffline are passed as functions and run at each
    // use. The preferences file name is instead read once, when the holder is made, and is empty
    // when no QSettings is registered.
    return std::make_shared<AuthCubit>(AuthCubit::Dependencies{
        .api = getIt.get<BaseApiService>(),
        .tokens = getIt.get<api::TokenService>(),
        .storage = getIt.get<api::LocalStorageService>(),
        .isConnected = [] { return app::isInternetConnectionAvailable(); },
        .newUuid = [] { return app::newTimeUuid(); },
        .keptOffline = keptInOfflineStore,
        .preferencesFile = getIt.isRegistered<QSettings>() ? getIt.get<QSettings>()->fileName() : QString(),
    });
  };
  makers.playlist = [] { return std::make_shared<PlaylistCubit>(getIt.get<BaseApiService>(), getIt.get<FileCache>()); };
  makers.courseSettings = [] { return std::make_shared<CourseSettingsBloc>(getIt.get<QSettings>()); };
  makers.quickTrainingSettings = [] { return std::make_shared<QuickTrainingSettingsBloc>(getIt.get<QSettings>()); };
  makers.experimental = makeExperimentalBloc;
  makers.chart = plain<ChartScreenBloc>();
  makers.statistics = [] { return StatisticsCubit::make(); };
  // makeAudioPlayer is passed uncalled, so this line creates no player.
  makers.courseScreen = [] { return std::make_shared<CourseScreenBloc>(makeAudioPlayer, getIt.get<FileCache>()); };
  makers.productivity = [] { return std::make_shared<ProductivityBloc>(getIt.get<BaseApiService>()); };
  makers.course = [] { return std::make_shared<CourseCubit>(getIt.get<BaseApiService>()); };
  makers.quickTraining = [] {
    return std::make_shared<QuickTrainingCubit>(makeAudioPlayer, getIt.get<FileCache>(), getIt.get<BaseApiService>());
  };
  // The caller supplies the three holders, so the device holder shares them with the rest of the
  // program. Settings not assigned here keep their defaults.
  makers.device = [](auto chart, auto course, auto statistics) {
    DeviceScreenBlocSettings settings;
    settings.apiService = getIt.get<BaseApiService>();
    settings.tokenService = getIt.get<api::TokenService>();
    return std::make_shared<KestrelDeviceScreenBloc>(std::move(chart), std::move(course), std::move(statistics),
                                                     std::move(settings));
  };
  makers.prodTimer = plain<ProdTimerBloc>();
  // This maker and the two settings makers below each wrap the container's QSettings in a
  // QSettingsPreferences of their own.
  makers.monitoringGraphic = [] {
    return std::make_shared<MonitoringGraphicCubit>(std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()));
  };
  makers.monitoringSettings = [] {
    return std::make_shared<MonitoringSettingsCubit>(std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()));
  };
  makers.trackingSettings = [] {
    return std::make_shared<TrackingSettingsCubit>(std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()));
  };
  // This holder receives the container itself instead of chosen services; the sessions folder is
  // worked out when the maker runs.
  makers.periodicSend = [] { return std::make_shared<PeriodicSendBloc>(getIt, librarySessionsFolder()); };
  return makers;
}
