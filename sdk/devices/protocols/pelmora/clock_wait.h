#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace TsDevice::Pelmora {

// The wake-up of a protocol worker, timed on the installed queue clock (so a
// test's manual clock paces it). A `notify` while nobody waits is kept for the
// next wait, so no wake-up is lost.
class ClockWait {
 public:
  ClockWait() = default;
  ClockWait(const ClockWait&) = delete;
  ClockWait& operator=(const ClockWait&) = delete;

  // Returns when notified (now or since the last wait) or when `timeout` of the
  // queue clock has passed.
  void waitFor(std::chrono::milliseconds timeout);
  // Never blocks for longer than the lock.
  void notify();

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool pending_ = false;
};

}  // namespace TsDevice::Pelmora
