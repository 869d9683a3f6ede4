/*
 * Drives a PeriodicWorker on a manual clock, so periods pass only when a test advances it. The
 * task passed to the worker records each start in Runs, and the test thread blocks in waitFor
 * until enough starts exist, then compares their times. Other tests cover a throwing task and
 * destruction, both while the worker waits and while its task runs.
 */
#include "devices/transport/periodic_worker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Include/Core/queue_clock.h"

namespace {

using namespace std::chrono_literals;
using kestrel::event::ManualQueueClock;
using kestrel::event::ScopedQueueClock;
using TsDevice::Utility::PeriodicWorker;

// Records the clock time at the start of every run and lets the test wait for runs.
class Runs {
 public:
  explicit Runs(const ManualQueueClock& clock) : clock_(clock) {}

  void record() {
    std::lock_guard lock(mutex_);
    starts_.push_back(clock_.MonotonicNow());
    cv_.notify_all();
  }
  // Blocks without a timeout until that many runs have started, then returns a copy made under the
  // lock, so later runs can't change it.
  std::vector<std::chrono::nanoseconds> waitFor(std::size_t count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return starts_.size() >= count; });
    return starts_;
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return starts_.size();
  }

 private:
  const ManualQueueClock& clock_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::chrono::nanoseconds> starts_;
};

class PeriodicWorkerTest : public testing::Test {
 protected:
  // Declared first because the other two members refer to it; reverse destruction makes it go
  // last.
  ManualQueueClock clock_;
  ScopedQueueClock installed_{clock_};
  Runs runs_{clock_};
};

TEST_F(PeriodicWorkerTest, QuickTaskRunsAgainOnePeriodAfterItsStart) {
  PeriodicWorker worker([this] { runs_.record(); }, 1.0);
  runs_.waitFor(1);
  clock_.Advance(999ms);
  clock_.Advance(1ms);
  const auto starts = runs_.waitFor(2);
  EXPECT_EQ(starts[0], 0ns);
  EXPECT_EQ(starts[1], 1000ms) << "the second run started only when the period had passed";
}

TEST_F(PeriodicWorkerTest, TaskLongerThanThePeriodRunsAgainAtOnce) {
  PeriodicWorker worker(
      [this] {
        runs_.record();
        // The start is recorded before the clock moves, so run one keeps 0 ms. The next start, due
        // at 1000 ms, has already passed when the task returns at 1500 ms.
        if (runs_.count() == 1) clock_.Advance(1500ms);  // the first run takes 1.5 periods
      },
      1.0);
  const auto starts = runs_.waitFor(2);
  EXPECT_EQ(starts[1], 1500ms);
}

TEST_F(PeriodicWorkerTest, ThrowingTaskRunsAgainNextPeriod) {
  PeriodicWorker worker(
      [this] {
        runs_.record();
        throw std::runtime_error("task failed");
      },
      0.5);
  runs_.waitFor(1);
  clock_.Advance(500ms);
  EXPECT_EQ(runs_.waitFor(2)[1], 500ms);
}

TEST_F(PeriodicWorkerTest, DestroyingAWaitingWorkerDoesNotWaitForThePeriod) {
  auto worker = std::make_unique<PeriodicWorker>([this] { runs_.record(); }, 3600.0);
  runs_.waitFor(1);
  worker.reset();  // the manual clock never reaches the next run
  EXPECT_EQ(runs_.count(), 1u);
}

TEST_F(PeriodicWorkerTest, DestroyingWhileTheTaskRunsWaitsForItsReturn) {
  std::promise<void> entered;
  std::promise<void> release;
  auto released = release.get_future().share();
  std::atomic<bool> returned{false};
  auto worker = std::make_unique<PeriodicWorker>(
      [&] {
        // Later runs do nothing, since setting the promise a second time would throw.
        if (runs_.count() == 0) {
          runs_.record();
          entered.set_value();
          released.wait();
          returned = true;
        }
      },
      0.0001);
  entered.get_future().wait();
  bool returnedBeforeDestructorEnded = false;
  // The reset needs its own thread: it blocks until the task returns, and the task waits for the
  // release below.
  std::thread destroyer([&] {
    worker.reset();
    returnedBeforeDestructorEnded = returned.load();
  });
  release.set_value();
  destroyer.join();
  EXPECT_TRUE(returnedBeforeDestructorEnded);
}

}  // namespace
