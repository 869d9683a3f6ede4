/*
 * Checks the event queue in its two forms: a worker that runs jobs on a thread of its own, and a
 * pending queue whose owner runs them by calling RunPending. Jobs may be immediate, delayed or
 * repeating, and a worker can also have a start, a periodic and a stop step. Time comes from a
 * manual clock, so nothing timed falls due until a test advances it. The usual pattern is to
 * advance the clock, flush the queue, and then read what the jobs recorded.
 */
#include "Include/Core/event_queue.h"

#include <atomic>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "Include/Utils/exception.h"
#include "support/event_queue_sync.h"
#include "support/queue_test_base.h"

namespace {

using namespace std::chrono_literals;
using kestrel::event::Bus;
using kestrel::event::CurrentThreadId;
using kestrel::event::ManualQueueClock;
using kestrel::event::Queue;
using kestrel::event::ScopedQueueClock;
using kestrel::event::ThreadId;
using lumaro::test::Flush;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class EventQueueTest : public lumaro::test::QueueTestBase {
 protected:
  lumaro::test::Recorder<std::string> journal_;
};

TEST_F(EventQueueTest, ImmediateAndZeroDelayJobsRunInPostingOrder) {
  auto queue = MakeWorker();
  queue->Post([this] { journal_.Add("a"); });
  queue->PostDelayed([this] { journal_.Add("b"); }, 0.0);
  queue->Post([this] { journal_.Add("c"); });
  // A negative delay counts as none. It must not sort the job ahead of those already waiting, so
  // "d" still runs last.
  queue->PostDelayed([this] { journal_.Add("d"); }, -1.0);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("a", "b", "c", "d"));
}

TEST_F(EventQueueTest, TimedJobsRunByDueTimeAndEqualDueTimesInPostingOrder) {
  auto queue = MakeWorker();
  queue->PostDelayed([this] { journal_.Add("3s"); }, 3.0);
  queue->PostDelayed([this] { journal_.Add("1s first"); }, 1.0);
  queue->PostDelayed([this] { journal_.Add("1s second"); }, 1.0);
  queue->Post([this] { journal_.Add("now"); });
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("now"));

  clock_.Advance(1s);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("now", "1s first", "1s second"));

  // The clock now stands one nanosecond short of 3 s. The job must still wait, and must run once
  // the last nanosecond brings it exactly to its due time.
  clock_.Advance(2s - 1ns);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(journal_.Values().size(), 3u);
  clock_.Advance(1ns);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("now", "1s first", "1s second", "3s"));
}

TEST_F(EventQueueTest, PeriodicStepIsDueOnePeriodAfterThePreviousRunEnded) {
  std::atomic<int> runs{0};
  // Each run takes 30 ms of queue time.
  auto queue = MakeWorker([this] { journal_.Add("start"); },
                          [&] {
                            ++runs;
                            // The job moves the clock itself, which makes the run appear to last
                            // 30 ms and separates its start from its end. Counted from the start,
                            // the second run would be due at 80 ms; counted from the end at 70 ms,
                            // it is due at 110 ms.
                            clock_.Advance(30ms);
                          },
                          40ms);
  queue->Start();
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("start"));

  clock_.Advance(39ms);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 0);
  clock_.Advance(1ms);  // 40 ms after the start step: first run, ends at 70 ms
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 1);

  clock_.Advance(39ms);  // 109 ms: not yet 40 ms after the end of the run
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 1);
  clock_.Advance(1ms);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 2);
}

TEST_F(EventQueueTest, ThreadIdReadsZeroUntilTheStartStepRuns) {
  std::promise<ThreadId> inStart;
  std::shared_ptr<Queue> queue;
  // The step refers to the variable that this call is about to fill. That works because the step
  // runs only after Start, when the assignment is done.
  queue = MakeWorker([&] { inStart.set_value(queue->GetThreadId()); });
  std::promise<ThreadId> beforeStart;
  queue->Post([&] { beforeStart.set_value(queue->GetThreadId()); });
  EXPECT_EQ(queue->GetThreadId(), 0u);

  // The answer arrives although Start has not been called: a worker runs posted jobs before that,
  // but its thread id still reads zero. Waiting here also keeps the job from running after the
  // start step.
  EXPECT_EQ(beforeStart.get_future().get(), 0u);
  queue->Start();
  const ThreadId worker = inStart.get_future().get();
  EXPECT_NE(worker, 0u);
  EXPECT_NE(worker, CurrentThreadId());
  EXPECT_EQ(queue->GetThreadId(), worker);
}

TEST_F(EventQueueTest, StopDiscardsPendingJobsAndWaitsForTheRunningOne) {
  std::shared_ptr<Queue> queue;
  std::promise<ThreadId> stopThread;
  queue = MakeWorker({}, {}, 40ms, [&] {
    journal_.Add("stop step");
    stopThread.set_value(CurrentThreadId());
  });
  queue->Start();
  std::promise<void> running;
  queue->Post([&] {
    running.set_value();
    // Runs until the stop has been requested, so Stop must wait for it.
    while (!queue->IsStopRequested()) {
      std::this_thread::yield();
    }
    journal_.Add("running job ended");
  });
  queue->Post([this] { journal_.Add("pending job"); });
  queue->PostDelayed([this] { journal_.Add("job due in 10 s"); }, 10.0);
  queue->PostTimed([this] { journal_.Add("repeating job"); }, 1s);
  // Without this wait, Stop could come before the first job had begun and discard it along with
  // the others.
  running.get_future().wait();

  queue->Stop();  // the 10 s job is never brought to its time: Stop returns without it
  EXPECT_THAT(journal_.Values(), ElementsAre("running job ended", "stop step"));
  EXPECT_EQ(stopThread.get_future().get(), queue->GetThreadId());

  clock_.Advance(20s);
  queue->Stop();  // a second Stop does nothing
  EXPECT_THAT(journal_.Values(), ElementsAre("running job ended", "stop step"));
}

TEST_F(EventQueueTest, JobsPostedAfterStopAreDiscardedAtOnce) {
  auto queue = MakeWorker();
  queue->Start();
  queue->Stop();

  // Every job below captures a copy of the pointer, so its use count tells whether a discarded job
  // is still held somewhere.
  auto token = std::make_shared<int>(0);
  queue->Post([token] { *token = 1; });
  queue->PostDelayed([token] { *token = 2; }, 0.0);
  queue->PostTimed([token] { *token = 3; }, 1ms);
  queue->PostTimedUntil([token] { *token = 4; }, 1ms, [] { return false; });
  // Nothing holds the jobs any more: they were destroyed without running.
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
}

TEST_F(EventQueueTest, PostTimedUntilRunsUntilItsTestHolds) {
  struct Case {
    int trueAtCheck;
    int expectedRuns;
  };
  // With 3, the job runs at once, the checks at 100 ms and 200 ms fail and each leads to another
  // run, and the third check holds and ends the series: three runs, three checks. With 1, the
  // first check already ends it after one run.
  for (const Case c : {Case{1, 1}, Case{3, 3}}) {
    SCOPED_TRACE(c.trueAtCheck);
    auto queue = MakeWorker();
    std::atomic<int> runs{0};
    std::atomic<int> checks{0};
    // The test holds at one count only, so a check made after the series should have ended would
    // give false and raise both counters.
    queue->PostTimedUntil([&] { ++runs; }, 100ms, [&] { return ++checks == c.trueAtCheck; });
    ASSERT_TRUE(Flush(*queue));
    EXPECT_EQ(runs, 1);  // at once, before any check
    for (int i = 0; i < 5; ++i) {
      clock_.Advance(100ms);
      ASSERT_TRUE(Flush(*queue));
    }
    EXPECT_EQ(runs, c.expectedRuns);
    EXPECT_EQ(checks, c.trueAtCheck);
    // The job and its test refer to the counters, which are declared after the queue and so are
    // destroyed before it; stopping here ends their use first.
    queue->Stop();
  }
}

TEST_F(EventQueueTest, PostTimedRepeatsOneIntervalAfterEachRunUntilStop) {
  auto queue = MakeWorker();
  std::atomic<int> runs{0};
  queue->PostTimed([&] { ++runs; }, 1s);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 1);
  clock_.Advance(999ms);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 1);
  clock_.Advance(1ms);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 2);

  queue->Stop();
  clock_.Advance(5s);
  EXPECT_EQ(runs, 2);
}

TEST_F(EventQueueTest, EscapingExceptionIsLoggedAndTheQueueKeepsRunning) {
  auto queue = MakeWorker();
  queue->Post([] { throw kestrel::Exception("library failure"); });
  queue->Post([] { throw std::runtime_error("standard failure"); });
  // An int is not derived from any exception class, so it has no message, and the log carries a
  // fixed text instead.
  queue->Post([] { throw 7; });
  queue->Post([this] { journal_.Add("after the failures"); });
  ASSERT_TRUE(Flush(*queue));
  EXPECT_THAT(journal_.Values(), ElementsAre("after the failures"));

  const std::string log = ReadLog("TestQueue");
  EXPECT_THAT(log, HasSubstr("Error: library failure"));
  EXPECT_THAT(log, HasSubstr("Error: standard failure"));
  EXPECT_THAT(log, HasSubstr("Error: unknown exception"));
}

TEST_F(EventQueueTest, FailingStartStepStillStartsThePeriodicStep) {
  std::atomic<int> runs{0};
  auto queue = MakeWorker([] { throw std::runtime_error("start failed"); }, [&] { ++runs; }, 10ms);
  queue->Start();
  ASSERT_TRUE(Flush(*queue));
  // The period runs from the start step even though that step threw, so the first run is due after
  // 10 ms.
  clock_.Advance(10ms);
  ASSERT_TRUE(Flush(*queue));
  EXPECT_EQ(runs, 1);
}

TEST_F(EventQueueTest, StopFromTheQueuesOwnThreadIsRefused) {
  auto queue = MakeWorker();
  std::promise<bool> refused;
  queue->Post([&] {
    // The exception is caught inside the job, because the queue would otherwise log it and go on,
    // leaving the promise unset and the test waiting forever.
    try {
      queue->Stop();
      refused.set_value(false);
    } catch (const kestrel::Exception&) {
      refused.set_value(true);
    }
  });
  EXPECT_TRUE(refused.get_future().get());
}

TEST_F(EventQueueTest, OperationsOfTheOtherFormAreRefused) {
  auto worker = MakeWorker();
  auto pending = std::make_shared<Queue>(bus_);
  EXPECT_THROW(worker->RunPending(), kestrel::Exception);
  EXPECT_THROW(pending->Start(), kestrel::Exception);
  EXPECT_THROW(pending->Stop(), kestrel::Exception);
  EXPECT_THROW(pending->PostTimed([] {}, 1ms), kestrel::Exception);
  EXPECT_THROW(pending->PostTimedUntil([] {}, 1ms, [] { return true; }), kestrel::Exception);
  // Waiting is the exception among these operations: on a worker it answers false and does not
  // throw.
  EXPECT_FALSE(worker->WaitForPending(0ms));
}

TEST_F(EventQueueTest, JobPostedDuringRunPendingWaitsForTheNextRun) {
  Queue& pending = Own();
  EXPECT_EQ(pending.GetThreadId(), CurrentThreadId());
  pending.Post([&] {
    journal_.Add("first");
    pending.Post([this] { journal_.Add("posted while running"); });
  });
  // RunPending handles the jobs present when it begins. A job that keeps posting itself therefore
  // cannot hold the owner in this call.
  pending.RunPending();
  EXPECT_THAT(journal_.Values(), ElementsAre("first"));
  pending.RunPending();
  EXPECT_THAT(journal_.Values(), ElementsAre("first", "posted while running"));
}

TEST_F(EventQueueTest, FailingJobInRunPendingDoesNotDiscardTheJobsAfterIt) {
  Queue& pending = Own();
  pending.Post([this] { journal_.Add("before"); });
  pending.Post([] { throw kestrel::Exception("pending failure"); });
  pending.Post([this] { journal_.Add("after"); });
  pending.RunPending();
  EXPECT_THAT(journal_.Values(), ElementsAre("before", "after"));
  EXPECT_THAT(ReadLog("EventBus"), HasSubstr("Error: pending failure"));
}

TEST_F(EventQueueTest, DelayedJobOfAPendingQueueArrivesThroughTheBusAfterItsDelay) {
  Queue& pending = Own();
  pending.PostDelayed([this] { journal_.Add("delayed"); }, 2.0);
  clock_.Advance(1s);
  // Half of the two seconds has passed. The drain gives a job released too early the chance to
  // show itself before the journal is checked.
  ASSERT_TRUE(lumaro::test::DrainThroughBus(bus_, pending));
  EXPECT_TRUE(journal_.Values().empty());

  clock_.Advance(1s);
  ASSERT_TRUE(lumaro::test::RunPendingUntil(pending, [this] { return !journal_.Values().empty(); }));
  EXPECT_THAT(journal_.Values(), ElementsAre("delayed"));
}

TEST_F(EventQueueTest, PendingJobsLeftAtDestructionAreDestroyedWithoutRunning) {
  auto token = std::make_shared<int>(0);
  {
    auto pending = std::make_shared<Queue>(bus_);
    pending->Post([token] { *token = 1; });
    // One reference is the test's own and the other is the copy inside the waiting job; destroying
    // the queue must release the second.
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
  EXPECT_EQ(*token, 0);
}

}  // namespace
