#include "Include/Signal/band_power.h"

#include <gtest/gtest.h>

namespace kestrel::signal_tools {
namespace {

// f = 0, 1, ..., 10 Hz with y = f (a ramp), so every exact area is (high^2 - low^2) / 2.
struct Ramp {
  std::vector<double> f, y;
  Ramp() {
    for (int i = 0; i <= 10; ++i) {
      f.push_back(i);
      y.push_back(i);
    }
  }
};

TEST(BandPower, IntegratesLinearSpectraExactly) {
  const Ramp r;
  struct Case {
    double low, high, expected;
  };
  const Case cases[] = {
      {2.0, 5.0, (25.0 - 4.0) / 2},     // both limits on grid points
      {2.5, 5.5, (30.25 - 6.25) / 2},   // both limits between grid points
      {3.2, 3.7, (13.69 - 10.24) / 2},  // both limits inside one interval
      {-4.0, 2.0, 2.0},                 // low below the first frequency: from f[0]
      {8.0, 40.0, (100.0 - 64.0) / 2},  // high above the last frequency: to f[last]
      {0.0, 10.0, 50.0},                // the whole grid
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(BandPower(r.f, r.y, c.low, c.high), c.expected, 1e-12) << c.low << ".." << c.high;
  }
}

TEST(BandPower, ConstantSpectrumInsideOneIntervalIsHeightTimesWidth) {
  const std::vector<double> f{0.0, 0.5, 1.0, 1.5};
  const std::vector<double> y(4, 3.0);
  EXPECT_NEAR(BandPower(f, y, 0.6, 0.9), 3.0 * 0.3, 1e-12);
}

TEST(BandPower, BrokenPreconditionsGiveZeroWithoutReading) {
  const std::vector<double> f{0.0, 1.0, 2.0};
  const std::vector<double> y{1.0, 1.0, 1.0};
  const std::vector<double> shortY{1.0, 1.0};
  const std::vector<double> one{0.0};
  EXPECT_EQ(BandPower(f, shortY, 0.0, 1.0), 0.0);
  EXPECT_EQ(BandPower(one, one, 0.0, 1.0), 0.0);
  EXPECT_EQ(BandPower(f, y, 1.5, 1.5), 0.0);
  EXPECT_EQ(BandPower(f, y, 2.0, 1.0), 0.0);
  EXPECT_EQ(BandPower(f, y, 5.0, 9.0), 0.0);  // both clamped to the last frequency
}

TEST(ComputeBandPowers, IsBandMajorAndSkipsChannelsWithoutSpectrum) {
  const Ramp r;
  const std::vector<Spectrum> spectra{{r.f, r.y}, {{}, {}}, {r.f, std::vector<double>(11, 1.0)}};
  const std::vector<Band> bands{{1.0f, 4.0f}, {4.0f, 7.0f}};
  const auto powers = ComputeBandPowers(spectra, bands);
  ASSERT_EQ(powers.size(), 2u);
  ASSERT_EQ(powers[0].size(), 2u);
  EXPECT_NEAR(powers[0][0], 7.5, 1e-12);
  EXPECT_NEAR(powers[0][1], 3.0, 1e-12);
  EXPECT_NEAR(powers[1][0], 16.5, 1e-12);
  EXPECT_NEAR(powers[1][1], 3.0, 1e-12);
}

}  // namespace
}  // namespace kestrel::signal_tools
