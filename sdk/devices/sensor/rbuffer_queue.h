#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <utility>
#include <vector>

namespace TsDevice::Utility {

// The bounded ring of pending queued emissions inside an event bus. When it is
// full, a new emission overwrites the oldest pending one; the consumer skips
// what was overwritten. All members are guarded by one reader-writer lock.
template <class T>
class RBufferQueue {
 public:
  explicit RBufferQueue(std::size_t capacity) : capacity_(capacity), items_(capacity) {}
  virtual ~RBufferQueue() = default;
  RBufferQueue(const RBufferQueue&) = delete;
  RBufferQueue& operator=(const RBufferQueue&) = delete;

  // Records one emission. A queue of capacity 0 keeps nothing.
  void push(T item) {
    std::unique_lock lock(lock_);
    if (capacity_ == 0) return;
    items_[writeIndex_] = std::move(item);
    writeIndex_ = (writeIndex_ + 1) % capacity_;
    ++written_;
    size_ = std::min(size_ + 1, capacity_);
  }

  // True when an emission is waiting for delivery.
  bool hasPending() const {
    std::shared_lock lock(lock_);
    return written_ != consumed_;
  }

  // Takes the oldest emission that is still held, skipping overwritten ones;
  // false when nothing is pending.
  bool take(T& out) {
    std::unique_lock lock(lock_);
    if (written_ == consumed_) return false;
    const std::size_t next = std::max(consumed_, written_ - size_);
    out = items_[next % capacity_];
    consumed_ = next + 1;
    return true;
  }

  std::size_t capacity() const { return capacity_; }

 private:
  const std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t written_ = 0;
  std::size_t writeIndex_ = 0;
  std::size_t consumed_ = 0;
  std::vector<T> items_;
  mutable std::shared_mutex lock_;
};

}  // namespace TsDevice::Utility
