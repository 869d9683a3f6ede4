/*
 * Waits for queued work by posting a marker and watching for it to run. On a worker queue the
 * marker fulfils a promise on which the calling thread blocks. On a queue run by the calling
 * thread itself, blocking would keep the marker from running, so that thread runs the pending jobs
 * in a loop instead.
 */
#include "support/event_queue_sync.h"

#include <future>
#include <memory>

namespace lumaro::test {
namespace {

::testing::AssertionResult WaitFor(std::future<void>& marker, const char* what) {
  if (marker.wait_for(kQueueWaitLimit) != std::future_status::ready) {
    return ::testing::AssertionFailure() << what << ": the marker did not run in time";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace

::testing::AssertionResult Flush(kestrel::event::Queue& queue) {
  // Shared with the posted job: after a timeout this function returns while the job may still be
  // queued, and a promise on the stack would be gone when it runs.
  auto marker = std::make_shared<std::promise<void>>();
  auto ran = marker->get_future();
  queue.Post([marker] { marker->set_value(); });
  return WaitFor(ran, "Flush");
}

::testing::AssertionResult FlushThroughBus(kestrel::event::Bus& bus, kestrel::event::ThreadId threadId) {
  auto marker = std::make_shared<std::promise<void>>();
  auto ran = marker->get_future();
  bus.PostCallback(threadId, [marker] { marker->set_value(); });
  return WaitFor(ran, "FlushThroughBus");
}

::testing::AssertionResult RunPendingUntil(kestrel::event::Queue& pending, const std::function<bool()>& done) {
  // One deadline for the whole loop, so jobs that keep arriving without fulfilling the condition
  // do not extend the wait.
  const auto limit = std::chrono::steady_clock::now() + kQueueWaitLimit;
  pending.RunPending();
  while (!done()) {
    const auto left = limit - std::chrono::steady_clock::now();
    if (left <= std::chrono::nanoseconds::zero() || !pending.WaitForPending(left)) {
      return ::testing::AssertionFailure() << "RunPendingUntil: nothing more arrived in time";
    }
    pending.RunPending();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult DrainThroughBus(kestrel::event::Bus& bus, kestrel::event::Queue& pending) {
  // A plain bool will do, as the job and the check run on the same thread.
  auto ran = std::make_shared<bool>(false);
  bus.PostCallback(pending.GetThreadId(), [ran] { *ran = true; });
  return RunPendingUntil(pending, [ran] { return *ran; });
}

}  // namespace lumaro::test
