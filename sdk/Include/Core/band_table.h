#pragma once

#include <optional>
#include <utility>

namespace kestrel::core {

// The EEG bands in hertz, each (low, high), with the user's individual alpha
// frequency once it is known.
struct BandTable {
  std::pair<float, float> delta{1.0f, 4.0f};
  std::pair<float, float> theta{4.0f, 7.0f};
  std::pair<float, float> alpha{7.0f, 13.0f};
  std::pair<float, float> smr{13.0f, 15.0f};
  std::pair<float, float> beta{15.0f, 30.0f};
  std::optional<float> individualAlphaFrequency;
};

}  // namespace kestrel::core
