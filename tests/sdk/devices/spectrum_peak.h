#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace lumaro::test {

// The frequency of the strongest bin of one channel's spectrum (frequencies in
// Hz, power), in Hz.
inline double PeakFrequency(const std::pair<std::vector<double>, std::vector<double>>& spectrum) {
  const auto& [frequencies, power] = spectrum;
  const auto peak = std::max_element(power.begin(), power.end()) - power.begin();
  return frequencies.at(static_cast<std::size_t>(peak));
}

}  // namespace lumaro::test
