#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "Include/Core/thread_id.h"

namespace spdlog {
class logger;
}

namespace kestrel::event {

namespace detail {
class TimedWorker;
struct PendingList;
}  // namespace detail

// A job queue bound to one event bus: the unit of thread ownership. A component
// with state of its own owns one queue and touches that state only from jobs
// that run on it; other threads hand it work by posting jobs, directly or
// through the bus, which delivers each event to the queue registered for the
// subscriber's thread.
//
// Two forms:
//  - a worker queue: a named thread of its own running time-ordered jobs, with a
//    start step, a periodic step and a stop step (Start, Stop);
//  - a pending queue: no thread; jobs collect in a locked list until the owner
//    drains it on its own thread with RunPending.
//
// Always owned through a std::shared_ptr (std::make_shared). Jobs run one at a
// time on the queue's thread. An exception that escapes a job is caught and
// logged (on the queue's logger; for a pending queue on the bus's logger) and the
// queue keeps running. Times come from the queue clock installed when the queue
// is built (queue_clock.h), so tests can drive delays and periods.
//
// Every queue must be stopped (worker) or destroyed (pending) before its bus.
template <class Bus>
class EventQueue : public std::enable_shared_from_this<EventQueue<Bus>> {
 public:
  using Job = std::move_only_function<void()>;
  using FinishedTest = std::move_only_function<bool()>;

  // A worker queue. Its thread (named `name`) starts at once and waits; nothing
  // but posted jobs runs until Start. The logger is named `name` and writes to
  // `logDirectory`/Logs. Any step may be empty. Throws std::system_error when
  // the thread cannot be made.
  EventQueue(Bus& bus, std::string name, const std::filesystem::path& logDirectory, Job start, Job periodic,
             std::chrono::nanoseconds period, Job stop);

  // A pending queue for the calling thread. It is not registered with the bus
  // (the bus registers its own; anyone else calls Bus::Register).
  explicit EventQueue(Bus& bus);

  // Ends a worker's thread after its running job; jobs not yet run are
  // destroyed without running. Does not run the stop step.
  ~EventQueue();

  EventQueue(const EventQueue&) = delete;
  EventQueue& operator=(const EventQueue&) = delete;

  bool IsWorker() const;

  // Worker only, at most once. Returns at once; on the worker it then records
  // the thread id, registers the queue with the bus, runs the start step, and
  // runs the periodic step one period after the start step and then one period
  // after the end of each run, until Stop. A later call is ignored.
  // Throws kestrel::Exception on a pending queue.
  void Start();

  // Worker only. Discards every job that has not started (posted or repeating),
  // refuses later posts, waits for the running job, then runs the stop step on
  // the worker, unregisters the thread from the bus and returns. Later calls
  // return at once. Throws kestrel::Exception on a pending queue or when called
  // on the queue's own thread.
  void Stop();

  // Runs the job once on the queue's thread, after the jobs posted before it.
  // Any thread. After Stop the job is silently discarded.
  void Post(Job job);

  // Runs the job once, `seconds` after now (truncated to whole nanoseconds;
  // negative means now), ordered by due time with every other job. On a pending
  // queue the bus thread holds the job and then hands it to the queue registered
  // for this thread at that time; with none registered it is dropped.
  void PostDelayed(Job job, double seconds);

  // Worker only: runs the job now and again one interval after the end of each
  // run, until Stop. Throws kestrel::Exception on a pending queue.
  void PostTimed(Job job, std::chrono::nanoseconds interval);

  // Worker only: runs the job now; then, one interval after the end of each run,
  // calls `finished` and ends when it returns true (or throws), otherwise runs
  // the job again. Stop ends it as well. Throws kestrel::Exception on a pending queue.
  void PostTimedUntil(Job job, std::chrono::nanoseconds interval, FinishedTest finished);

  // Pending only, on the owner's thread: runs, in posting order, every job that
  // was pending when called. Jobs posted meanwhile (also by these jobs) wait for
  // the next call. A job that throws is logged; the ones after it still run.
  // Throws kestrel::Exception on a worker queue.
  void RunPending();

  // Pending only: `notify` runs on the posting thread after each post (for an
  // owner that waits on a descriptor, not on this queue). It runs under the
  // queue's lock, so it must neither post nor take a lock that a poster holds;
  // once this call returns the one before no longer runs. An empty one stops it.
  // Throws kestrel::Exception on a worker queue.
  void SetOnPosted(std::move_only_function<void()> notify);

  // Pending only: blocks until at least one job is pending or the timeout has
  // passed (real time); true when a job is pending. For owners that wait for
  // work, such as tests. A worker queue returns false at once.
  bool WaitForPending(std::chrono::nanoseconds timeout);

  // The thread whose jobs this queue runs: for a worker 0 until its start step
  // has begun, then the worker's id; for a pending queue its builder's id.
  ThreadId GetThreadId() const;

  // Worker only: the jobs it has run so far (its start step aside; each run of
  // a periodic or repeating job counts), for counting its wake-ups. 0 for a
  // pending queue.
  std::uint64_t GetRunCount() const;

  // True once Stop has been called (worker); long jobs may end early on it.
  bool IsStopRequested() const;

  Bus& GetBus() const { return bus_; }

 private:
  struct Worker;

  std::atomic<ThreadId> threadId_;
  Bus& bus_;
  std::variant<std::unique_ptr<Worker>, std::unique_ptr<detail::PendingList>> body_;
};

}  // namespace kestrel::event
