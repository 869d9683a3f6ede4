#pragma once

#include <chrono>

namespace kestrel::event::detail {

// A delay in seconds as whole nanoseconds (truncated). Negative and NaN delays
// mean now; delays beyond about a century are capped there.
inline std::chrono::nanoseconds SecondsToDelay(double seconds) {
  constexpr double kMaxSeconds = 100.0 * 365 * 24 * 3600;
  if (!(seconds > 0.0)) {
    return std::chrono::nanoseconds::zero();
  }
  if (seconds > kMaxSeconds) {
    seconds = kMaxSeconds;
  }
  return std::chrono::nanoseconds(static_cast<std::int64_t>(seconds * 1e9));
}

}  // namespace kestrel::event::detail
