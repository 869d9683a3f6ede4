#pragma once

#include <cstdint>
#include <vector>

#include "Include/Utils/time.h"

namespace kestrel {

// One computed user state of the NFB processor.
struct NFBValue {
  // When the value was computed (system clock).
  utils::TimePoint time{};
  // One feedback value per formula, in formula order, each in [0.000001, 1] (or NaN).
  std::vector<float> values;
  // Copy of the spectrum's per-channel artifact flags (non-zero: artifact).
  std::vector<std::uint8_t> artifacts;
  // Per channel: min(1, power limit / sum of the channel's band powers).
  std::vector<float> quality;
};

}  // namespace kestrel
