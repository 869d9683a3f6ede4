#pragma once

// The application's timers. Product code takes a Scheduler instead of starting timers
// itself, so tests drive time with a manual clock. Callbacks run on the UI thread.

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

#include "app/core/subscription.h"

class Scheduler {
 public:
  using Duration = std::chrono::milliseconds;
  virtual ~Scheduler() = default;

  // Monotonic time since an arbitrary start.
  virtual Duration now() const = 0;
  // Runs `callback` once after `delay`; cancelling the subscription before then stops it.
  [[nodiscard]] virtual Subscription callAfter(Duration delay, std::function<void()> callback) = 0;
  // Runs `callback` every `interval` until the subscription is cancelled.
  [[nodiscard]] virtual Subscription callEvery(Duration interval, std::function<void()> callback) = 0;
};

// Scheduler over Qt timers and a steady clock.
class QtScheduler final : public Scheduler {
 public:
  Duration now() const override;
  Subscription callAfter(Duration delay, std::function<void()> callback) override;
  Subscription callEvery(Duration interval, std::function<void()> callback) override;
};

// The process-wide scheduler: a QtScheduler unless a test put another in its place.
Scheduler& appScheduler();
// Replaces the process-wide scheduler (nullptr restores the Qt one); the caller keeps
// ownership and restores it before destroying its scheduler.
void setAppScheduler(Scheduler* scheduler);
