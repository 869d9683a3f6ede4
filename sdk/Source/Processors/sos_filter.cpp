/*
 * Runs every channel of a sample-major block, in place, through one cascade of all the designs'
 * sections in order. State persists between calls, so consecutive blocks must arrive in time order
 * to filter as one signal.
 */
#include "Include/Signal/sos_filter.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Include/Utils/exception.h"

namespace kestrel::signal_tools {

SOSFilter::SOSFilter(const std::vector<SOSList>& designs, std::size_t channels) : channels_(channels) {
  for (const auto& design : designs) {
    for (const auto& section : design) {
      // The negated comparison also rejects an a0 that is not a number; Apply never divides by a0.
      if (!(std::abs(section[3] - 1.0f) <= std::numeric_limits<float>::epsilon())) {
        throw Exception("A second-order section must have a0 = 1");
      }
      sections_.push_back(section);
    }
  }
  // Two values per section, channel by channel: with 3 sections, channel 1 starts at index 6.
  state_.assign(channels_ * sections_.size() * 2, 0.0f);
}

void SOSFilter::Apply(std::vector<std::vector<float>>& block) {
  // Checked before any filtering, so a throw leaves block and state unchanged.
  for (const auto& sample : block) {
    if (sample.size() != channels_) throw Exception("Sample channel count differs from the filter's");
  }
  const std::size_t sectionCount = sections_.size();
  for (std::size_t c = 0; c < channels_; ++c) {
    float* state = state_.data() + c * sectionCount * 2;
    for (auto& sample : block) {
      float x = sample[c];
      if (!std::isfinite(x)) {
        // It would stay in the state for good: the channel starts again from
        // rest, and the sample passes as it is for the window to be flagged.
        std::fill(state, state + sectionCount * 2, 0.0f);
        continue;
      }
      for (std::size_t s = 0; s < sectionCount; ++s) {
        const SOSSection& q = sections_[s];
        float& s0 = state[2 * s];
        float& s1 = state[2 * s + 1];
        const float y = q[0] * x + s0;
        // Reads the previous sample's s1, so it must precede the next line.
        s0 = q[1] * x - q[4] * y + s1;
        s1 = q[2] * x - q[5] * y;
        x = y;
      }
      sample[c] = x;
    }
  }
}

}  // namespace kestrel::signal_tools
