/*
 * Runs a task on its own thread, with a wait on a condition variable between runs. The mutex and
 * condition variable are registered with the clock before the thread starts and unregistered only
 * after it has been joined.
 */
#include "devices/transport/periodic_worker.h"

#include <chrono>
#include <utility>

namespace TsDevice::Utility {

PeriodicWorker::PeriodicWorker(std::function<void()> task, double periodSeconds)
    : task_(std::move(task)), periodSeconds_(periodSeconds), clock_(kestrel::event::GetQueueClock()) {
  clock_.AddWaiter(mutex_, wakeup_);
  try {
    thread_ = std::thread([this] { run(); });
  } catch (...) {
    clock_.RemoveWaiter(wakeup_);
    throw;
  }
}

PeriodicWorker::~PeriodicWorker() {
  running_.store(false, std::memory_order_release);
  {
    // Taking the mutex keeps the notification from falling between run()'s check of the flag and
    // its wait, where it would be lost.
    std::lock_guard lock(mutex_);
    wakeup_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  clock_.RemoveWaiter(wakeup_);
}

void PeriodicWorker::run() {
  const auto period = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::chrono::duration<double>(periodSeconds_ > 0 ? periodSeconds_ : 0.0));
  while (running_.load(std::memory_order_acquire)) {
    const auto start = clock_.MonotonicNow();
    try {
      if (task_) task_();
    } catch (...) {
    }
    // Counted from the start of the run: a 0.3 s task with a 1 s period leaves a 0.7 s wait.
    const auto due = start + period;
    std::unique_lock lock(mutex_);
    while (running_.load(std::memory_order_acquire) && clock_.MonotonicNow() < due) {
      clock_.WaitUntil(wakeup_, lock, due);
    }
  }
}

}  // namespace TsDevice::Utility
