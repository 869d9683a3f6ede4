/*
 * Fills the screen factory by handing the one factory to the registration function of each area in
 * turn. Route names and screen constructors stay with the areas, so this code knows only their
 * headers.
 */
#include "app/screens/screen_registry.h"

#include "app/gui/screen_factory.h"
#include "app/screens/authorization/authorization_screens.h"
#include "app/screens/calibration/calibration_screens.h"
#include "app/screens/connect_device/connect_device_screens.h"
#include "app/screens/home/stats_screen.h"
#include "app/screens/menu/menu_screens.h"
#include "app/screens/monitoring/monitoring_screen.h"
#include "app/screens/productivity/productivity_page.h"
#include "app/screens/start_screens/start_screen.h"
#include "app/screens/trackings/tracking_screens.h"
#include "app/screens/training/course/course_screens.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/training_screens.h"

// Has to run before a route is opened by name: "StartScreen", for one, is known to the factory
// only once registerStartScreens() has run.
void registerAppScreens(ScreenFactory& factory) {
  registerAuthorizationScreens(factory);
  registerConnectDeviceScreens(factory);
  registerCalibrationScreens(factory);
  registerProductivityScreens(factory);
  registerTrackingScreens(factory);
  registerMenuScreens(factory);
  registerMonitoringScreens(factory);
  registerHomeScreens(factory);
  registerStartScreens(factory);
  registerCourseScreens(factory);
  registerTrainingResultsScreens(factory);
  registerTrainingScreens(factory);
}
