#pragma once

#include <cstdint>
#include <map>

namespace kestrel::core {

// The consumers' requested calculation periods and the combined period, the
// greatest common divisor of them. Periods of 0 ms or less take no part in the
// divisor; with no positive period the combined period is 0 (nothing to run).
class CalculationSchedule {
 public:
  // Counts one more consumer of that period. Returns true when the combined
  // period changed, so that the running repetition has to be replaced.
  bool AddConsumer(std::int64_t periodMs);

  // The combined period in milliseconds; 0 when no repetition should run.
  std::int64_t GetCurrentPeriod() const { return current_; }
  const std::map<std::int64_t, std::int32_t>& GetConsumers() const { return consumers_; }

 private:
  std::map<std::int64_t, std::int32_t> consumers_;
  std::int64_t current_ = 0;
};

}  // namespace kestrel::core
