/*
 * Maps a reading and its threshold to positions on the feedback bar, clamping the reading to the
 * ends of the scale.
 */
#include "app/screens/training/widgets/feedback_bar_values.h"

#include <cmath>

FeedbackBarValues concentrationBarValues(double feedback, double thresholdConcentration) {
  const double t = thresholdConcentration;
  FeedbackBarValues out;
  // The order of the tests protects the division: with a threshold of 0, a positive feedback
  // already gives 2.
  if (feedback <= 0)
    out.indicator = 0;
  else if (feedback >= 2 * t)
    out.indicator = 2;
  else
    out.indicator = feedback / t;
  out.marker = t > 0 ? 1 : 0;
  out.markerLabel = QString::number(t, 'f', 2);
  out.middleStop = out.marker / 2;
  return out;
}

FeedbackBarValues pulseBarValues(double heartRate, double threshold) {
  constexpr double kLow = 40;
  const double upper = 1.2 * threshold;
  // For a threshold of 100 the upper end is 120, so the marker lands at (100 - 40) / 80 × 2 = 1.5.
  const auto position = [&](double value) {
    if (value <= kLow) return 0.0;
    if (value >= upper) return 2.0;
    return (value - kLow) / (upper - kLow) * 2;
  };
  FeedbackBarValues out;
  out.indicator = position(heartRate);
  out.marker = position(threshold);
  out.markerLabel = QString::number(std::lround(threshold));
  out.middleStop = 0.7;
  return out;
}
