/*
 * Connects the calibration screens to navigation. Registration gives the factory two builders by
 * route name, the welcome function turns a flag on the device session into a bottom sheet, and the
 * flow functions open or check screens through appRouter. The two shared holders travel as
 * parameters, so the screens that receive them work on the same settings and attempt count.
 */
#include "app/screens/calibration/calibration_screens.h"

#include <QPointer>
#include <QTimer>

#include "app/bloc/auth/auth_cubit.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/component_library/bci_pop_up.h"
#include "app/gui/router.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/calibration/calibration_flow.h"
#include "app/screens/calibration/calibration_learn_screen.h"
#include "app/screens/calibration/calibration_screen.h"
#include "app/screens/calibration/calibration_settings_screen.h"
#include "app/screens/calibration/iaf_welcome_screen.h"

void registerCalibrationScreens(ScreenFactory& factory) {
  factory.registerScreen(QStringLiteral("CalibrationSettingsScreen"),
                         [](const QVariant&) { return new CalibrationSettingsScreen(); });
  factory.registerScreen(QStringLiteral("IAFWelcomeScreen"), [](const QVariant& argument) {
    std::optional<double> value;
    // An argument that is missing or not convertible leaves the value empty, which stays distinct
    // from a passed 0.
    if (argument.isValid() && argument.canConvert<double>()) value = argument.toDouble();
    return new IAFWelcomeScreen(value);
  });
}

bool showIafWelcomeOnce(const QWidget* context) {
  auto device = maybeReadProvided<DeviceScreenBloc>(context);
  // All conditions are checked before the request is cleared, so a call that comes too early
  // leaves it pending for a later one.
  if (!device || !device->showIafWelcome || !device->isMonitoringStarted || !device->hasDevice()) return false;
  // Cleared ahead of the onboarding check, so a user who has already seen the introduction uses up
  // the request too.
  device->showIafWelcome = false;
  auto auth = maybeReadProvided<AuthCubit>(context);
  if (auth && auth->onboarding().iaf) return false;
  showBciBottomSheet(new IAFWelcomeScreen(), context);
  return true;
}

namespace calibration_flow {

void goToSettings() { appRouter.goTo(new CalibrationSettingsScreen()); }

void goToLearn(std::shared_ptr<CalibrationSettingsBloc> settings, std::shared_ptr<AttemptCounterCubit> attempts) {
  appRouter.goTo(new CalibrationLearnScreen(std::move(settings), std::move(attempts)));
}

void replaceWithLearn(std::shared_ptr<CalibrationSettingsBloc> settings,
                      std::shared_ptr<AttemptCounterCubit> attempts) {
  appRouter.replaceRoute(new CalibrationLearnScreen(std::move(settings), std::move(attempts)));
}

bool isCalibrationCurrent() { return appRouter.isCurrent<CalibrationScreen>(); }

void goToCalibration(std::shared_ptr<CalibrationSettingsBloc> settings, std::shared_ptr<AttemptCounterCubit> attempts) {
  appRouter.goTo(new CalibrationScreen(std::move(settings), std::move(attempts)));
}

}  // namespace calibration_flow
