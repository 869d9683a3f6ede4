#pragma once

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <shared_mutex>
#include <vector>

namespace TsDevice::Utility {

// A fixed-capacity ring of records read by absolute position. Every record ever
// written has a position (0, 1, 2, ... in the `totalCount` sequence); readers
// keep their own position and advance it by what `read` returns.
template <class T>
class IRBuffer {
 public:
  virtual std::size_t capacity() const = 0;
  // Records held, at most the capacity.
  virtual std::size_t size() const = 0;
  // Records ever written since construction or the last `clear`.
  virtual std::size_t totalCount() const = 0;
  virtual void clear() = 0;
  // Writes a block; only its last `capacity` records can survive. Never blocks on
  // a full buffer: the oldest records are overwritten.
  virtual void write(const T* records, const std::size_t& count) = 0;
  virtual void write(const T& record) = 0;
  // Copies the records from `position` on that are still held, at most `count`;
  // returns how many. 0 when `position` is not yet written or already overwritten.
  virtual std::size_t read(T* out, const std::size_t& position, const std::size_t& count) const = 0;
  virtual ~IRBuffer() = default;
};

// Writers take the lock exclusively, readers share it. A buffer of capacity 0
// holds nothing; its count still advances.
template <class T>
class RBuffer final : public IRBuffer<T> {
 public:
  explicit RBuffer(std::size_t capacity) : capacity_(capacity), items_(capacity) {}
  RBuffer(const RBuffer&) = delete;
  RBuffer& operator=(const RBuffer&) = delete;

  std::size_t capacity() const override { return capacity_; }

  std::size_t size() const override {
    std::shared_lock lock(lock_);
    return size_;
  }

  std::size_t totalCount() const override {
    std::shared_lock lock(lock_);
    return total_;
  }

  void clear() override {
    std::unique_lock lock(lock_);
    size_ = 0;
    total_ = 0;
    writeIndex_ = 0;
  }

  void write(const T* records, const std::size_t& count) override {
    std::unique_lock lock(lock_);
    if (capacity_ == 0) {
      total_ += count;
      return;
    }
    const std::size_t kept = std::min(count, capacity_);
    writeIndex_ = (writeIndex_ + (count - kept)) % capacity_;
    for (std::size_t i = count - kept; i < count; ++i) {
      items_[writeIndex_] = records[i];
      writeIndex_ = writeIndex_ + 1 == capacity_ ? 0 : writeIndex_ + 1;
    }
    total_ += count;
    size_ = std::min(size_ + count, capacity_);
  }

  void write(const T& record) override { write(&record, 1); }

  std::size_t read(T* out, const std::size_t& position, const std::size_t& count) const override {
    std::shared_lock lock(lock_);
    if (position >= total_ || position < total_ - size_) return 0;
    const std::size_t n = std::min({total_ - position, count, size_});
    std::size_t slot = position % capacity_;
    for (std::size_t i = 0; i < n; ++i) {
      out[i] = items_[slot];
      slot = slot + 1 == capacity_ ? 0 : slot + 1;
    }
    return n;
  }

 private:
  const std::size_t capacity_;
  std::size_t size_ = 0;
  std::size_t total_ = 0;
  std::size_t writeIndex_ = 0;
  std::vector<T> items_;
  mutable std::shared_mutex lock_;
};

}  // namespace TsDevice::Utility
