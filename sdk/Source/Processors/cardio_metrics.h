#pragma once

#include <cstdint>

#include "Include/Core/cardio_records.h"

// The records of the cardio analysis: what it reports and the intervals and
// histogram bins it keeps. Intervals and the mode are in seconds, the two ranges
// in milliseconds, shares in per cent.
namespace kestrel::cardio {

// One beat-to-beat interval and the time (seconds since the handler's origin)
// of the beat that closes it.
struct RRInterval {
  float interval = 0.0F;
  float time = 0.0F;
};

// One histogram bin: [lower, upper) in seconds and the number of window
// intervals in it.
struct RRHistogramBin {
  float lower = 0.0F;
  float upper = 0.0F;
  std::uint32_t count = 0;
};

}  // namespace kestrel::cardio
