/*
 * Keeps the most recent samples of several channels with their times, overwriting the oldest once
 * full, and hands out ranges of them as doubles. Each channel has its own run of capacity_ floats,
 * and all channels share one head and count, so a record has the same slot in each. Callers use
 * logical indices, 0 being the oldest record, which Physical turns into slots. Configure must
 * succeed before Push stores anything; FindNearest then turns a time into an index for the
 * extracting methods. Stored times are ten ticks per unit.
 */
#include "Source/Processors/sample_ring_buffer.h"

#include <algorithm>
#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kestrel::core {
namespace {

// out[i] = in[i], four values at a time where the target has SSE2 (the library
// is built for the architecture's baseline, where the compiler leaves this scalar).
void Widen(const float* __restrict in, double* __restrict out, std::size_t n) {
  std::size_t i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    const __m128 four = _mm_loadu_ps(in + i);
    // The conversion takes only the two lower floats, so the upper pair is moved down for the
    // second store. With n = 10, two rounds convert eight values and the loop below the last two.
    _mm_storeu_pd(out + i, _mm_cvtps_pd(four));
    _mm_storeu_pd(out + i + 2, _mm_cvtps_pd(_mm_movehl_ps(four, four)));
  }
#endif
  for (; i < n; ++i) out[i] = in[i];
}

}  // namespace

void SampleRingBuffer::Configure(std::uint32_t channels, double sampleRate, double seconds) {
  // A configured buffer keeps its layout; only after Clear can it get another.
  if (capacity_ > 0) return;
  const double records = std::ceil(seconds * sampleRate);
  // The comparison is negated so that a NaN product is refused as well. Half a second at 125 per
  // second is 62.5, rounded up to 63 records.
  if (!(records >= 1.0) || channels == 0) return;
  channels_ = channels;
  sampleRate_ = sampleRate;
  capacity_ = static_cast<std::size_t>(records);
  values_.assign(capacity_ * channels_, 0.0f);
  times_.assign(capacity_, 0);
  head_ = count_ = 0;
  ascending_ = true;
}

void SampleRingBuffer::Clear() {
  values_ = {};
  times_ = {};
  capacity_ = head_ = count_ = 0;
  ascending_ = true;
}

void SampleRingBuffer::Push(const std::vector<std::vector<float>>& block, const std::vector<std::int64_t>& timePoints) {
  const std::size_t n = std::min(block.size(), timePoints.size());
  if (capacity_ == 0 || n == 0) return;
  std::size_t start = 0;
  // Only the tail of an oversized block can stay: with a capacity of 500 and 620 samples, the
  // first 120 are skipped. No older record survives, so the time order is judged afresh.
  if (n > capacity_) {
    head_ = count_ = 0;
    ascending_ = true;
    start = n - capacity_;
  }
  // Counts the skipped samples too.
  taken_ += n;
  for (std::size_t i = start; i < n; ++i) {
    std::size_t slot;
    if (count_ < capacity_) {
      slot = Physical(count_);
      ++count_;
    } else {
      // When full, the oldest record's slot is reused and the head moves on to the next oldest.
      slot = head_;
      head_ = (head_ + 1) % capacity_;
    }
    const auto& sample = block[i];
    const std::size_t m = std::min<std::size_t>(sample.size(), channels_);
    float* column = values_.data() + slot;
    for (std::size_t c = 0; c < m; ++c) column[c * capacity_] = sample[c];
    // Channels the sample lacks are zeroed, or a reused slot would still show the overwritten
    // record's values.
    for (std::size_t c = m; c < channels_; ++c) column[c * capacity_] = 0.0f;
    // The count and head already include the new record, so count_ - 2 is the one before it. Equal
    // times keep the order; once broken, the flag stays false until the buffer is emptied or an
    // oversized block replaces everything.
    if (count_ > 1 && timePoints[i] < times_[Physical(count_ - 2)]) ascending_ = false;
    times_[slot] = timePoints[i];
  }
}

float SampleRingBuffer::GetSeconds() const {
  return sampleRate_ > 0.0 ? static_cast<float>(static_cast<double>(count_) / sampleRate_) : 0.0f;
}

std::int64_t SampleRingBuffer::GetNewestTime() const { return count_ == 0 ? 0 : times_[Physical(count_ - 1)] * 10; }

std::size_t SampleRingBuffer::FindNearest(std::int64_t ticks) const {
  const std::int64_t target = ticks / 10;
  if (ascending_ && count_ > 0) {
    // The first record at or after the target, and the first record of the
    // time before it: the nearest is one of the two, the earlier on a tie.
    const auto firstNotBefore = [&](std::int64_t t) {
      std::size_t low = 0;
      std::size_t high = count_;
      while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        if (times_[Physical(mid)] < t) {
          low = mid + 1;
        } else {
          high = mid;
        }
      }
      return low;
    };
    const std::size_t after = firstNotBefore(target);
    if (after == 0) return 0;
    const std::int64_t before = times_[Physical(after - 1)];
    // Searching again for `before` finds the first of several equal times, as the scan below does.
    // For times 100, 200, 200, 300 and target 250, `after` is 3, the distances tie at 50, and the
    // result is 1.
    if (after == count_ || target - before <= times_[Physical(after)] - target) return firstNotBefore(before);
    return after;
  }
  // With times out of order a binary search would not hold, so every record is compared. An empty
  // buffer gives 0.
  std::size_t best = 0;
  std::int64_t bestDistance = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    const std::int64_t t = times_[Physical(i)];
    const std::int64_t distance = t > target ? t - target : target - t;
    if (i == 0 || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

// Clamps to the stored records and widens an empty or reversed range to one record where it can.
// With 100 records, (40, 30) becomes (40, 41) and (150, 200) becomes the empty (100, 100).
std::pair<std::size_t, std::size_t> SampleRingBuffer::Range(std::size_t first, std::size_t end) const {
  const std::size_t last = std::min(std::max(end, first + 1), count_);
  first = std::min(first, last);
  return {first, last};
}

std::vector<std::vector<double>> SampleRingBuffer::Extract(std::size_t first, std::size_t end) const {
  std::vector<std::vector<double>> channels;
  Extract(first, end, channels);
  return channels;
}

void SampleRingBuffer::Extract(std::size_t first, std::size_t end, std::vector<std::vector<double>>& channels) const {
  const auto [from, to] = Range(first, end);
  const std::size_t n = to - from;
  channels.resize(channels_);
  for (auto& channel : channels) {
    // The spare room lets a slightly longer window later reuse the memory: 1000 values reserve
    // 1023.
    if (channel.capacity() < n) channel.reserve(n + n / 64 + 8);
    channel.resize(n);
  }
  if (n == 0) return;
  // Each channel's run of the ring as it lies (it wraps at most once), widened.
  const std::size_t start = Physical(from);
  // With a capacity of 500, a start of 450 and n = 120, 50 values come from the end of the run and
  // 70 from its beginning.
  const std::size_t beforeWrap = std::min(n, capacity_ - start);
  for (std::size_t c = 0; c < channels_; ++c) {
    const float* __restrict in = values_.data() + c * capacity_;
    double* __restrict out = channels[c].data();
    Widen(in + start, out, beforeWrap);
    Widen(in, out + beforeWrap, n - beforeWrap);
  }
}

// Clamps the range just as Extract does, so time i belongs to value i of each channel.
std::vector<std::int64_t> SampleRingBuffer::ExtractTimes(std::size_t first, std::size_t end) const {
  const auto [from, to] = Range(first, end);
  std::vector<std::int64_t> times;
  times.reserve(to - from);
  for (std::size_t i = from; i < to; ++i) times.push_back(times_[Physical(i)] * 10);
  return times;
}

}  // namespace kestrel::core
