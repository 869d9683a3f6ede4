/*
 * Derives one shared period from the positive requests; starting at 0 works because gcd(0, x) is
 * x: 40 and 100 give 20.
 */
#include "Source/Processors/calculation_schedule.h"

#include <numeric>

namespace kestrel::core {

bool CalculationSchedule::AddConsumer(std::int64_t periodMs) {
  ++consumers_[periodMs];
  std::int64_t period = 0;
  for (const auto& [ms, count] : consumers_) {
    if (ms > 0) period = std::gcd(period, ms);
  }
  if (period == current_) return false;
  current_ = period;
  return true;
}

}  // namespace kestrel::core
