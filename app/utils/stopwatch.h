#pragma once

// A stopwatch on the application's scheduler clock (appScheduler().now()), so tests run
// it on the manual scheduler. Stopped at zero when made. UI thread only.

#include <chrono>
#include <optional>

#include "app/utils/scheduler.h"

namespace app {

class Stopwatch {
 public:
  void start() {
    if (!startedAt_) startedAt_ = appScheduler().now();
  }
  void stop() {
    if (startedAt_) accumulated_ += appScheduler().now() - *startedAt_;
    startedAt_.reset();
  }
  // Back to zero; a running stopwatch keeps running from zero.
  void reset() {
    accumulated_ = Scheduler::Duration(0);
    if (startedAt_) startedAt_ = appScheduler().now();
  }
  bool isRunning() const { return startedAt_.has_value(); }
  Scheduler::Duration elapsed() const {
    return accumulated_ + (startedAt_ ? appScheduler().now() - *startedAt_ : Scheduler::Duration(0));
  }
  long long elapsedMilliseconds() const { return elapsed().count(); }

 private:
  std::optional<Scheduler::Duration> startedAt_;
  Scheduler::Duration accumulated_{0};
};

}  // namespace app
