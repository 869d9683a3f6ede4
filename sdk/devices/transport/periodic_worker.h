#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "Include/Core/queue_clock.h"

namespace TsDevice::Utility {

// Runs a task over and over on a thread of its own, at most once per period,
// until destroyed. Times are read from the queue clock installed when the worker
// is built (the steady clock in the product, a manual clock in tests), which must
// outlive the worker.
class PeriodicWorker {
 public:
  // Starts the thread at once; throws the standard system error when no thread
  // can be made. A task that takes the whole period or longer runs again at once;
  // an exception of the task is swallowed and the task runs again next period.
  PeriodicWorker(std::function<void()> task, double periodSeconds);
  // Wakes the waiting thread, waits for a run in progress to return, then joins.
  // Must not be called from inside the task.
  ~PeriodicWorker();
  PeriodicWorker(const PeriodicWorker&) = delete;
  PeriodicWorker& operator=(const PeriodicWorker&) = delete;

 private:
  void run();

  std::function<void()> task_;
  double periodSeconds_;
  const kestrel::event::QueueClock& clock_;
  std::atomic<bool> running_{true};
  std::mutex mutex_;
  std::condition_variable wakeup_;
  std::thread thread_;
};

}  // namespace TsDevice::Utility
