/*
 * Gives one queue interface two bodies held in a variant: index 0 runs jobs on a TimedWorker,
 * index 1 collects them until RunPending is called. Operations meant for one kind throw on the
 * other, apart from a few queries and WaitForPending, which return a neutral value. Constructing a
 * worker queue only stores its steps; Start posts the job that registers it on the bus, runs the
 * start step and sets up the periodic one. Stop runs the stop step and then unregisters.
 */
#include "Include/Core/event_queue.h"

#include <condition_variable>
#include <deque>
#include <limits>
#include <mutex>

#include <spdlog/logger.h>

#include "Include/Core/event_bus.h"
#include "Include/Utils/exception.h"
#include "Source/Core/job_guard.h"
#include "Source/Core/seconds.h"
#include "Source/Core/timed_worker.h"
#include "Source/Utils/environment.h"

namespace kestrel::event {

namespace detail {

// The mutex guards both the jobs and onPosted; cv tells WaitForPending that a job has arrived.
struct PendingList {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::move_only_function<void()>> jobs;
  // Called with the mutex held, so it must not post to this queue or call its other locking
  // methods, which would deadlock.
  std::move_only_function<void()> onPosted;
};

}  // namespace detail

template <class Bus>
struct EventQueue<Bus>::Worker {
  // Declared first, it would by default be destroyed after the steps below, which is why the
  // queue's destructor resets it explicitly.
  std::unique_ptr<detail::TimedWorker> timed;
  Job start;
  Job periodic;
  std::chrono::nanoseconds period;
  Job stop;
  std::atomic<bool> started{false};
};

namespace {

std::shared_ptr<spdlog::logger> MakeQueueLogger(const std::string& name, const std::filesystem::path& directory) {
  std::optional<std::filesystem::path> folder;
  // An empty directory is passed on as no folder at all, not as an empty path.
  if (!directory.empty()) {
    folder = directory;
  }
  return std::make_shared<spdlog::logger>(utils::CreateLogger(name, folder, std::nullopt, "Logs"));
}

}  // namespace

template <class Bus>
EventQueue<Bus>::EventQueue(Bus& bus, std::string name, const std::filesystem::path& logDirectory, Job start,
                            Job periodic, std::chrono::nanoseconds period, Job stop)
    : threadId_(0), bus_(bus) {
  auto worker = std::make_unique<Worker>();
  worker->start = std::move(start);
  worker->periodic = std::move(periodic);
  worker->period = period;
  worker->stop = std::move(stop);
  // The logger has to be made before the next line moves the name away.
  auto logger = MakeQueueLogger(name, logDirectory);
  worker->timed = std::make_unique<detail::TimedWorker>(std::move(name), std::move(logger));
  body_ = std::move(worker);
}

template <class Bus>
EventQueue<Bus>::EventQueue(Bus& bus)
    : threadId_(CurrentThreadId()), bus_(bus), body_(std::make_unique<detail::PendingList>()) {}

template <class Bus>
EventQueue<Bus>::~EventQueue() {
  if (auto* worker = std::get_if<0>(&body_)) {
    // The thread ends before the steps it may be running are destroyed.
    (*worker)->timed.reset();
  }
}

template <class Bus>
bool EventQueue<Bus>::IsWorker() const {
  return body_.index() == 0;
}

template <class Bus>
void EventQueue<Bus>::Start() {
  if (!IsWorker()) {
    throw Exception("Start is for worker queues only");
  }
  Worker& worker = *std::get<0>(body_);
  // The exchange lets one caller through even when several threads call Start together, so the
  // steps are set up once.
  if (worker.started.exchange(true)) {
    worker.timed->Logger().warn("Start is ignored, the queue was started before");
    return;
  }
  // The job holds a weak reference so that it does not prolong the queue's life. The queue must be
  // owned by a shared_ptr, or the lock fails and nothing is started.
  worker.timed->Post([this, self = this->weak_from_this()] {
    const auto queue = self.lock();
    if (!queue) {
      return;  // being destroyed
    }
    Worker& w = *std::get<0>(body_);
    // The id can only be read on the worker's own thread; until this job runs, GetThreadId returns
    // 0.
    threadId_.store(CurrentThreadId(), std::memory_order_release);
    bus_.Register(threadId_.load(std::memory_order_relaxed), queue);
    if (w.start) {
      detail::RunGuarded(w.timed->Logger(), w.start);
    }
    if (w.periodic) {
      // The step is moved out, which is fine because this job is posted once. The period is also
      // the last argument, where PostTimed passes zero.
      w.timed->PostRepeating(std::move(w.periodic), w.period, nullptr, w.period);
    }
  });
}

template <class Bus>
void EventQueue<Bus>::Stop() {
  if (!IsWorker()) {
    throw Exception("Stop is for worker queues only");
  }
  Worker& worker = *std::get<0>(body_);
  worker.timed->Stop([this, &worker] {
    // The stop step runs while the thread is still registered, and the guard makes sure a throwing
    // step does not prevent the unregistering.
    if (worker.stop) {
      detail::RunGuarded(worker.timed->Logger(), worker.stop);
    }
    const ThreadId threadId = threadId_.load(std::memory_order_acquire);
    // Zero means the start job never ran, so there is nothing to unregister.
    if (threadId != 0) {
      bus_.Unregister(threadId);
    }
  });
}

template <class Bus>
void EventQueue<Bus>::Post(Job job) {
  if (auto* worker = std::get_if<0>(&body_)) {
    (*worker)->timed->Post(std::move(job));
    return;
  }
  auto& pending = *std::get<1>(body_);
  {
    std::lock_guard lock(pending.mutex);
    // The job is queued before the notification, so whoever is told finds it there.
    pending.jobs.push_back(std::move(job));
    if (pending.onPosted) {
      pending.onPosted();
    }
  }
  pending.cv.notify_one();
}

template <class Bus>
void EventQueue<Bus>::SetOnPosted(std::move_only_function<void()> notify) {
  if (IsWorker()) {
    throw Exception("SetOnPosted is for pending queues only");
  }
  auto& pending = *std::get<1>(body_);
  std::lock_guard lock(pending.mutex);
  // Post calls the old function under this same mutex, so once this returns it is neither running
  // nor called again.
  pending.onPosted = std::move(notify);
}

template <class Bus>
void EventQueue<Bus>::PostDelayed(Job job, double seconds) {
  if (auto* worker = std::get_if<0>(&body_)) {
    (*worker)->timed->Post(std::move(job), detail::SecondsToDelay(seconds));
    return;
  }
  // A pending queue has no timer, so the bus keeps the delay and finds the queue again by its
  // thread id.
  bus_.PostDelayedCallback(threadId_.load(std::memory_order_acquire), seconds, std::move(job));
}

template <class Bus>
void EventQueue<Bus>::PostTimed(Job job, std::chrono::nanoseconds interval) {
  if (!IsWorker()) {
    throw Exception("PostTimed is for worker queues only");
  }
  std::get<0>(body_)->timed->PostRepeating(std::move(job), interval, nullptr, std::chrono::nanoseconds::zero());
}

template <class Bus>
void EventQueue<Bus>::PostTimedUntil(Job job, std::chrono::nanoseconds interval, FinishedTest finished) {
  if (!IsWorker()) {
    throw Exception("PostTimedUntil is for worker queues only");
  }
  std::get<0>(body_)->timed->PostRepeating(std::move(job), interval, std::move(finished),
                                           std::chrono::nanoseconds::zero());
}

template <class Bus>
void EventQueue<Bus>::RunPending() {
  if (IsWorker()) {
    throw Exception("RunPending is for pending queues only");
  }
  auto& pending = *std::get<1>(body_);
  // A client pumps many times a second, mostly with nothing queued: an empty deque
  // allocates, so none is made then.
  {
    std::lock_guard lock(pending.mutex);
    if (pending.jobs.empty()) {
      return;
    }
  }
  std::deque<Job> batch;
  {
    std::lock_guard lock(pending.mutex);
    // Taking the whole batch lets jobs run without the mutex and post freely. If three are queued
    // and the first posts a fourth, this call runs three and the fourth waits for the next call.
    batch.swap(pending.jobs);
  }
  for (Job& job : batch) {
    // A job that throws is logged on the bus's logger and the rest of the batch still runs.
    detail::RunGuarded(bus_.GetLogger(), job);
  }
}

template <class Bus>
bool EventQueue<Bus>::WaitForPending(std::chrono::nanoseconds timeout) {
  if (IsWorker()) {
    return false;
  }
  auto& pending = *std::get<1>(body_);
  std::unique_lock lock(pending.mutex);
  // Jobs queued before the call end the wait at once, and none is taken out. False means the
  // timeout passed with nothing queued.
  return pending.cv.wait_for(lock, timeout, [&pending] { return !pending.jobs.empty(); });
}

template <class Bus>
ThreadId EventQueue<Bus>::GetThreadId() const {
  return threadId_.load(std::memory_order_acquire);
}

template <class Bus>
std::uint64_t EventQueue<Bus>::GetRunCount() const {
  const auto* worker = std::get_if<0>(&body_);
  return worker != nullptr ? (*worker)->timed->RunCount() : 0;
}

template <class Bus>
bool EventQueue<Bus>::IsStopRequested() const {
  const auto* worker = std::get_if<0>(&body_);
  return worker != nullptr && (*worker)->timed->StopRequested();
}

template class EventQueue<EventBus<Event>>;

}  // namespace kestrel::event
