#include "devices/protocols/detached_worker.h"

#include <thread>
#include <utility>

namespace TsDevice::Utility {

std::future<void> startDetachedWorker(std::function<void()> work) {
  std::packaged_task<void()> task(std::move(work));
  auto done = task.get_future();
  std::thread(std::move(task)).detach();
  return done;
}

}  // namespace TsDevice::Utility
