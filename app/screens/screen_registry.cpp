#include "app/screens/screen_registry.h"

#include "app/screens/productivity/productivity_page.h"
#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  (void)factory;
  registerProductivityScreens(factory);
}
