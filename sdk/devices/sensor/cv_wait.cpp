/*
 * Blocks a worker for a bounded time or until another thread wakes it.
 */
#include "devices/sensor/cv_wait.h"

#include <algorithm>
#include <chrono>
#include <mutex>

namespace TsDevice::Utility {

void CvWait::waitFor(std::int64_t milliseconds) {
  constexpr std::int64_t kTenDaysMs = 864'000'000;
  std::unique_lock lock(mutex_);
  if (milliseconds <= 0) {
    lock.unlock();
    lock.lock();
    return;
  }
  // Longer requests are cut: 900,000,000 ms waits at most 864,000,000.
  condition_.wait_for(lock, std::chrono::milliseconds(std::min(milliseconds, kTenDaysMs)));
}

void CvWait::notify() { condition_.notify_one(); }

}  // namespace TsDevice::Utility
