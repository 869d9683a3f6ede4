/*
 * Supplies the time and the timed waits for queue threads through one process-wide clock pointer,
 * at first the steady clock. The manual clock stands still until Advance moves it and wakes the
 * registered waiters whose recorded due time has come. A wait can end early, so callers must check
 * their condition and the time again.
 */
#include "Include/Core/queue_clock.h"

#include <algorithm>
#include <atomic>

namespace kestrel::event {
namespace {

const SteadyQueueClock kSteadyClock;
std::atomic<const QueueClock*> g_queueClock{&kSteadyClock};

}  // namespace

void QueueClock::AddWaiter(std::mutex&, std::condition_variable&) const {}
void QueueClock::RemoveWaiter(std::condition_variable&) const {}

std::chrono::nanoseconds SteadyQueueClock::MonotonicNow() const {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

void SteadyQueueClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                 std::chrono::nanoseconds due) const {
  // The maximum value means no due time: only a notification ends the wait.
  if (due == std::chrono::nanoseconds::max()) {
    cv.wait(lock);
    return;
  }
  cv.wait_until(lock, std::chrono::steady_clock::time_point(
                          std::chrono::duration_cast<std::chrono::steady_clock::duration>(due)));
}

ManualQueueClock::ManualQueueClock(utils::TimePoint start) : start_(start) {}

std::chrono::nanoseconds ManualQueueClock::MonotonicNow() const {
  return std::chrono::nanoseconds(elapsedNs_.load(std::memory_order_acquire));
}

void ManualQueueClock::WaitUntil(std::condition_variable& cv, std::unique_lock<std::mutex>& lock,
                                 std::chrono::nanoseconds due) const {
  if (due != std::chrono::nanoseconds::max()) {
    {
      std::lock_guard dueLock(dueMutex_);
      const auto [it, added] = due_.try_emplace(&cv, due.count());
      // The earliest due time is kept: with 5 s recorded, a wait until 3 s lowers it to 3 s, and a
      // later one until 8 s changes nothing.
      if (!added) it->second = std::min(it->second, due.count());
    }
    // An Advance that looked at the due times before they held this one has
    // already moved the time: it is seen here.
    if (MonotonicNow() >= due) return;
  }
  cv.wait(lock);
}

void ManualQueueClock::AddWaiter(std::mutex& mutex, std::condition_variable& cv) const {
  std::lock_guard lock(waitersMutex_);
  waiters_.push_back({&mutex, &cv});
}

void ManualQueueClock::RemoveWaiter(std::condition_variable& cv) const {
  // This blocks while an Advance is under way, so afterwards the waiter may be destroyed. The
  // caller must not hold the waiter's own mutex, which Advance locks while holding this one.
  std::lock_guard lock(waitersMutex_);
  std::erase_if(waiters_, [&cv](const Waiter& w) { return w.cv == &cv; });
  std::lock_guard dueLock(dueMutex_);
  due_.erase(&cv);
}

utils::TimePoint ManualQueueClock::Now() const {
  return start_ + std::chrono::duration_cast<utils::Ticks>(MonotonicNow());
}

void ManualQueueClock::Advance(std::chrono::nanoseconds duration) {
  // The time never goes back; a zero or negative duration only wakes waiters already due.
  if (duration.count() > 0) {
    elapsedNs_.fetch_add(duration.count(), std::memory_order_acq_rel);
  }
  const std::int64_t now = elapsedNs_.load(std::memory_order_acquire);
  // Held throughout, so no waiter leaves (and frees its mutex) meanwhile.
  std::lock_guard lock(waitersMutex_);
  // Due waiters are collected first and notified after dueMutex_ is released. WaitUntil takes
  // dueMutex_ while holding the waiter's mutex, so locking them the other way round here could
  // deadlock.
  std::vector<const Waiter*> woken;
  {
    std::lock_guard dueLock(dueMutex_);
    for (const Waiter& waiter : waiters_) {
      const auto it = due_.find(waiter.cv);
      // At 1 s, an advance of 2 s makes it 3 s: a waiter due at 2.5 s is woken, one due at 4 s
      // keeps its entry.
      if (it != due_.end() && it->second <= now) {
        woken.push_back(&waiter);
        due_.erase(it);
      }
    }
  }
  for (const Waiter* waiter : woken) {
    // Taking the waiter's mutex orders this wake-up after a waiter that read the
    // old time and is about to wait, so the notification cannot be lost.
    { std::lock_guard waiterLock(*waiter->mutex); }
    waiter->cv->notify_all();
  }
}

const QueueClock* SetQueueClock(const QueueClock* clock) {
  // Returns the clock used before, so a caller can put it back; null selects the steady clock. The
  // pointer is not owned, so the clock must outlive its use.
  return g_queueClock.exchange(clock != nullptr ? clock : &kSteadyClock, std::memory_order_acq_rel);
}

const QueueClock& GetQueueClock() { return *g_queueClock.load(std::memory_order_acquire); }

}  // namespace kestrel::event
