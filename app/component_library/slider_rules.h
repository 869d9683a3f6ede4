#pragma once

// The snapping rules of the settings sliders, as pure functions.

#include <QString>

#include <utility>

// 100 / step, as a whole number (whatever the bounds): 10 for 10, 20 for 5, 500 for 0.2.
int sliderDivisions(double step);
// The value of the division nearest to `share` (0 … 1 along the track, clamped) on a
// track from `min` to `max` cut into sliderDivisions(step) divisions.
double divisionValue(double share, double min, double max, double step);
// round(v / step) * step, halves away from zero.
double snapToStep(double v, double step);
// The range after a drag to (s, e): the thumbs stay at least max(step, 0.2) apart and
// inside the bounds, both snapped to the step.
std::pair<double, double> snapRange(double s, double e, double min, double max, double step);
// A number of a range slider: whole with "%" when the sign is exactly "%", else one
// decimal and the sign.
QString rangeLabel(double value, const QString& valueSign);
// A number of the single slider: whole (fraction cut off) and the sign.
QString sliderLabel(double value, const QString& valueSign);
