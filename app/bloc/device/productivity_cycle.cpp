#include "app/bloc/device/productivity_cycle.h"

namespace productivity_cycle {

bool counts(double f, double g, double c, const Baselines& b, double iapf) {
  // Every comparison with NaN is false, so a missing value never counts.
  if (iapf >= 10)
    return f > 1.5 * b.fatigue || g < 0.5 * b.gravity || c > 1.5 * b.concentration || c < 0.5 * b.concentration;
  return f > 1.4 * b.fatigue || c > 1.4 * b.concentration || c < 0.6 * b.concentration;
}

}  // namespace productivity_cycle
