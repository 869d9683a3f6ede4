#pragma once

#include <cstddef>
#include <vector>

#include "Include/Core/band_table.h"
#include "Include/Signal/band_power.h"

namespace kestrel::core {

// Positions of theta and beta in a band list; artifact tests read these entries.
inline constexpr std::size_t kThetaBandIndex = 1;
inline constexpr std::size_t kBetaBandIndex = 4;

// The bands as a list: delta, theta, alpha, smr, beta.
inline std::vector<signal_tools::Band> BandList(const BandTable& bands) {
  return {bands.delta, bands.theta, bands.alpha, bands.smr, bands.beta};
}

// Sets the lower alpha edge, which is also theta's upper edge.
inline void SetLowerAlpha(BandTable& bands, float hz) {
  bands.alpha.first = hz;
  bands.theta.second = hz;
}

// Sets the upper alpha edge, which is also smr's lower edge.
inline void SetUpperAlpha(BandTable& bands, float hz) {
  bands.alpha.second = hz;
  bands.smr.first = hz;
}

}  // namespace kestrel::core
