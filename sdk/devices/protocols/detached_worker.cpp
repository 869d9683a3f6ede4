#include "devices/protocols/detached_worker.h"

#include <atomic>
#include <thread>
#include <utility>

namespace TsDevice::Utility {
namespace {

std::atomic<std::size_t> running{0};

}  // namespace

std::size_t runningDetachedWorkers() { return running.load(); }

std::future<void> startDetachedWorker(std::function<void()> work) {
  std::thread::id ignored;
  return startDetachedWorker(std::move(work), ignored);
}

std::future<void> startDetachedWorker(std::function<void()> work, std::thread::id& thread) {
  // The task's state lives on in the future, so the work (and what it captured)
  // moves into the running frame and is released when it returns.
  std::packaged_task<void()> task([work = std::move(work)]() mutable {
    // Counted out only once the work and all it captured are gone.
    struct CountOut {
      ~CountOut() { --running; }
    } const countOut;
    const auto job = std::move(work);
    job();
  });
  auto done = task.get_future();
  ++running;
  std::thread worker;
  try {
    worker = std::thread(std::move(task));
  } catch (...) {
    --running;
    throw;
  }
  thread = worker.get_id();
  worker.detach();
  return done;
}

}  // namespace TsDevice::Utility
