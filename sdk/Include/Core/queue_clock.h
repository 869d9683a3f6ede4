#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "Include/Utils/time.h"

namespace kestrel::event {

// The monotonic time that event queues order and wait by. The product uses the
// steady clock; tests install a ManualQueueClock so that periods and delays pass
// only when the test advances it.
//
// A queue takes the clock that is installed when it is built and keeps it for
// its whole life: the clock must outlive every queue built while it was installed.
class QueueClock {
 public:
  virtual ~QueueClock() = default;

  // Monotonic nanoseconds; only differences mean anything.
  virtual std::chrono::nanoseconds MonotonicNow() const = 0;

  // Called with `lock` (the waiter's mutex) held: blocks until `due` by this
  // clock has come, `cv` is notified or a spurious wake-up happens.
  // std::chrono::nanoseconds::max() waits for a notification only.
  virtual void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                         std::chrono::nanoseconds due) const = 0;

  // A waiter that must be woken when this clock jumps. Called without the
  // waiter's mutex held; the waiter removes itself before its mutex and
  // condition variable are destroyed.
  virtual void AddWaiter(std::mutex& mutex, std::condition_variable& cv) const;
  virtual void RemoveWaiter(std::condition_variable& cv) const;
};

class SteadyQueueClock final : public QueueClock {
 public:
  std::chrono::nanoseconds MonotonicNow() const override;
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::nanoseconds due) const override;
};

// A clock that moves only when told to, from any thread. It is also a
// kestrel::utils::Clock, so one object can drive both the queues' waits and the
// library's time stamps (install it with ScopedQueueClock and utils::ScopedClock).
class ManualQueueClock final : public QueueClock, public utils::Clock {
 public:
  explicit ManualQueueClock(utils::TimePoint start = utils::FromTicks(0));
  ManualQueueClock(const ManualQueueClock&) = delete;
  ManualQueueClock& operator=(const ManualQueueClock&) = delete;

  std::chrono::nanoseconds MonotonicNow() const override;
  // Waits for a notification; time passes by Advance, which wakes a waiter only
  // once its `due` has come, as the steady clock would.
  void WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                 std::chrono::nanoseconds due) const override;
  void AddWaiter(std::mutex& mutex, std::condition_variable& cv) const override;
  void RemoveWaiter(std::condition_variable& cv) const override;

  // The start time plus everything advanced so far (100 ns resolution).
  utils::TimePoint Now() const override;

  // Moves the time forward and wakes every waiter whose time has come; the jobs
  // that have come due then run on their queues' threads (this call does not wait
  // for them). Negative durations are ignored.
  void Advance(std::chrono::nanoseconds duration);

 private:
  struct Waiter {
    std::mutex* mutex;
    std::condition_variable* cv;
  };

  const utils::TimePoint start_;
  std::atomic<std::int64_t> elapsedNs_{0};
  mutable std::mutex waitersMutex_;
  mutable std::vector<Waiter> waiters_;
  // The earliest time each condition variable's waiters wait for. Taken while a
  // waiter's mutex is held, so Advance never holds it while taking one.
  mutable std::mutex dueMutex_;
  mutable std::unordered_map<const std::condition_variable*, std::int64_t> due_;
};

// The process-wide queue clock (the steady clock unless a test installed another).
// nullptr puts the steady clock back. Returns the clock installed before.
const QueueClock* SetQueueClock(const QueueClock* clock);
const QueueClock& GetQueueClock();

// Installs a queue clock for the lifetime of the object, then puts the previous one back.
using ScopedQueueClock = utils::ScopedInstall<QueueClock, &SetQueueClock>;

}  // namespace kestrel::event
