#pragma once

// What the trainings hand to the gradient feedback bar under their live view, as pure
// functions of the feedback and the threshold. The bar's scale runs from 0 to 2.

#include <QString>

struct FeedbackBarValues {
  double middleStop = 0;  // the middle colour stop of the bar's gradient, 0…1
  double indicator = 0;   // the value's position, 0…2
  double marker = 0;      // the threshold marker's position, 0…2
  QString markerLabel;
  bool operator==(const FeedbackBarValues&) const = default;
};

// The continuous concentration training: the threshold sits in the middle of the scale
// (f/t, 0 when f ≤ 0, 2 when f ≥ 2t); the marker at 1 (0 without a threshold), labelled
// with t to two decimals; the middle stop at half the marker.
FeedbackBarValues concentrationBarValues(double feedback, double thresholdConcentration);

// The pulse training: heart rates from 40 to 1.2 × threshold span the scale; the marker
// is labelled with the threshold to the nearest whole number; the middle stop is 0.7.
FeedbackBarValues pulseBarValues(double heartRate, double threshold);
