#include "app/screens/screen_registry.h"

#include "app/screens/calibration/calibration_screens.h"
#include "app/utils/screen_factory.h"

void registerAppScreens(ScreenFactory& factory) {
  (void)factory;
  registerCalibrationScreens(factory);
}
