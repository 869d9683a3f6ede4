#pragma once

// The calibration screens' moves between one another. A calibration screen opens its
// siblings through these calls instead of including their headers, so the screens do not
// include each other; each call is a typed appRouter call, defined beside the screens'
// registration (calibration_screens.cpp). UI thread only.

#include <memory>

#include "app/bloc/calibration/calibration_settings_bloc.h"

namespace calibration_flow {

// Pushes the calibration settings, the start of a calibration.
void goToSettings();
// Pushes the wait before a calibration, with the holders it hands on.
void goToLearn(std::shared_ptr<CalibrationSettingsBloc> settings, std::shared_ptr<AttemptCounterCubit> attempts);
// Replaces the top route by the wait before a calibration (another try).
void replaceWithLearn(std::shared_ptr<CalibrationSettingsBloc> settings, std::shared_ptr<AttemptCounterCubit> attempts);
// True when the calibration itself is the top route.
bool isCalibrationCurrent();
// Pushes the calibration itself.
void goToCalibration(std::shared_ptr<CalibrationSettingsBloc> settings, std::shared_ptr<AttemptCounterCubit> attempts);

}  // namespace calibration_flow
