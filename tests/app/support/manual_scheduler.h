#pragma once

// A scheduler whose time moves only when a test advances it. While installed (the
// constructor installs it as the application's scheduler; the destructor restores the
// Qt one) every timer of the application runs on this clock.

#include <cstdint>
#include <map>
#include <memory>

#include "app/utils/scheduler.h"

namespace lumaro::test {

class ManualScheduler final : public Scheduler {
 public:
  ManualScheduler();
  ~ManualScheduler() override;

  Duration now() const override { return now_; }
  Subscription callAfter(Duration delay, std::function<void()> callback) override;
  Subscription callEvery(Duration interval, std::function<void()> callback) override;

  // Moves time forward, running every timer that falls due, in time order.
  void advance(Duration by);
  std::size_t pendingTimers() const { return timers_->size(); }
  // How many timer callbacks have run: each one a wake-up of the UI thread on the real clock.
  std::size_t timersRun() const { return timersRun_; }
  // The timers that fall due within `horizon` from now (short waits, apart from the long
  // time limits that every request in flight keeps).
  std::size_t pendingTimersWithin(Duration horizon) const {
    std::size_t count = 0;
    for (const auto& [id, timer] : *timers_) count += timer.due <= now_ + horizon ? 1 : 0;
    return count;
  }

 private:
  struct Timer {
    Duration due;
    Duration interval;  // zero for a one-shot timer
    std::function<void()> callback;
  };
  Subscription add(Duration delay, Duration interval, std::function<void()> callback);

  Duration now_{0};
  std::uint64_t nextId_ = 1;
  std::size_t timersRun_ = 0;
  std::shared_ptr<std::map<std::uint64_t, Timer>> timers_ = std::make_shared<std::map<std::uint64_t, Timer>>();
};

}  // namespace lumaro::test
