#include "app/screens/screen_registry.h"

#include "app/screens/authorization/authorization_screens.h"
#include "app/screens/menu/menu_screens.h"
#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  registerAuthorizationScreens(factory);
  registerMenuScreens(factory);
  (void)factory;
}
