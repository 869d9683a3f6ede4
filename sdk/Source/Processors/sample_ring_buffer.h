#pragma once

#include <cstdint>
#include <vector>

namespace kestrel::core {

// The last seconds of multi-channel samples with their time points
// (microseconds), oldest first. Sized once by Configure; a full buffer
// overwrites its oldest records in place. Not thread-safe.
class SampleRingBuffer {
 public:
  // Sets channels and rate and sizes the buffer to ceil(seconds * rate)
  // records; only while it is empty of storage (after construction or Clear).
  void Configure(std::uint32_t channels, double sampleRate, double seconds);
  // Empties the buffer and releases its storage, so that Configure may change the channel count.
  void Clear();
  bool IsConfigured() const { return capacity_ > 0; }

  // Appends a sample-major block with one time point per sample, dropping the
  // oldest records when full; of a block longer than the whole buffer only its
  // last samples stay. Nothing happens when unconfigured or the block is empty.
  // Samples with fewer values than channels are padded with 0, extra values
  // dropped; samples without a time point are not stored.
  void Push(const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& timePoints);

  std::size_t GetCount() const { return count_; }
  // The position of the record at `index` (0 = oldest) among every record this
  // buffer has taken since it was made: it names the same sample for as long as
  // that sample stays, and a position is never given twice, not even after Clear.
  std::uint64_t GetPosition(std::size_t index) const { return taken_ - count_ + index; }
  float GetSeconds() const;
  double GetSampleRate() const { return sampleRate_; }
  std::uint32_t GetChannelCount() const { return channels_; }
  // The newest record's time point in 100 ns ticks; 0 when empty.
  std::int64_t GetNewestTime() const;
  // Index (0 = oldest) of the record whose time point is closest to ticks / 10
  // microseconds, the earliest on ties; 0 when empty.
  std::size_t FindNearest(std::int64_t ticks) const;

  // Records [first, max(end, first + 1)), clamped to the buffer, per channel as doubles.
  std::vector<std::vector<double>> Extract(std::size_t first, std::size_t end) const;
  // The same into `channels`, reusing its vectors' memory (a vector that must
  // grow takes a little more than it needs, for windows a sample longer).
  void Extract(std::size_t first, std::size_t end, std::vector<std::vector<double>>& channels) const;
  // The same records' time points in 100 ns ticks.
  std::vector<std::int64_t> ExtractTimes(std::size_t first, std::size_t end) const;

 private:
  std::size_t Physical(std::size_t index) const { return (head_ + index) % capacity_; }
  std::pair<std::size_t, std::size_t> Range(std::size_t first, std::size_t end) const;

  // Channel-major: each channel's ring of capacity_ values, so that a window
  // is read out as runs (a sample is placed once; a window is read at every step).
  std::vector<float> values_;
  std::vector<std::int64_t> times_;  // microseconds
  std::size_t capacity_ = 0;
  std::size_t head_ = 0;  // physical index of the oldest record
  std::size_t count_ = 0;
  std::uint64_t taken_ = 0;  // records pushed since construction, the skipped part of an oversized block included
  bool ascending_ = true;    // every stored time point is at or after the one before it
  std::uint32_t channels_ = 0;
  double sampleRate_ = 0.0;
};

}  // namespace kestrel::core
