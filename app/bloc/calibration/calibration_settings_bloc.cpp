/*
 * Loads and stores one user's calibration settings through typed preferences and reports the
 * outcome as states. The constructor binds each event type to its handler, and both handlers build
 * their keys from the same e-mail prefix, so a load finds what a store wrote. A load reads
 * everything before it publishes once; a store publishes first and writes afterwards. Failures end
 * in the log and do not leave the handlers as preference errors.
 */
#include "app/bloc/calibration/calibration_settings_bloc.h"

#include <QSettings>

#include <stdexcept>

#include "app/di/get_it.h"
#include "app/utils/logic_utils.h"
#include "app/utils/typed_preferences.h"
#include "my_logger/my_logger.h"

namespace {

void logFailure(const QString& method, const QString& message) {
  my_logger::MyLogger::log(QStringLiteral("CalibrationSettingsBloc"), my_logger::DataLogType::ERRORS, method, message,
                           my_logger::LogLevel::ERROR);
}

// Tells a failed read from an absent key: the first throws and so ends the whole load, the second
// gives the fallback.
template <typename T>
T valueOrFail(const TypedPreferences::Read<T>& read, const T& fallback) {
  if (!read) throw std::runtime_error(read.error().toStdString());
  return read->value_or(fallback);
}

}  // namespace

CalibrationSettingsBloc::CalibrationSettingsBloc(Preferences preferences)
    : EventStateHolder(initialCalibrationState()), preferences_(std::move(preferences)) {
  on<CalibrationSettingsGet>(
      [this](const CalibrationSettingsGet& event, Emitter& publish) { _getCalibrationSettings(event, publish); });
  on<CalibrationSettingsSave>(
      [this](const CalibrationSettingsSave& event, Emitter& publish) { _saveCalibrationSettings(event, publish); });
}

void CalibrationSettingsBloc::_getCalibrationSettings(const CalibrationSettingsGet& event, Emitter& publish) {
  try {
    if (!preferences_) throw std::runtime_error("no preferences");
    const std::shared_ptr<TypedPreferences> preferences = preferences_();
    const QString prefix = app::StringEmailEx::keyFromEmail(event.email);
    // The fallbacks come from the current state, so a user without stored keys keeps what the
    // holder shows now.
    const double volume =
        valueOrFail(preferences->getDouble(_getCalibrationVolume(prefix)), state().calibrationVolume());
    const std::int64_t position = valueOrFail(preferences->getInt(_getCalibrationSound(prefix)),
                                              static_cast<std::int64_t>(state().calibrationSound()));
    // The range is checked on the signed value, before the cast to std::size_t below would turn -1
    // into a huge index.
    if (position < 0 || position >= static_cast<std::int64_t>(kAllBciSounds.size()))
      throw std::runtime_error("stored sound position " + std::to_string(position) + " is outside 0 to 7");
    const bool autoCalibration =
        valueOrFail(preferences->getBool(_getAutoCalibration(prefix)), state().autoCalibration());
    // Published only after all three reads have passed, so a load that fails halfway leaves the
    // state as it was.
    publish(CalibrationState::data(volume, autoCalibration, kAllBciSounds[static_cast<std::size_t>(position)]));
  } catch (const std::exception& error) {
    logFailure(
        QStringLiteral("_getCalibrationSettings"),
        QStringLiteral("The calibration settings could not be loaded: %1").arg(QString::fromStdString(error.what())));
  }
}

void CalibrationSettingsBloc::_saveCalibrationSettings(const CalibrationSettingsSave& event, Emitter& publish) {
  // Copied before loading is published, because from then on state() already holds the new values
  // and could not be used to go back.
  const CalibrationState before = state();
  // Taken before the first publish, since a listener may destroy the holder during it. The token
  // is asked before isClosed(), which needs a living object.
  const AliveToken alive = aliveToken();
  publish(CalibrationState::loading(event.calibrationVolume, event.autoCalibration, event.calibrationSound));
  if (!alive.alive() || isClosed()) return;  // a listener ended the holder
  const QString prefix = app::StringEmailEx::keyFromEmail(event.email);
  // Starts as a failure, so an empty source and a null result both reach the error branch without
  // a check of their own.
  TypedPreferences::Written written = std::unexpected(QStringLiteral("no preferences"));
  if (preferences_) {
    if (const std::shared_ptr<TypedPreferences> preferences = preferences_()) {
      written = preferences->setDouble(_getCalibrationVolume(prefix), event.calibrationVolume);
      // Each write runs only if the one before it succeeded, so `written` keeps the first error
      // for the log.
      if (written)
        written = preferences->setInt(_getCalibrationSound(prefix), static_cast<std::int64_t>(event.calibrationSound));
      if (written) written = preferences->setBool(_getAutoCalibration(prefix), event.autoCalibration);
    }
  }
  if (!written) {
    logFailure(QStringLiteral("_saveCalibrationSettings"),
               QStringLiteral("The calibration settings could not be stored: %1").arg(written.error()));
    publish(CalibrationState::data(before.calibrationVolume(), before.autoCalibration(), before.calibrationSound()));
    return;
  }
  publish(CalibrationState::done(event.calibrationVolume, event.autoCalibration, event.calibrationSound));
  if (!alive.alive() || isClosed()) return;
  // Follows done at once, so that the holder comes to rest on data. The check above is repeated
  // because a listener may have ended the holder on done.
  publish(CalibrationState::data(event.calibrationVolume, event.autoCalibration, event.calibrationSound));
}

std::shared_ptr<CalibrationSettingsBloc> makeCalibrationSettingsBloc() {
  // The container is asked for QSettings when an event runs, not when the holder is made.
  return std::make_shared<CalibrationSettingsBloc>(
      [] { return std::make_shared<QSettingsPreferences>(getIt.get<QSettings>()); });
}
