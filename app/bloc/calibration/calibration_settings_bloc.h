#pragma once

// The per-user calibration settings (volume, sound, automatic restart), kept in the
// preferences under keys made from the part of the user's e-mail address before its
// first "@". The calibration settings screen makes one holder and hands it on to the
// calibration screens. UI thread only.

#include <QString>

#include <functional>
#include <memory>
#include <variant>

#include "app/bloc/calibration/calibration_state.h"
#include "app/core/event_state_holder.h"

class TypedPreferences;

// Load the settings of the user with this address (empty when the profile has none).
struct CalibrationSettingsGet {
  QString email;
};
// Store these settings for the user with this address.
struct CalibrationSettingsSave {
  QString email;
  bool autoCalibration = false;
  BciSound calibrationSound = BciSound::tick;
  double calibrationVolume = 100;
};
using CalibrationSettingsEvent = std::variant<CalibrationSettingsGet, CalibrationSettingsSave>;

class CalibrationSettingsBloc : public EventStateHolder<CalibrationSettingsEvent, CalibrationState> {
 public:
  // Where the preferences come from; each event asks once.
  using Preferences = std::function<std::shared_ptr<TypedPreferences>()>;

  // Starts with data(100.0, false, tick).
  //  - A load publishes data with the stored values, each absent key keeping the current
  //    value. A value of another type, or a sound position outside 0 to 7, fails the
  //    load: nothing is published (the failure is logged).
  //  - A store publishes loading, done and data with the new values. When a write fails
  //    it is logged and data is published with the settings held before the store, so
  //    Back and Next work again; the keys already written keep their new values.
  explicit CalibrationSettingsBloc(Preferences preferences);

  // The keys of the user whose address begins with `prefix` (see StringEmailEx).
  static QString _getCalibrationVolume(const QString& prefix) { return prefix + QStringLiteral("_calibrationVolume"); }
  static QString _getCalibrationSound(const QString& prefix) { return prefix + QStringLiteral("_calibrationSound"); }
  static QString _getAutoCalibration(const QString& prefix) { return prefix + QStringLiteral("_autoCalibration"); }

 private:
  void _getCalibrationSettings(const CalibrationSettingsGet& event, Emitter& publish);
  void _saveCalibrationSettings(const CalibrationSettingsSave& event, Emitter& publish);

  Preferences preferences_;
};

// The product's holder, over the preferences of the service container.
std::shared_ptr<CalibrationSettingsBloc> makeCalibrationSettingsBloc();
