/*
 * Keeps timers in a map shared with their Subscriptions and fires them only from advance(). Both
 * kinds of timer go through add(), where a zero interval marks a one-shot. Each Subscription holds
 * its timer's id and erases that entry.
 */
#include "app/support/manual_scheduler.h"

#include <algorithm>

namespace lumaro::test {

ManualScheduler::ManualScheduler() { setAppScheduler(this); }

ManualScheduler::~ManualScheduler() { setAppScheduler(nullptr); }

Subscription ManualScheduler::callAfter(Duration delay, std::function<void()> callback) {
  return add(delay, Duration(0), std::move(callback));
}

Subscription ManualScheduler::callEvery(Duration interval, std::function<void()> callback) {
  // The floor of one tick keeps a zero interval from being stored as a one-shot.
  return add(interval, std::max(interval, Duration(1)), std::move(callback));
}

Subscription ManualScheduler::add(Duration delay, Duration interval, std::function<void()> callback) {
  const auto id = nextId_++;
  timers_->emplace(id, Timer{now_ + delay, interval, std::move(callback)});
  // The weak pointer lets a Subscription outlive the scheduler.
  std::weak_ptr<std::map<std::uint64_t, Timer>> weak = timers_;
  return Subscription([weak, id] {
    if (auto timers = weak.lock()) timers->erase(id);
  });
}

void ManualScheduler::advance(Duration by) {
  const Duration end = now_ + by;
  for (;;) {
    auto next = std::min_element(timers_->begin(), timers_->end(),
                                 [](const auto& a, const auto& b) { return a.second.due < b.second.due; });
    if (next == timers_->end() || next->second.due > end) break;
    now_ = next->second.due;
    // The callback is copied and its timer rescheduled or erased before the call, because the
    // callback may itself add or cancel timers and so invalidate `next`.
    auto callback = next->second.callback;
    if (next->second.interval.count() > 0) {
      next->second.due += next->second.interval;
    } else {
      timers_->erase(next);
    }
    ++timersRun_;
    callback();
  }
  now_ = end;
}

}  // namespace lumaro::test
