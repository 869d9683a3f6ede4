/*
 * Integrates spectra over frequency bands with the trapezoid rule on an evenly spaced grid,
 * interpolating linearly where a limit falls between two points. ComputeBandPowers fills one row
 * per band with one BandPower value per non-empty spectrum, so an index means the same spectrum in
 * each row.
 */
#include "Include/Signal/band_power.h"

#include <algorithm>
#include <cmath>

namespace kestrel::signal_tools {

double BandPower(std::span<const double> f, std::span<const double> y, double low, double high) {
  // The negated comparison also turns away NaN limits.
  if (f.size() != y.size() || f.size() < 2 || !(low < high)) return 0.0;
  const std::size_t last = f.size() - 1;
  const double dx = f[1] - f[0];
  if (!(dx > 0.0)) return 0.0;
  low = std::clamp(low, f[0], f[last]);
  high = std::clamp(high, f[0], f[last]);

  // Fractional grid indices of the limits, kept inside the grid against rounding.
  const double e = std::clamp((low - f[0]) / dx, 0.0, static_cast<double>(last));
  const double g = std::clamp((high - f[0]) / dx, 0.0, static_cast<double>(last));
  const auto first = static_cast<std::size_t>(std::ceil(e));
  const auto h = static_cast<std::size_t>(std::floor(g));

  double area = 0.0;
  const double d = static_cast<double>(first) - e;
  // Trapezoid from the lower limit up to grid point first. With f = 0, 1, 2, 3 and limits 0.5 to
  // 2.25, e is 0.5, first is 1 and d is 0.5; a non-zero d means first is at least 1.
  if (d != 0.0) area += ((2.0 - d) * y[first] + d * y[first - 1]) * d * dx / 2.0;
  const double r = g - static_cast<double>(h);
  if (r != 0.0) area += ((2.0 - r) * y[h] + r * y[h + 1]) * r * dx / 2.0;
  if (first <= h) {
    for (std::size_t u = first; u < h; ++u) area += (y[u] + y[u + 1]) * dx / 2.0;
  } else {
    // Both limits inside one interval [h, h + 1]: the two pieces overlap by the whole interval.
    area -= (y[h] + y[h + 1]) * dx / 2.0;
  }
  return area;
}

std::vector<std::vector<double>> ComputeBandPowers(const std::vector<Spectrum>& spectra,
                                                   const std::vector<Band>& bands) {
  std::vector<std::vector<double>> powers;
  ComputeBandPowers(spectra, bands, powers);
  return powers;
}

void ComputeBandPowers(const std::vector<Spectrum>& spectra, std::span<const Band> bands,
                       std::vector<std::vector<double>>& powers) {
  powers.resize(bands.size());
  for (auto& band : powers) {
    band.clear();
    band.reserve(spectra.size());
  }
  for (const auto& [f, y] : spectra) {
    // An empty spectrum is left out, which shifts later indices down.
    if (f.empty()) continue;
    for (std::size_t b = 0; b < bands.size(); ++b) {
      powers[b].push_back(BandPower(f, y, bands[b].first, bands[b].second));
    }
  }
}

}  // namespace kestrel::signal_tools
