#pragma once

#include <cstddef>
#include <vector>

#include "Include/Signal/butterworth.h"

namespace kestrel::signal_tools {

// A cascade of second-order sections over several channels, with per-channel
// state kept between calls (transposed direct form II, single precision).
class SOSFilter {
 public:
  // Concatenates the sections of all designs in the given order; all states
  // start at zero. Throws kestrel::Exception when a section's a0 is not 1.
  SOSFilter(const std::vector<SOSList>& designs, std::size_t channels);

  // Filters a sample-major block (one vector of channel values per sample) in
  // place, continuing from the state of the previous call. Throws
  // kestrel::Exception, leaving block and state unchanged, when a sample's
  // channel count differs from the filter's. A non-finite value is passed on
  // unfiltered and resets its channel's state to rest.
  void Apply(std::vector<std::vector<float>>& block);

  std::size_t ChannelCount() const { return channels_; }
  const SOSList& Sections() const { return sections_; }

 private:
  SOSList sections_;
  std::size_t channels_;
  std::vector<float> state_;  // channel-major: per channel, per section s0 and s1
};

}  // namespace kestrel::signal_tools
