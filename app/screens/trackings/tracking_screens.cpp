/*
 * Builds the tracking screens in two ways: through factories registered under route names, and
 * through direct calls that hand a new screen to the router. Both rest paths share one helper, so
 * a rest screen gets the same file cache either way. The direct calls also let the caller choose
 * the player maker.
 */
#include "app/screens/trackings/tracking_screens.h"

#include "app/di/get_it.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/screens/trackings/rest/rest_screen.h"
#include "app/screens/trackings/settings/tracking_settings_screen.h"
#include "app/screens/trackings/tracking_flow.h"
#include "app/screens/trackings/tracking_screen.h"
#include "app/utils/file_cache.h"

namespace {

// Null when no cache is registered, so the screens can still be built without one.
std::shared_ptr<FileCache> fileCache() { return getIt.isRegistered<FileCache>() ? getIt.get<FileCache>() : nullptr; }

RestScreen* restScreen(qint64 restTime, TrackingPlayerMaker makePlayer = makeAudioPlayer) {
  return new RestScreen(restTime, {.makePlayer = std::move(makePlayer), .fileCache = fileCache()});
}

}  // namespace

void registerTrackingScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("TrackingScreen"),
                         [](const QVariant&) { return new TrackingScreen({.fileCache = fileCache()}); });
  factory.registerScreen(QStringLiteral("TrackingSettingsScreen"),
                         [](const QVariant&) { return new TrackingSettingsScreen; });
  // The route argument arrives as a QVariant; one that does not convert to a number gives a rest
  // time of 0.
  factory.registerScreen(QStringLiteral("RestScreen"),
                         [](const QVariant& restTime) { return restScreen(restTime.toLongLong()); });
}

namespace tracking_flow {

void goToTrackingSettings(TrackingPlayerMaker makePlayer) {
  appRouter.goTo(new TrackingSettingsScreen({.makePlayer = std::move(makePlayer)}));
}
void goToRest(qint64 restTime, TrackingPlayerMaker makePlayer) {
  appRouter.goTo(restScreen(restTime, std::move(makePlayer)));
}

}  // namespace tracking_flow
