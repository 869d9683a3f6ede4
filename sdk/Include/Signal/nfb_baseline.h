#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <deque>
#include <limits>
#include <utility>
#include <vector>

namespace kestrel::nfb {

// A rolling window of neurofeedback values, taken no more often than one step
// apart, up to floor(window / step) entries, answering percentile queries.
// Entries leave only by count: once full, every accepted value replaces the
// oldest. Not thread-safe, Get included (it fills a cache).
template <typename TimePoint>
class NFBBaseline {
 public:
  using Entry = std::pair<float, TimePoint>;

  // window and step in seconds. The capacity is floor(window / step) in single
  // precision when step > 0, else the window itself truncated (0 when negative
  // or not a number).
  NFBBaseline(float windowSec, float stepSec)
      : windowSec_(windowSec), stepSec_(stepSec), capacity_(ComputeCapacity(windowSec, stepSec)) {
    copy_.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(capacity_, kMaxReserve)));
  }

  // Takes the value unless it comes less than one step after the newest entry.
  // A value that is not a number is kept like any other and sorts above all numbers.
  void PushNFB(float value, TimePoint t) {
    if (!queue_.empty() && StepTicks() > TicksBetween(queue_.back().second, t)) return;
    queue_.emplace_back(value, t);
    const Entry entry{value, t};
    if (queue_.size() <= capacity_) {
      copy_.insert(std::upper_bound(copy_.begin(), copy_.end(), entry, Less), entry);
      return;
    }
    const Entry oldest = queue_.front();
    queue_.pop_front();
    // The sorted copy loses the oldest and takes the new value in its place in
    // the order, moving only the entries between the two.
    const auto it = std::lower_bound(copy_.begin(), copy_.end(), oldest, Less);
    if (it != copy_.end() && Same(*it, oldest)) {
      const auto to = std::upper_bound(copy_.begin(), copy_.end(), entry, Less);
      if (to > it) {
        std::move(it + 1, to, it);
        *(to - 1) = entry;
      } else {
        std::move_backward(to, it, it + 1);
        *to = entry;
      }
    } else if (capacity_ > 0) {
      // Cannot happen; keeps both views equal.
      copy_.assign(queue_.begin(), queue_.end());
      std::sort(copy_.begin(), copy_.end(), Less);
    }
  }

  // The value at index floor(percentile * n / 100) of the n values in ascending
  // order (a percentile of 100 or more gives the largest); 0 when empty.
  // Cached until a newer entry has been accepted or another percentile is asked.
  float Get(std::uint8_t percentile) const {
    if (copy_.empty()) return 0.0f;
    const TimePoint newest = queue_.back().second;
    if (percentile == cachedPercentile_ && StepTicks() > TicksBetween(cachedTime_, newest)) return cachedResult_;
    cachedPercentile_ = percentile;
    cachedTime_ = newest;
    const std::size_t n = copy_.size();
    const std::size_t index = std::min<std::size_t>(static_cast<std::size_t>(percentile) * n / 100, n - 1);
    cachedResult_ = copy_[index].first;
    return cachedResult_;
  }

  // Population standard deviation sqrt(n * S2 - S1^2) / n of the values, in
  // double precision; NaN when empty. Does not use the cache.
  double GetStandardDeviation() const {
    double s1 = 0.0;
    double s2 = 0.0;
    for (const auto& [value, t] : queue_) {
      s1 += value;
      s2 += static_cast<double>(value) * value;
    }
    const auto n = static_cast<double>(queue_.size());
    return std::sqrt(n * s2 - s1 * s1) / n;
  }

  bool IsFull() const { return queue_.size() == capacity_; }
  std::size_t Count() const { return queue_.size(); }
  std::uint64_t Capacity() const { return capacity_; }
  float WindowSeconds() const { return windowSec_; }
  float StepSeconds() const { return stepSec_; }

  // The entries in arrival order.
  const std::deque<Entry>& Entries() const { return queue_; }

  // Empties the window; the cache of Get stays.
  void Clear() {
    queue_ = {};
    copy_ = {};
  }

 private:
  static constexpr std::uint64_t kMaxReserve = 1u << 16;

  static std::uint64_t ComputeCapacity(float windowSec, float stepSec) {
    const float count = stepSec > 0.0f ? std::floor(windowSec / stepSec) : std::trunc(windowSec);
    if (!(count > 0.0f)) return 0;
    if (count >= static_cast<float>(std::numeric_limits<std::uint64_t>::max())) {
      return std::numeric_limits<std::uint64_t>::max();
    }
    return static_cast<std::uint64_t>(count);
  }

  // 100 ns ticks as a float, the unit and precision of the step comparisons.
  static float TicksBetween(TimePoint from, TimePoint to) {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10'000'000>>;
    return static_cast<float>(std::chrono::duration_cast<Ticks>(to - from).count());
  }
  float StepTicks() const { return stepSec_ * 10'000'000.0f; }

  // Equal values (two NaNs count as equal) at the same time point.
  static bool Same(const Entry& a, const Entry& b) {
    const bool sameValue = a.first == b.first || (std::isnan(a.first) && std::isnan(b.first));
    return sameValue && a.second == b.second;
  }

  // Ascending by value, then by time point; NaN above every number, so the
  // ordering stays strict and weak whatever the values.
  static bool Less(const Entry& a, const Entry& b) {
    const bool aNan = std::isnan(a.first);
    const bool bNan = std::isnan(b.first);
    if (aNan != bNan) return bNan;
    if (!aNan && a.first != b.first) return a.first < b.first;
    return a.second < b.second;
  }

  std::deque<Entry> queue_;
  // The same entries in ascending order (Less), so that a percentile is read by index.
  std::vector<Entry> copy_;
  mutable float cachedResult_ = 0.0f;
  mutable std::uint8_t cachedPercentile_ = 0;
  mutable TimePoint cachedTime_{};
  float windowSec_;
  float stepSec_;
  std::uint64_t capacity_;
};

}  // namespace kestrel::nfb
