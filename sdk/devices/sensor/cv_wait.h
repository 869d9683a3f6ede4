#pragma once

#include <condition_variable>
#include <cstdint>
#include <shared_mutex>

namespace TsDevice::Utility {

// The wake-up object of a protocol's worker, shared with the data channels that
// wake it. It carries no flag: a `notify` while nobody waits is lost, so a
// waiter re-checks its own state after every return.
class CvWait {
 public:
  CvWait() = default;
  CvWait(const CvWait&) = delete;
  CvWait& operator=(const CvWait&) = delete;

  // Returns when woken, when `milliseconds` have passed (at most 10 days count)
  // or spuriously. 0 or less only releases and retakes the lock.
  void waitFor(std::int64_t milliseconds);
  // Wakes one waiting thread, if any; never blocks.
  void notify();

 private:
  std::condition_variable_any condition_;
  std::shared_mutex mutex_;
};

}  // namespace TsDevice::Utility
