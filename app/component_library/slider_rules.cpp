/*
 * Turns shares of a track into values, snaps numbers to a step, keeps the ends of a range apart
 * and formats the labels, all without state.
 */
#include "app/component_library/slider_rules.h"

#include <algorithm>
#include <cmath>

int sliderDivisions(double step) {
  if (step <= 0) return 1;
  return std::max(1, static_cast<int>(100 / step));
}

double divisionValue(double share, double min, double max, double step) {
  const int divisions = sliderDivisions(step);
  const double position = std::round(std::clamp(share, 0.0, 1.0) * divisions);
  return min + (max - min) * position / divisions;
}

double snapToStep(double v, double step) {
  if (step <= 0) return v;
  return std::round(v / step) * step;
}

std::pair<double, double> snapRange(double s, double e, double min, double max, double step) {
  const double gap = std::max(step, 0.2);
  // The end gives way first, the start only at the bound: (98, 99) with step 5 and max 100 becomes
  // (98, 103), then (95, 100).
  if (e <= s + gap) {
    e = s + gap;
    if (e > max) {
      e = max;
      s = max - gap;
      if (s < min) s = min;
    }
  }
  s = snapToStep(s, step);
  e = snapToStep(e, step);
  // Snapping can overshoot max: (30, 50) with step 20 and max 50 snaps to (40, 60) and is pulled
  // back to (30, 50).
  if (s > max - gap) s = max - gap;
  if (e > max) e = max;
  return {s, e};
}

QString rangeLabel(double value, const QString& valueSign) {
  if (valueSign == QStringLiteral("%")) return QString::number(static_cast<long long>(std::trunc(value))) + valueSign;
  return QString::number(value, 'f', 1) + valueSign;
}

QString sliderLabel(double value, const QString& valueSign) {
  return QString::number(static_cast<long long>(std::trunc(value))) + valueSign;
}
