#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <spdlog/logger.h>

#include "Include/Core/queue_clock.h"

namespace kestrel::event::detail {

// A named thread that runs jobs one at a time in order of their due time, with
// a job scope: every job is accepted only while the scope is open and counts in
// it until it has run or been discarded. Worker event queues and the event bus
// run on one each.
class TimedWorker {
 public:
  using Job = std::move_only_function<void()>;
  using FinishedTest = std::move_only_function<bool()>;

  // Starts the thread at once (it waits for jobs). The queue clock installed now
  // orders and times every job. Throws std::system_error when no thread can be made.
  TimedWorker(std::string name, std::shared_ptr<spdlog::logger> logger);
  // Ends the thread after the job it is running; jobs not yet run are destroyed
  // without running.
  ~TimedWorker();
  TimedWorker(const TimedWorker&) = delete;
  TimedWorker& operator=(const TimedWorker&) = delete;

  // Runs `job` once, `delay` after now; jobs due at the same time run in posting
  // order. Returns false (and destroys the job) when the scope is closed.
  bool Post(Job job, std::chrono::nanoseconds delay = std::chrono::nanoseconds::zero());

  // Runs `job` after `firstDelay`, then again `interval` after the end of each
  // run. With a test, each repetition first calls it and ends when it returns
  // true (or throws). Ends quietly when the scope closes.
  void PostRepeating(Job job, std::chrono::nanoseconds interval, FinishedTest finished,
                     std::chrono::nanoseconds firstDelay);

  // Closes the scope: later posts are discarded, accepted jobs that have not
  // started are discarded, repetitions end. Blocks until the running job has
  // finished, then runs `last` on the worker thread and waits for it. Only the
  // first call does anything. Throws kestrel::Exception when called on the
  // worker's own thread (it could never return).
  void Stop(Job last);

  // The jobs run so far (each run of a repeating one counts).
  std::uint64_t RunCount() const;
  bool StopRequested() const;
  bool IsWorkerThread() const;
  spdlog::logger& Logger() const;

 private:
  struct Core;
  std::shared_ptr<Core> core_;
  std::thread thread_;
};

}  // namespace kestrel::event::detail
