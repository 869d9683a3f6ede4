#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::nfb {

// The condition of a calibration stage: 1 carries the alpha peak, 0 is the comparison.
enum class IndividualNFBType : std::int32_t { Type0 = 0, Type1 = 1 };

// Seconds since the stage started; both ends belong to the range.
struct TimeRange {
  float start = 0.0f;
  float end = 0.0f;
};

// One stage of an individual NFB calibration as the client requests it.
struct IndividualNFBStageInfo {
  IndividualNFBType type = IndividualNFBType::Type0;
  float duration = 0.0f;  // seconds
  std::vector<TimeRange> ranges;
  bool isLast = false;
};

}  // namespace kestrel::nfb
