#include "app/screens/screen_registry.h"

#include "app/screens/trackings/tracking_screens.h"
#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  (void)factory;
  registerTrackingScreens(factory);
}
