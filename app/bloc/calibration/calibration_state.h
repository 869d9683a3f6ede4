#pragma once

// The calibration settings as the settings holder hands them to the calibration screens,
// and the counter of automatic calibration attempts. Neither is stored: the settings
// holder keeps the values in the preferences. UI thread only.

#include <QString>

#include <cstddef>

#include "app/core/state_holder.h"
#include "app/models/sound/bci_sound.h"

// One of three variants with the same three fields:
//   loading: the settings are being stored (the settings screen ignores Back and Next);
//   data:    the current settings;
//   done:    the settings have just been stored (the settings screen moves on).
class CalibrationState {
 public:
  enum class Kind { loading, data, done };

  static CalibrationState loading(double calibrationVolume, bool autoCalibration, BciSound calibrationSound) {
    return {Kind::loading, calibrationVolume, autoCalibration, calibrationSound};
  }
  static CalibrationState data(double calibrationVolume, bool autoCalibration, BciSound calibrationSound) {
    return {Kind::data, calibrationVolume, autoCalibration, calibrationSound};
  }
  static CalibrationState done(double calibrationVolume, bool autoCalibration, BciSound calibrationSound) {
    return {Kind::done, calibrationVolume, autoCalibration, calibrationSound};
  }

  Kind kind() const { return kind_; }
  // Volume of the calibration sound in percent, 0 to 100.
  double calibrationVolume() const { return calibrationVolume_; }
  // A failed calibration restarts by itself.
  bool autoCalibration() const { return autoCalibration_; }
  BciSound calibrationSound() const { return calibrationSound_; }

  // Same variant, numerically equal volumes, same flag and sound.
  bool operator==(const CalibrationState&) const = default;
  std::size_t hash() const;
  // "CalibrationState.data(calibrationVolume: 100.0, autoCalibration: false,
  // calibrationSound: BciSound.tick)"; loading and done in the same pattern.
  QString toString() const;

 private:
  CalibrationState(Kind kind, double volume, bool autoCalibration, BciSound sound)
      : kind_(kind), calibrationVolume_(volume), autoCalibration_(autoCalibration), calibrationSound_(sound) {}

  Kind kind_;
  double calibrationVolume_;
  bool autoCalibration_;
  BciSound calibrationSound_;
};

// The settings holder's first state.
inline CalibrationState initialCalibrationState() { return CalibrationState::data(100.0, false, BciSound::tick); }

// The number of the current attempt of one calibration, 1 for the first. The
// calibration screen counts its automatic restarts with it and stops them after five.
class AttemptCounterCubit : public StateHolder<int> {
 public:
  AttemptCounterCubit() : StateHolder(1) {}
  // Publishes the current attempt plus one.
  void increment() { emitState(state() + 1); }
  // Publishes 1.
  void reset() { emitState(1); }
};
