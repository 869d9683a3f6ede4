/*
 * Blocks a thread on a condition variable registered with the queue clock for the length of the
 * wait; each wait clears the mutex-guarded flag, so several earlier notifications merge into one
 * wake-up.
 */
#include "devices/protocols/pelmora/clock_wait.h"

#include "Include/Core/queue_clock.h"

namespace TsDevice::Pelmora {

void ClockWait::waitFor(std::chrono::milliseconds timeout) {
  const auto& clock = kestrel::event::GetQueueClock();
  clock.AddWaiter(mutex_, cv_);
  {
    std::unique_lock lock(mutex_);
    const auto due = clock.MonotonicNow() + timeout;
    while (!pending_ && clock.MonotonicNow() < due) clock.WaitUntil(cv_, lock, due);
    pending_ = false;
  }
  clock.RemoveWaiter(cv_);
}

void ClockWait::notify() {
  {
    std::lock_guard lock(mutex_);
    pending_ = true;
  }
  cv_.notify_all();
}

}  // namespace TsDevice::Pelmora
