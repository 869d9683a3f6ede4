#pragma once

// The work-rest cycle's test of one productivity sample against the baselines of the
// last baseline calibration. Pure; the holder adds kSampleWeight to its
// fatigueAccumulation for each sample that counts (device_screen_bloc_metrics.cpp).

namespace productivity_cycle {

struct Baselines {
  double fatigue = 0;
  double gravity = 0;
  double concentration = 0;
};

// What one counting sample adds to the accumulation.
inline constexpr double kSampleWeight = 0.1;

// From an iapf of 10 on, a sample counts when fatigue is above 1.5 times its baseline,
// gravity below half of its own, or concentration outside 0.5 to 1.5 times its own;
// below 10 the bounds are 1.4 for fatigue and 0.6 to 1.4 for concentration and gravity
// is not looked at. A bound is strict, and a comparison with a value that is not a
// number never counts.
bool counts(double fatigueScore, double gravityScore, double concentrationScore, const Baselines& baselines,
            double iapf);

}  // namespace productivity_cycle
