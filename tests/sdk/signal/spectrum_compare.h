#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "Include/Signal/band_list.h"
#include "Include/Signal/band_power.h"

namespace kestrel::test {

// How far one spectrum lies from another taken as right, in units of the
// bound the autocorrelation step is held to: per bin 1e-6 of the bin plus
// 1e-12 of the largest bin (bins that far below the peak are rounding noise in
// every double-precision computation), and per band power 1e-12 of the band.
struct SpectrumDistance {
  double worstBin = 0.0;   // the largest |p[k] - q[k]| / (1e-6 q[k] + 1e-12 max q)
  std::size_t bin = 0;     // where it is
  double worstBand = 0.0;  // the largest relative difference of a band power
  bool nanAgrees = true;   // every bin is a number in both or in neither
};

inline SpectrumDistance Distance(const std::vector<double>& frequencies, const std::vector<double>& p,
                                 const std::vector<double>& q) {
  SpectrumDistance d;
  double peak = 0.0;
  for (const double v : q) peak = std::max(peak, v);
  for (std::size_t k = 0; k < q.size() && k < p.size(); ++k) {
    if (std::isnan(p[k]) || std::isnan(q[k])) {
      d.nanAgrees = d.nanAgrees && std::isnan(p[k]) == std::isnan(q[k]);
      continue;
    }
    const double bound = 1e-6 * q[k] + 1e-12 * peak;
    const double ratio = bound > 0.0 ? std::abs(p[k] - q[k]) / bound : (p[k] == q[k] ? 0.0 : INFINITY);
    if (ratio > d.worstBin) {
      d.worstBin = ratio;
      d.bin = k;
    }
  }
  if (frequencies.size() >= 2 && frequencies.size() == p.size() && p.size() == q.size()) {
    for (const auto& [low, high] : core::BandList(core::BandTable{})) {
      const double a = signal_tools::BandPower(frequencies, p, low, high);
      const double b = signal_tools::BandPower(frequencies, q, low, high);
      const double relative = b != 0.0 ? std::abs(a - b) / std::abs(b) : std::abs(a);
      if (!std::isnan(relative)) d.worstBand = std::max(d.worstBand, relative);
    }
  }
  return d;
}

}  // namespace kestrel::test
