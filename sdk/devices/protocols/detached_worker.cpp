#include "devices/protocols/detached_worker.h"

#include <thread>
#include <utility>

namespace TsDevice::Utility {

std::future<void> startDetachedWorker(std::function<void()> work) {
  std::thread::id ignored;
  return startDetachedWorker(std::move(work), ignored);
}

std::future<void> startDetachedWorker(std::function<void()> work, std::thread::id& thread) {
  // The task's state lives on in the future, so the work (and what it captured)
  // moves into the running frame and is released when it returns.
  std::packaged_task<void()> task([work = std::move(work)]() mutable {
    const auto running = std::move(work);
    running();
  });
  auto done = task.get_future();
  std::thread worker(std::move(task));
  thread = worker.get_id();
  worker.detach();
  return done;
}

}  // namespace TsDevice::Utility
