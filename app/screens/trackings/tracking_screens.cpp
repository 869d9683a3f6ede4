#include "app/screens/trackings/tracking_screens.h"

#include "app/screens/trackings/rest/rest_screen.h"
#include "app/screens/trackings/settings/tracking_settings_screen.h"
#include "app/screens/trackings/tracking_flow.h"
#include "app/screens/trackings/tracking_screen.h"
#include "app/utils/router.h"
#include "app/utils/screen_factory.h"

void registerTrackingScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("TrackingScreen"), [](const QVariant&) { return new TrackingScreen; });
  factory.registerScreen(QStringLiteral("TrackingSettingsScreen"),
                         [](const QVariant&) { return new TrackingSettingsScreen; });
  factory.registerScreen(QStringLiteral("RestScreen"),
                         [](const QVariant& restTime) { return new RestScreen(restTime.toLongLong()); });
}

namespace tracking_flow {

void goToTrackingSettings() { appRouter.goTo(new TrackingSettingsScreen()); }
void goToRest(qint64 restTime) { appRouter.goTo(new RestScreen(restTime)); }

}  // namespace tracking_flow
