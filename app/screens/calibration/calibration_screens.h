#pragma once

// The calibration screens' entries: their builders by route name, and the rule by which
// the home tab offers the IAF introduction once after the first successful calibration.

#include <QWidget>

class ScreenFactory;

// Registers CalibrationSettingsScreen, IAFWelcomeScreen (argument: the value, optional)
// and, until the statistics page stands, the home tab's page that applies the rule below.
void registerCalibrationScreens(ScreenFactory& factory);

// After the home tab's first frame: when the device session asks for the IAF welcome
// while monitoring runs and a device is held, clear the request and, unless the user's
// onboarding says the introduction was seen, open IAFWelcomeScreen without a value in a
// bottom sheet. Returns whether the sheet was opened.
bool showIafWelcomeOnce(const QWidget* context);
