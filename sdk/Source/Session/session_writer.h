#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "Include/Core/event_bus.h"

namespace kestrel::session {

// The thread ("SessionWriter") on which one session's recording and activity
// snapshots reach the disk, so that neither the session's thread nor the
// device's ever waits for it.
//
// The recording's blocks come from the bus straight into an inbox that wakes
// no thread; every kWakePeriod (on the queue clock) the writer takes what
// collected there, in order, and writes it. Between two writes it takes what
// came meanwhile: what waits in memory stays within kBacklogLimitUs of EEG.
// A block beyond that bound is not recorded, and the first such block calls
// `fellBehind` (on the writer's thread).
//
// Threads: the constructor, Subscribe, Post and Finish run on the session's
// thread; every write (and `afterWrite`, called after each) runs on the
// writer's thread until Finish, then on the thread that calls Finish. A write
// is the only code that touches what it writes to (the recorder), so the
// recorder is used by one thread at a time. Neither copied nor moved.
class SessionWriter {
 public:
  using Write = std::move_only_function<void()>;
  // How often the writer wakes to take what collected.
  static constexpr std::chrono::milliseconds kWakePeriod{200};
  // The most EEG (by its own time points, microseconds) that waits in memory.
  static constexpr std::int64_t kBacklogLimitUs = 5'000'000;

  struct Handlers {
    // Each recording block, on the writer's thread.
    std::function<void(const event::EEGTimeData&)> eeg;
    std::function<void(const event::MEMSTimeData&)> motion;
    std::function<void(const event::EEGTimeData&)> ppg;
    // After every write.
    std::function<void()> afterWrite;
    // Once, when a block is left out because the disk cannot keep up.
    std::function<void()> fellBehind;
  };

  // Starts the writer's thread and its inbox. Throws std::system_error when
  // the thread cannot be made.
  SessionWriter(event::Bus& bus, const std::filesystem::path& logDirectory, Handlers handlers);
  // Finishes when Finish has not run.
  ~SessionWriter();
  SessionWriter(const SessionWriter&) = delete;
  SessionWriter& operator=(const SessionWriter&) = delete;

  // The device's EEG, motion and PPG blocks go to the handlers from now on.
  void Subscribe(const std::string& deviceId);
  // A write that is never left out (the file's creation, an activity
  // snapshot), in order with the blocks; the writer wakes for it at once.
  // Dropped after Finish.
  void Post(Write write);
  // No block is taken from now on; the running write ends, then everything
  // taken before is written on the calling thread, in order. Later calls do
  // nothing.
  void Finish();

  // The writer's queue (for tests that wait for it).
  const std::shared_ptr<event::Queue>& Queue() const { return queue_; }

 private:
  struct Item {
    Write write;
    // The EEG block's first and last time points; 0 for other writes.
    std::int64_t firstUs = 0;
    std::int64_t lastUs = 0;
    bool eeg = false;
    // A recording block, left out when the backlog is full.
    bool droppable = false;
  };

  // Moves a block or write into the backlog, unless the backlog is full.
  void Take(Item item);
  // Takes what collected, then writes the backlog one write at a time, taking
  // what comes between writes; returns early once the queue is being stopped.
  void Drain(bool untilEmpty);
  void Unsubscribe();

  event::Bus& bus_;
  Handlers handlers_;
  std::shared_ptr<event::Queue> queue_;
  // A pending queue, registered with the bus for the writer's thread; drained
  // by the writer (and by Finish).
  std::shared_ptr<event::Queue> inbox_;
  event::ThreadId inboxThread_ = 0;
  bool subscribed_ = false;
  bool finished_ = false;
  // Touched by the thread that drains.
  std::deque<Item> backlog_;
  // The first time point of the oldest EEG block waiting; 0 when none waits.
  std::int64_t oldestWaitingUs_ = 0;
  std::size_t eegWaiting_ = 0;
  // Whether the last EEG block was left out: the motion and PPG blocks of the
  // same time go with it.
  bool full_ = false;
  bool reportedBehind_ = false;
};

}  // namespace kestrel::session
