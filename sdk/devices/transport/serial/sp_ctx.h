#pragma once

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>

#include <atomic>
#include <future>
#include <memory>
#include <type_traits>

namespace TsDevice::SerialPortUSB {

// The serial I/O context: one asio io_context on which serial ports are made
// and every transfer, option change, cancel and close of those ports runs, and
// a worker thread that keeps running it once started.
//
// Because one thread runs the context, nothing on a port ever runs on two
// threads at once: no descriptor is closed while another thread reads it.
class SPCtx : public std::enable_shared_from_this<SPCtx> {
 public:
  SPCtx();
  // Calls `stop`.
  ~SPCtx();
  SPCtx(const SPCtx&) = delete;
  SPCtx& operator=(const SPCtx&) = delete;

  // Starts the worker at the first call; later calls return at once. The
  // worker holds only a weak reference to the context.
  std::future<void>& startThread();
  // Stops the io_context and waits at most 5 s for the worker; never throws.
  void stop();

  asio::io_context& ioContext() { return ioContext_; }

  // Runs `fn` on the context's thread and returns its result (exceptions
  // included); runs it at once when called from that thread. The worker must
  // have been started.
  template <class F>
  auto call(F&& fn) -> std::invoke_result_t<F> {
    using R = std::invoke_result_t<F>;
    if (ioContext_.get_executor().running_in_this_thread()) return fn();
    auto task = std::make_shared<std::packaged_task<R()>>(std::forward<F>(fn));
    auto result = task->get_future();
    asio::post(ioContext_, [task] { (*task)(); });
    return result.get();
  }

 private:
  static void workerLoop(const std::weak_ptr<SPCtx>& weak);

  asio::io_context ioContext_;
  asio::executor_work_guard<asio::io_context::executor_type> keepRunning_;
  std::atomic<bool> started_{false};
  std::future<void> threadDone_;
};

}  // namespace TsDevice::SerialPortUSB
