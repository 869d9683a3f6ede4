#include "Source/Core/timed_worker.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <vector>

#include "Include/Utils/exception.h"
#include "Source/Core/job_guard.h"

namespace kestrel::event::detail {
namespace {

using std::chrono::nanoseconds;

// Lowest bit of the scope word: the scope is open. Every accepted job adds 2.
constexpr std::uint64_t kScopeOpen = 1;
constexpr std::uint64_t kScopeJob = 2;

// How often at most an idle worker looks for new work before it sleeps. Handing
// a job to a sleeping thread costs a wake-up; a worker that has just run out of
// work often gets more at once (one event to many queues, bursts of blocks).
// A worker fed at a steady pace (a live session's blocks every 20 ms) would look
// in vain every time, so each sleep longer than kShortSleep halves the next
// look, and work found by looking, or soon after falling asleep, restores it.
constexpr int kIdleSpins = 64;
constexpr auto kShortSleep = std::chrono::microseconds(50);

// At most this many due jobs are taken out of the list at once.
constexpr std::size_t kMaxBatch = 64;

}  // namespace

struct TimedWorker::Core {
  struct Entry {
    Job job;
    bool scoped;  // counts in the scope; discarded once a stop is requested
  };

  Core(std::string threadName, std::shared_ptr<spdlog::logger> log)
      : clock(GetQueueClock()), name(std::move(threadName)), logger(std::move(log)) {
    clock.AddWaiter(mutex, cv);
  }
  ~Core() { clock.RemoveWaiter(cv); }

  bool Accept() {
    std::uint64_t word = scope.load(std::memory_order_acquire);
    do {
      if ((word & kScopeOpen) == 0) {
        return false;
      }
    } while (!scope.compare_exchange_weak(word, word + kScopeJob, std::memory_order_acq_rel));
    return true;
  }

  void Leave() {
    if (scope.fetch_sub(kScopeJob, std::memory_order_acq_rel) == kScopeJob) {
      scope.notify_all();  // closed and empty: a Stop may be waiting
    }
  }

  void Insert(nanoseconds due, Entry entry) {
    bool wake = false;
    {
      std::lock_guard lock(mutex);
      // A multimap inserts after the entries with an equal key: equal due times
      // keep their posting order.
      const auto it = entries.emplace(due, std::move(entry));
      wake = it == entries.begin() && sleeping;
      inserted.fetch_add(1, std::memory_order_release);
    }
    if (wake) {
      cv.notify_one();
    }
  }

  // Called with the lock held and no entry: looks for new work for a moment
  // before sleeping until woken.
  void WaitForWork(std::unique_lock<std::mutex>& lock) {
    const std::uint64_t seen = inserted.load(std::memory_order_acquire);
    lock.unlock();
    for (int i = 0; i < idleSpins && inserted.load(std::memory_order_acquire) == seen; ++i) {
      std::this_thread::yield();
    }
    lock.lock();
    if (!entries.empty() || quit.load(std::memory_order_relaxed)) {
      idleSpins = kIdleSpins;
      return;
    }
    sleeping = true;
    const auto asleep = std::chrono::steady_clock::now();
    clock.WaitUntil(cv, lock, nanoseconds::max());
    sleeping = false;
    // Work that came this soon would have been found by looking a little longer.
    idleSpins = std::chrono::steady_clock::now() - asleep < kShortSleep ? kIdleSpins : std::max(1, idleSpins / 2);
  }

  bool Post(Job job, nanoseconds delay) {
    if (!Accept()) {
      return false;
    }
    Insert(clock.MonotonicNow() + delay, Entry{std::move(job), true});
    return true;
  }

  void Loop() {
    std::vector<Entry> batch;
    batch.reserve(kMaxBatch);
    std::unique_lock lock(mutex);
    while (!quit.load(std::memory_order_relaxed)) {
      if (entries.empty()) {
        WaitForWork(lock);
        continue;
      }
      // Once a stop is requested every entry is due: the scoped ones are
      // discarded at once instead of at their time.
      const bool stopping = stopRequested.load(std::memory_order_acquire);
      const nanoseconds now = clock.MonotonicNow();
      if (!stopping && entries.begin()->first > now) {
        sleeping = true;
        clock.WaitUntil(cv, lock, entries.begin()->first);
        sleeping = false;
        continue;
      }
      // Everything due is taken at once, so posters and the worker meet on the
      // lock once per batch rather than once per job.
      auto end = entries.begin();
      for (; end != entries.end() && batch.size() < kMaxBatch && (stopping || end->first <= now); ++end) {
        batch.push_back(std::move(end->second));
      }
      entries.erase(entries.begin(), end);
      lock.unlock();
      for (Entry& entry : batch) {
        Run(entry);
      }
      batch.clear();
      lock.lock();
    }
    auto rest = std::move(entries);
    entries.clear();
    lock.unlock();
    rest.clear();
  }

  void Run(Entry& entry) {
    if (quit.load(std::memory_order_relaxed)) {
      // Being destroyed: what is left is dropped without running.
    } else if (!entry.scoped) {
      RunGuarded(*logger, entry.job);
      return;
    } else if (!stopRequested.load(std::memory_order_acquire)) {
      RunGuarded(*logger, entry.job);
      runs.fetch_add(1, std::memory_order_relaxed);
    }
    entry.job = nullptr;  // what the job holds is released before it leaves the scope
    if (entry.scoped) {
      Leave();
    }
  }

  const QueueClock& clock;
  const std::string name;
  const std::shared_ptr<spdlog::logger> logger;
  std::mutex mutex;
  std::condition_variable cv;
  std::multimap<nanoseconds, Entry> entries;
  std::atomic<bool> quit{false};           // set under mutex
  bool sleeping = false;                   // the thread waits on cv (guarded by mutex)
  int idleSpins = kIdleSpins;              // looks before the next sleep (the worker's thread only)
  std::atomic<std::uint64_t> inserted{0};  // entries ever inserted
  std::atomic<std::uint64_t> runs{0};      // scoped entries run
  std::atomic<bool> stopRequested{false};
  std::atomic<bool> stopCalled{false};
  std::atomic<std::uint64_t> scope{kScopeOpen};
};

namespace {

struct Repeat {
  TimedWorker::Job job;
  TimedWorker::FinishedTest finished;
  nanoseconds interval;
  bool ran = false;
};

template <class CoreT>
void ScheduleRepeat(CoreT* core, std::shared_ptr<Repeat> repeat, nanoseconds delay) {
  core->Post(
      [core, repeat]() mutable {
        if (repeat->ran && repeat->finished) {
          bool done = true;  // a test that throws ends the repetition
          std::move_only_function<void()> check = [&done, &repeat] { done = repeat->finished(); };
          RunGuarded(*core->logger, check);
          if (done) {
            return;
          }
        }
        repeat->ran = true;
        RunGuarded(*core->logger, repeat->job);
        const nanoseconds interval = repeat->interval;
        ScheduleRepeat(core, std::move(repeat), interval);
      },
      delay);
}

}  // namespace

TimedWorker::TimedWorker(std::string name, std::shared_ptr<spdlog::logger> logger)
    : core_(std::make_shared<Core>(std::move(name), std::move(logger))) {
  thread_ = std::thread([core = core_] {
    // Thread names are limited to 15 characters.
    ::pthread_setname_np(::pthread_self(), core->name.substr(0, 15).c_str());
    core->Loop();
  });
}

TimedWorker::~TimedWorker() {
  {
    std::lock_guard lock(core_->mutex);
    core_->quit.store(true, std::memory_order_relaxed);
  }
  core_->cv.notify_all();
  if (thread_.joinable()) {
    if (IsWorkerThread()) {
      // Destroyed by one of its own jobs: the thread ends by itself after it.
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

bool TimedWorker::Post(Job job, nanoseconds delay) { return core_->Post(std::move(job), delay); }

void TimedWorker::PostRepeating(Job job, nanoseconds interval, FinishedTest finished, nanoseconds firstDelay) {
  auto repeat = std::make_shared<Repeat>(Repeat{std::move(job), std::move(finished), interval});
  ScheduleRepeat(core_.get(), std::move(repeat), firstDelay);
}

void TimedWorker::Stop(Job last) {
  if (IsWorkerThread()) {
    throw Exception("A queue cannot be stopped from its own thread");
  }
  if (core_->stopCalled.exchange(true)) {
    return;
  }
  core_->stopRequested.store(true, std::memory_order_release);
  core_->scope.fetch_and(~kScopeOpen, std::memory_order_acq_rel);
  { std::lock_guard lock(core_->mutex); }
  core_->cv.notify_all();

  for (std::uint64_t word = core_->scope.load(std::memory_order_acquire); word != 0;
       word = core_->scope.load(std::memory_order_acquire)) {
    core_->scope.wait(word, std::memory_order_acquire);
  }

  if (!last) {
    return;
  }
  // The promise is shared so that the worker may still be inside set_value
  // while this thread returns.
  auto done = std::make_shared<std::promise<void>>();
  auto finished = done->get_future();
  core_->Insert(core_->clock.MonotonicNow(), Core::Entry{[&last, done, logger = core_->logger] {
                                                           RunGuarded(*logger, last);
                                                           done->set_value();
                                                         },
                                                         false});
  finished.wait();
}

std::uint64_t TimedWorker::RunCount() const { return core_->runs.load(std::memory_order_relaxed); }

bool TimedWorker::StopRequested() const { return core_->stopRequested.load(std::memory_order_acquire); }

bool TimedWorker::IsWorkerThread() const { return std::this_thread::get_id() == thread_.get_id(); }

spdlog::logger& TimedWorker::Logger() const { return *core_->logger; }

}  // namespace kestrel::event::detail
