/*
 * Runs callbacks from heap-allocated QTimers and keeps the pointer that lets another scheduler
 * stand in for the Qt one. Both QtScheduler calls go through startTimer and differ only in its
 * repeat flag; the returned Subscription holds the code that stops the timer.
 */
#include "app/utils/scheduler.h"

#include <QPointer>
#include <QTimer>

Scheduler::Duration QtScheduler::now() const {
  return std::chrono::duration_cast<Duration>(std::chrono::steady_clock::now().time_since_epoch());
}

namespace {

Subscription startTimer(Scheduler::Duration interval, bool repeat, std::function<void()> callback) {
  QPointer<QTimer> timer = new QTimer;
  timer->setSingleShot(!repeat);
  timer->setTimerType(Qt::PreciseTimer);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, repeat, callback = std::move(callback)] {
    // Deletion waits for the event loop, so the timer and this lambda outlast the callback below.
    if (!repeat) timer->deleteLater();
    callback();
  });
  timer->start(interval);
  return Subscription([timer] {
    // The QPointer turns null once the timer is deleted, so cancelling after that does nothing.
    if (timer) {
      timer->stop();
      timer->deleteLater();
    }
  });
}

Scheduler* overrideScheduler = nullptr;

}  // namespace

Subscription QtScheduler::callAfter(Duration delay, std::function<void()> callback) {
  return startTimer(delay, false, std::move(callback));
}

Subscription QtScheduler::callEvery(Duration interval, std::function<void()> callback) {
  return startTimer(interval, true, std::move(callback));
}

Scheduler& appScheduler() {
  static QtScheduler qtScheduler;
  return overrideScheduler ? *overrideScheduler : qtScheduler;
}

void setAppScheduler(Scheduler* scheduler) { overrideScheduler = scheduler; }
