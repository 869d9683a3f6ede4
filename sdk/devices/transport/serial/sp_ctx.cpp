/*
 * Runs one io_context on a detached worker thread from startThread until stop, with started_
 * deciding which call does the work. The work guard keeps run from returning while nothing is
 * pending.
 */
#include "devices/transport/serial/sp_ctx.h"

#include <spdlog/spdlog.h>

#include <chrono>
#include <system_error>
#include <thread>

namespace TsDevice::SerialPortUSB {

SPCtx::SPCtx() : keepRunning_(asio::make_work_guard(ioContext_)) {}

SPCtx::~SPCtx() { stop(); }

std::future<void>& SPCtx::startThread() {
  if (started_.exchange(true)) return threadDone_;
  ioContext_.restart();
  // Needs a shared_ptr that already owns this object; otherwise the weak pointer is empty and the
  // worker returns at once.
  std::packaged_task<void()> task([weak = weak_from_this()] { workerLoop(weak); });
  threadDone_ = task.get_future();
  std::thread(std::move(task)).detach();
  return threadDone_;
}

void SPCtx::workerLoop(const std::weak_ptr<SPCtx>& weak) {
  try {
    for (;;) {
      asio::io_context* context = nullptr;
      {
        // The strong reference ends with this block, so a worker inside run does not keep its
        // owner alive.
        const auto self = weak.lock();
        if (!self || !self->started_.load()) return;
        context = &self->ioContext_;
      }
      // The owner waits for this worker before the io_context goes away.
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::error_code ec;
      context->run(ec);
      if (ec) throw std::system_error(ec);
    }
  } catch (const std::exception& e) {
    spdlog::error("Context thread error: {}", e.what());
  } catch (...) {
    spdlog::error("Context thread error");
  }
}

void SPCtx::stop() {
  if (!started_.exchange(false)) return;
  try {
    ioContext_.stop();
    if (threadDone_.valid()) threadDone_.wait_for(std::chrono::milliseconds(5000));
  } catch (...) {
  }
}

}  // namespace TsDevice::SerialPortUSB
