/*
 * Clamps the time fraction to 0..1 and evaluates a closed formula, so fractions out of range give
 * the end values.
 */
#include "app/component_library/curves.h"

#include <algorithm>
#include <cmath>

namespace curves {
namespace {

constexpr double kMass = 1;
constexpr double kStiffness = 70;
constexpr double kDamping = 11.713;

// Under-damped spring from rest at 0 towards 1.
double springPosition(double s) {
  const double omega0 = std::sqrt(kStiffness / kMass);
  // About 0.7 with these constants; it must stay below 1, or the square root in `omegaD` has no
  // positive argument.
  const double zeta = kDamping / (2 * std::sqrt(kStiffness * kMass));
  const double omegaD = omega0 * std::sqrt(1 - zeta * zeta);
  const double decay = std::exp(-zeta * omega0 * s);
  return 1 - decay * (std::cos(omegaD * s) + zeta * omega0 / omegaD * std::sin(omegaD * s));
}

double clamp01(double t) { return std::clamp(t, 0.0, 1.0); }

}  // namespace

double spring(double t) {
  t = clamp01(t);
  // The spring is only near 1 after one second, so the remainder is spread linearly over t.
  return springPosition(t) + t * (1 - springPosition(1));
}

double decelerate(double t) {
  t = clamp01(t);
  return 1 - (1 - t) * (1 - t);
}

double easeIn(double t) {
  t = clamp01(t);
  return t * t;
}

double ease(double t) {
  t = clamp01(t);
  return t * t * (3 - 2 * t);
}

double linear(double t) { return clamp01(t); }

}  // namespace curves
