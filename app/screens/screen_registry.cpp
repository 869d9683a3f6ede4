#include "app/screens/screen_registry.h"

#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  (void)factory;
}
