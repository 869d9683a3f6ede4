#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace lumaro::test {

// What callbacks on other threads deliver to a test: a derived struct holds the
// records, changes them through `record` and reads them through `read` or under
// `mutex`; `waitUntil` blocks until a condition on them holds.
struct GuardedInbox {
  // Blocks until `done()` holds; it is called under the lock.
  template <class P>
  void waitUntil(P done) {
    std::unique_lock lock(mutex);
    changed.wait(lock, done);
  }
  // Waits at most `timeout` for `done()`; whether it holds.
  template <class P>
  bool waitFor(P done, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex);
    return changed.wait_for(lock, timeout, done);
  }
  template <class F>
  void record(F&& change) {
    std::lock_guard lock(mutex);
    change();
    changed.notify_all();
  }
  template <class F>
  auto read(F&& look) {
    std::lock_guard lock(mutex);
    return look();
  }

  std::mutex mutex;
  std::condition_variable changed;
};

}  // namespace lumaro::test
