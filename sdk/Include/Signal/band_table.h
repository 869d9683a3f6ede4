#pragma once

#include <optional>
#include <utility>
#include <vector>

namespace kestrel::core {

// The EEG bands in Hz (low, high), with the user's individual alpha frequency once known.
struct BandTable {
  using Band = std::pair<float, float>;

  Band delta{1.0f, 4.0f};
  Band theta{4.0f, 7.0f};
  Band alpha{7.0f, 13.0f};
  Band smr{13.0f, 15.0f};
  Band beta{15.0f, 30.0f};
  std::optional<float> individualAlphaFrequency;

  // Index of theta and beta in the band list.
  static constexpr std::size_t kThetaIndex = 1;
  static constexpr std::size_t kBetaIndex = 4;

  // delta, theta, alpha, smr, beta.
  std::vector<Band> AsList() const { return {delta, theta, alpha, smr, beta}; }

  // The lower alpha edge is also theta's upper edge.
  void SetLowerAlpha(float hz) {
    alpha.first = hz;
    theta.second = hz;
  }
  // The upper alpha edge is also smr's lower edge.
  void SetUpperAlpha(float hz) {
    alpha.second = hz;
    smr.first = hz;
  }

  bool operator==(const BandTable&) const = default;
};

}  // namespace kestrel::core
