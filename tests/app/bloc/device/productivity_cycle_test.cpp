// The work-rest cycle's test of a productivity sample against the baselines, as a table.
#include <gtest/gtest.h>

#include <limits>

#include "app/bloc/device/productivity_cycle.h"

namespace lumaro::test {
namespace {

// The limits depend on the iapf. From 10 upwards a score counts above 1.5 or below 0.5 times its
// baseline; under 10 the factors are 1.4 and 0.6, and gravity is left out. One score outside is
// enough, and a score exactly on a limit is inside.
TEST(ProductivityCycleTest, SamplesCountOutsideTheBoundsOfTheirIapf) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  // Baselines: fatigue 1, gravity 10, concentration 2.
  struct Case {
    const char* name;
    double iapf, f, g, c;
    bool counts;
  };
  // Some values appear on both sides of the switch: fatigue 1.45 is under 1.5 at an iapf of 10 but
  // over 1.4 at 9.5.
  const Case cases[] = {
      {"inside, high iapf", 10, 1, 10, 2, false},
      {"fatigue above 1.5x", 10, 1.51, 10, 2, true},
      {"fatigue at 1.5x is inside", 10, 1.5, 10, 2, false},
      {"gravity below half from an iapf of 10", 10, 1, 4.9, 2, true},
      {"fatigue at 1.45x is inside, high iapf", 10, 1.45, 10, 2, false},
      {"gravity at half is inside", 10, 1, 5, 2, false},
      {"concentration above 1.5x", 10, 1, 10, 3.1, true},
      {"concentration below 0.5x", 10, 1, 10, 0.9, true},
      {"fatigue above 1.4x, low iapf", 9.5, 1.45, 10, 2, true},
      {"gravity far below is ignored, low iapf", 9.5, 1, 0.1, 2, false},
      {"concentration above 1.4x, low iapf", 9.5, 1, 10, 2.9, true},
      {"concentration below 0.6x, low iapf", 9.5, 1, 10, 1.1, true},
      {"concentration at 0.6x is inside, low iapf", 9.5, 1, 10, 1.2, false},
      {"missing scores never count", 10, nan, nan, nan, false},
  };
  // With a concentration baseline of 2 the low-iapf floor is 1.2, so 1.1 counts and 1.2 does not.
  const productivity_cycle::Baselines baselines{.fatigue = 1, .gravity = 10, .concentration = 2};
  for (const auto& c : cases)
    EXPECT_EQ(productivity_cycle::counts(c.f, c.g, c.c, baselines, c.iapf), c.counts) << c.name;
  // Missing baselines (before the calibration) make nothing count either.
  EXPECT_FALSE(productivity_cycle::counts(5, 0, 9, {nan, nan, nan}, 10));
}

}  // namespace
}  // namespace lumaro::test
