#include "app/screens/screen_registry.h"

#include "app/screens/connect_device/connect_device_screens.h"
#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  (void)factory;
  registerConnectDeviceScreens(factory);
}
