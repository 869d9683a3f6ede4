/*
 * Gives calibration states a hash that agrees with their equality and a readable text form.
 */
#include "app/bloc/calibration/calibration_state.h"

#include <functional>

#include "app/utils/number_text.h"

namespace {

QString kindName(CalibrationState::Kind kind) {
  switch (kind) {
    case CalibrationState::Kind::loading: return QStringLiteral("loading");
    case CalibrationState::Kind::data: return QStringLiteral("data");
    case CalibrationState::Kind::done: return QStringLiteral("done");
  }
  return {};
}

}  // namespace

std::size_t CalibrationState::hash() const {
  // 0.0 and -0.0 are equal, so they hash alike.
  const double volume = calibrationVolume_ == 0.0 ? 0.0 : calibrationVolume_;
  // Multiplying by 31 before each addition makes the position of a field count. For data, kind_ is
  // 1, so the volume's hash is added to 31.
  std::size_t h = static_cast<std::size_t>(kind_);
  h = h * 31 + std::hash<double>{}(volume);
  h = h * 31 + static_cast<std::size_t>(autoCalibration_);
  h = h * 31 + static_cast<std::size_t>(calibrationSound_);
  return h;
}

QString CalibrationState::toString() const {
  // All four texts go into one arg() call, so a percent sign inside one of them is not taken for a
  // placeholder. The leading :: is needed because the member toString hides the free one.
  return QStringLiteral(
             "CalibrationState.%1(calibrationVolume: %2, autoCalibration: %3, "
             "calibrationSound: %4)")
      .arg(kindName(kind_), QString::fromStdString(app::numberText(calibrationVolume_)),
           autoCalibration_ ? QStringLiteral("true") : QStringLiteral("false"), ::toString(calibrationSound_));
}
