#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Include/Core/event_bus.h"
#include "Include/Core/queue_clock.h"
#include "support/temp_dir.h"

namespace lumaro::test {

// Records values from any thread.
template <class T>
class Recorder {
 public:
  void Add(T value) {
    std::lock_guard lock(mutex_);
    values_.push_back(std::move(value));
  }
  std::vector<T> Values() const {
    std::lock_guard lock(mutex_);
    return values_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<T> values_;
};

// A bus built on the test's thread (its pending queue is the test thread's
// queue) on a manual queue clock: delays and periods pass only by Advance.
// Worker queues made here are stopped before the bus goes.
class QueueTestBase : public ::testing::Test {
 protected:
  ~QueueTestBase() override;

  // A worker queue logging to "<Logs>/<name>.log"; not started.
  std::shared_ptr<kestrel::event::Queue> MakeWorker(kestrel::event::Queue::Job start = {},
                                                    kestrel::event::Queue::Job periodic = {},
                                                    std::chrono::nanoseconds period = std::chrono::milliseconds(40),
                                                    kestrel::event::Queue::Job stop = {},
                                                    const std::string& name = "TestQueue");

  // A started worker queue whose thread id is known.
  std::shared_ptr<kestrel::event::Queue> StartWorker(const std::string& name = "TestQueue");

  kestrel::event::Queue& Own() { return *bus_.GetPendingQueue(); }

  // The text of a logger's file in the test's data folder.
  std::string ReadLog(const std::string& loggerName) const;

  kestrel::event::ManualQueueClock clock_;
  kestrel::event::ScopedQueueClock scopedClock_{clock_};
  TempDir dir_;
  kestrel::event::Bus bus_{dir_.path()};
  std::vector<std::shared_ptr<kestrel::event::Queue>> workers_;
};

}  // namespace lumaro::test
