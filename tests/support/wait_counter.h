#pragma once

#include <condition_variable>
#include <mutex>

namespace lumaro::test {

// A count that other threads raise and a test waits for, without sleeping.
class WaitCounter {
 public:
  void add(int n = 1) {
    std::lock_guard lock(mutex_);
    count_ += n;
    cv_.notify_all();
  }
  // Blocks until the count has reached `count`.
  void waitFor(int count) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return count_ >= count; });
  }
  int value() {
    std::lock_guard lock(mutex_);
    return count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  int count_ = 0;
};

}  // namespace lumaro::test
