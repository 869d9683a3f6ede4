/*
 * Turns blocks of PPG samples into beat intervals, heart rate and interval indices. ProcessPPG
 * appends a block to the histories and filters it, lets TestPulseAmplitude and the flat and
 * warm-up checks set flags, then runs DetectBeats, whose intervals go through ProcessInterval and
 * IsArtefact into the windows and the histogram. Six histories share one index per sample, so they
 * must grow and be trimmed together. The flags have to be set before beats are detected because
 * IsArtefact reads them. The metrics callback runs after each non-empty block, the calibration
 * callback at most once.
 */
#include "Source/Processors/cardio_data_handler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <spdlog/spdlog.h>

#include "Include/Signal/butterworth.h"

namespace kestrel::core::processor {

namespace {

// Low-pass 2.5 Hz and high-pass 0.6 Hz at 100 Hz, as fractions of Nyquist.
constexpr std::uint32_t kFilterOrder = 3;
constexpr float kLowPassCutoff = 0.05F;
constexpr float kHighPassCutoff = 0.012F;

constexpr std::size_t kHistoryLength = 3000;  // 30 s at 100 Hz
constexpr float kWarmUpSeconds = 5.0F;
constexpr float kFlatMean = 0.001F;
constexpr std::size_t kRangeSamples = 400;
constexpr float kMaxRawRange = 0.00015F;

// In seconds between beats: 150 down to about 36 beats per minute.
constexpr float kMinInterval = 0.4F;
constexpr float kMaxInterval = 1.65F;
constexpr std::size_t kRRAverageLength = 5;
constexpr float kDifferingInterval = 0.05F;
constexpr float kMaxRelativeChange = 0.2F;

constexpr float kWindowSeconds = 180.0F;
constexpr float kHeartRateSeconds = 15.0F;
constexpr std::size_t kQuartileTestFrom = 20;
constexpr std::size_t kLoseCalibrationBelow = 20;
// Well above the 20 below which calibration is lost, so the state does not flicker around one
// count.
constexpr std::size_t kCalibrateFrom = 40;
constexpr std::size_t kEnoughIntervals = 109;
constexpr float kCalibrationSpread = 0.1F;

std::vector<signal_tools::SOSList> BandPassDesign() {
  return {signal_tools::ZPKToSOS(signal_tools::DesignButterworthLowPass(kFilterOrder, kLowPassCutoff)),
          signal_tools::ZPKToSOS(signal_tools::DesignButterworthHighPass(kFilterOrder, kHighPassCutoff))};
}

// Equal within the float epsilon, relative to the larger magnitude; two values
// both that close to zero are equal; NaN and infinities never are.
bool NearlyEqual(float a, float b) {
  constexpr float eps = std::numeric_limits<float>::epsilon();
  if (!std::isfinite(a) || !std::isfinite(b)) {
    return false;
  }
  if (std::fabs(a) <= eps && std::fabs(b) <= eps) {
    return true;
  }
  return std::fabs(a - b) <= eps * std::max(std::fabs(a), std::fabs(b));
}

template <class T>
void KeepNewest(std::deque<T>& values, std::size_t count) {
  if (values.size() > count) {
    values.erase(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() - count));
  }
}

}  // namespace

MovingAverage::MovingAverage(std::size_t capacity) : capacity_(capacity) {}

MovingAverage::MovingAverage(std::size_t capacity, float value)
    : capacity_(capacity), values_(capacity, value), mean_(value) {}

// Keeps mean_ as the sum of the stored values divided by the capacity. With capacity 5, five
// values of 0.8 and a new 1.3, it goes 0.8 - 0.16 + 0.26 = 0.9. Until the window is full this is
// only a partial share, so Mean averages the values directly.
void MovingAverage::Push(float value) {
  const auto n = static_cast<float>(capacity_);
  values_.push_back(value);
  if (values_.size() > capacity_) {
    mean_ -= values_.front() / n;
    values_.pop_front();
  }
  mean_ += value / n;
}

float MovingAverage::Mean() const {
  if (values_.size() >= capacity_ && capacity_ > 0) {
    return mean_;
  }
  if (values_.empty()) {
    return std::numeric_limits<float>::quiet_NaN();
  }
  float sum = 0.0F;
  for (const float v : values_) {
    sum += v;
  }
  return sum / static_cast<float>(values_.size());
}

CardioDataHandler::CardioDataHandler(DataProxy* proxy)
    : DataHandler(proxy), histogram_(MakeRRHistogram()), bandPass_(BandPassDesign(), 1) {}

bool CardioDataHandler::IsReady() const { return !raw_.empty() && !warmingUp_ && calibrated_ && enoughIntervals_; }

void CardioDataHandler::ProcessPPG(std::span<const float> samples, std::span<const std::int64_t> timePoints) {
  const std::size_t n = std::min(samples.size(), timePoints.size());
  if (n == 0) {
    return;
  }
  if (origin_ == 0) {
    origin_ = timePoints[0] * 10;
  }
  for (std::size_t i = 0; i < n; ++i) {
    timePoints_.push_back(timePoints[i]);
    // Seconds since the first sample. The subtraction is done in integers because a large absolute
    // time would lose its fractions in a float; a time point 1500000 after the first gives 1.5.
    times_.push_back(static_cast<float>(static_cast<double>(timePoints[i] * 10 - origin_) / 10'000'000.0));
  }
  float sum = 0.0F;
  block_.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    raw_.push_back(samples[i]);
    sum += samples[i];
    block_[i].assign(1, samples[i]);
  }
  bandPass_.Apply(block_);
  for (const auto& sample : block_) {
    filtered_.push_back(sample[0]);
  }

  TestPulseAmplitude(n);
  flatSignal_ = sum / static_cast<float>(n) < kFlatMean;
  if (warmingUp_ && times_.back() > kWarmUpSeconds) {
    warmingUp_ = false;
  }
  DetectBeats(n);
  if (!rrWindow_.empty()) {
    ComputeIndices();
  }
  if (!heartRateWindow_.empty()) {
    float total = 0.0F;
    for (const auto& rr : heartRateWindow_) {
      total += rr.interval;
    }
    const float mean = total / static_cast<float>(heartRateWindow_.size());
    metrics_.heartRate = mean > 0.0F ? 60.0F / mean : 0.0F;
  }
  // Trimming waits until here because DetectBeats works with indices into the untrimmed histories.
  TrimHistories();

  if (onMetrics) {
    onMetrics(*this, metrics_);
  }
  if (rrWindow_.size() >= kEnoughIntervals) {
    enoughIntervals_ = true;
  }
  // The flag keeps this to one call, even if calibration is lost and regained.
  if (!calibratedSent_ && IsReady()) {
    calibratedSent_ = true;
    if (onCalibrated) {
      onCalibrated(*this);
    }
  }
}

void CardioDataHandler::TestPulseAmplitude(std::size_t n) {
  const auto size = static_cast<std::ptrdiff_t>(filtered_.size());
  const auto count = static_cast<std::ptrdiff_t>(n);
  auto& tracker = pulseTracker_;
  // The first block has no sample before its own, so its first sample is skipped; later blocks
  // read the last sample of the block before.
  for (std::ptrdiff_t i = size == count ? 1 : 0; i <= count - 2; ++i) {
    const auto a = static_cast<std::size_t>(size - count + i);
    const float prev = filtered_[a - 1];
    const float cur = filtered_[a];
    const float next = filtered_[a + 1];
    const float t = times_[a];
    if (tracker.lastTime < 0.0F) {
      tracker.lastValue = (cur > 0.0F ? -1.0F : 1.0F) * filtered_[static_cast<std::size_t>(size - count)];
      tracker.lastTime = times_[0];
    }
    const bool extremum = (cur > prev && cur > next && cur > 0.0F) || (cur < prev && cur < next && cur < 0.0F);
    if (extremum && tracker.lastValue * cur < 0.0F) {
      const float measure = std::fabs(tracker.lastValue - cur) * (t - tracker.lastTime);
      const float mean = tracker.average.Mean();
      // Judged before the push so the swing is not compared with an average that includes it. With
      // a mean of 1.0, measures above 2.5 or below 0.3 are flagged; while the average is empty,
      // Mean gives NaN and both comparisons are false.
      tracker.artefact = measure > 2.5F * mean || measure < 0.3F * mean;
      tracker.average.Push(measure);
      tracker.lastValue = cur;
      tracker.lastTime = t;
    }
  }
}

void CardioDataHandler::DetectBeats(std::size_t n) {
  candidatePeaks_.insert(candidatePeaks_.end(), n, 0);
  acceptedBeats_.insert(acceptedBeats_.end(), n, 0);

  std::size_t start = 1;
  // Resumes after the newest known peak, so the last sample of the previous block, which had no
  // right neighbour then, is tested now.
  for (std::size_t i = candidatePeaks_.size(); i-- > 0;) {
    if (candidatePeaks_[i] == 1) {
      lastPeakTimePoint_ = timePoints_[i];
      start = i + 1;
      break;
    }
  }
  for (std::size_t j = start; j + 1 < candidatePeaks_.size(); ++j) {
    if (filtered_[j] > 0.0F && filtered_[j - 1] < filtered_[j] && filtered_[j + 1] < filtered_[j]) {
      candidatePeaks_[j] = 1;
    }
  }
  if (!acceptedBeats_.empty() && acceptedBeats_.size() != candidatePeaks_.size()) {
    spdlog::critical("Cardio beat histories differ in length: {} accepted, {} candidates", acceptedBeats_.size(),
                     candidatePeaks_.size());
    std::abort();
  }

  // Trimming shifts indices but not time points, so the previous peak is looked up by time; the
  // search needs ascending time points.
  auto b = static_cast<std::size_t>(std::lower_bound(timePoints_.begin(), timePoints_.end(), lastPeakTimePoint_) -
                                    timePoints_.begin());
  for (std::size_t i = b + 1; i < candidatePeaks_.size(); ++i) {
    if (candidatePeaks_[i] != 1) {
      continue;
    }
    const float e = times_[i];
    const float f = times_[b];
    const float d = e - f;
    if (d >= kMinInterval && d <= kMaxInterval) {
      if (!rrAverage_) {
        rrAverage_.emplace(kRRAverageLength, d);
      }
      // With an average of 0.7 s, a span of 1.5 s is split into two intervals of 0.75 s, the first
      // ending halfway between the peaks.
      if (d > 2.0F * rrAverage_->Mean()) {
        // A beat was missed: the span holds two intervals.
        const float mid = (f + e) / 2.0F;
        rrAverage_->Push(d);
        ProcessInterval(mid - f, mid, (i + b) / 2);
        ProcessInterval(e - mid, e, i);
      } else {
        rrAverage_->Push(d);
        ProcessInterval(d, e, i);
      }
    }
    b = i;
  }
}

// Takes an interval in seconds, its end time and the history index of its end. Only an accepted
// interval enters the windows, the sorted copy and the histogram. Calibration is updated first
// because it rebuilds the sorted copy that IsArtefact reads.
void CardioDataHandler::ProcessInterval(float interval, float time, std::size_t endIndex) {
  // Whatever the interval does to the window, the indices are computed again.
  indicesStale_ = true;
  if (calibrated_ && rrWindow_.size() < kLoseCalibrationBelow) {
    calibrated_ = false;
  }
  if (!calibrated_ && rrWindow_.size() >= kCalibrateFrom) {
    Calibrate();
    if (calibrated_ && rrWindow_.size() < kLoseCalibrationBelow) {
      calibrated_ = false;
    }
  }

  const bool artefact = IsArtefact(interval);
  metrics_.artifacted = artefact;
  const cardio::RRInterval rr{interval, time};
  if (!artefact) {
    if (previousInterval_ && std::fabs(*previousInterval_ - interval) > kDifferingInterval) {
      ++differingCount_;
    }
    ++acceptedCount_;
    previousInterval_ = interval;
    rrWindow_.push_back(rr);
    const auto at =
        std::lower_bound(sortedIntervals_.begin(), sortedIntervals_.end(), interval,
                         [](const cardio::RRInterval& entry, float value) { return entry.interval < value; });
    sortedIntervals_.insert(at, rr);
  }
  if (!rrWindow_.empty()) {
    const float newest = rrWindow_.back().time;
    // Sorted by length and not by time, so expired entries can sit anywhere; the time-ordered
    // window below only needs its front checked.
    std::erase_if(sortedIntervals_,
                  [newest](const cardio::RRInterval& entry) { return newest - entry.time > kWindowSeconds; });
  }
  while (!rrWindow_.empty() && rrWindow_.back().time - rrWindow_.front().time > kWindowSeconds) {
    AddToHistogram(rrWindow_.front().interval, -1);
    rrWindow_.pop_front();
  }
  if (!artefact) {
    AddToHistogram(interval, 1);
    heartRateWindow_.push_back(rr);
    acceptedBeats_[endIndex] = 1;
  }
  while (!heartRateWindow_.empty() &&
         heartRateWindow_.back().time - heartRateWindow_.front().time > kHeartRateSeconds) {
    heartRateWindow_.pop_front();
  }
}

bool CardioDataHandler::IsArtefact(float interval) const {
  if (raw_.empty()) {
    return false;
  }
  const auto recent = std::min(kRangeSamples, raw_.size());
  const auto [low, high] = std::minmax_element(raw_.end() - static_cast<std::ptrdiff_t>(recent), raw_.end());
  if (*high - *low > kMaxRawRange) {
    return true;
  }
  if (pulseTracker_.artefact || flatSignal_ || warmingUp_) {
    return true;
  }
  if (sortedIntervals_.size() >= kQuartileTestFrom) {
    const auto n = static_cast<float>(sortedIntervals_.size());
    const float q1 = sortedIntervals_[static_cast<std::size_t>(0.25F * n)].interval;
    const float q3 = sortedIntervals_[static_cast<std::size_t>(0.75F * n)].interval;
    // Clamping keeps the tolerance between 0.12 and 0.75 s. With 20 intervals the quartiles are
    // entries 5 and 15; values of 0.80 and 0.90 give k = 0.15 and accept 0.65 to 1.05 s.
    const float k = 1.5F * std::clamp(q3 - q1, 0.08F, 0.5F);
    if (interval < q1 - k || interval > q3 + k) {
      return true;
    }
  }
  // The change is relative to the new interval: after 0.8 s, roughly 0.67 to 1.0 s passes. Without
  // an accepted interval before it there is nothing to compare, so the result is false.
  return previousInterval_ && std::fabs(*previousInterval_ / interval - 1.0F) > kMaxRelativeChange;
}

// Drops intervals more than 0.1 s from the median, so a median of 0.80 keeps 0.70 to 0.90, and
// rebuilds the sorted copy from the rest. The window must not be empty.
void CardioDataHandler::Calibrate() {
  std::vector<cardio::RRInterval> sorted(rrWindow_.begin(), rrWindow_.end());
  std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.interval < b.interval; });
  const float median = sorted[sorted.size() / 2].interval;
  std::vector<cardio::RRInterval> outliers;
  sortedIntervals_.clear();
  for (const auto& rr : sorted) {
    (std::fabs(rr.interval - median) > kCalibrationSpread ? outliers : sortedIntervals_).push_back(rr);
  }
  for (const auto& outlier : outliers) {
    const auto found = std::find_if(rrWindow_.begin(), rrWindow_.end(),
                                    [&](const cardio::RRInterval& rr) { return NearlyEqual(rr.time, outlier.time); });
    if (found != rrWindow_.end()) {
      rrWindow_.erase(found);
      AddToHistogram(outlier.interval, -1);
    }
  }
  calibrated_ = true;
}

void CardioDataHandler::ComputeIndices() {
  // The indices depend on the intervals alone: a block without a new one leaves them as they are.
  if (rrWindow_.empty() || !indicesStale_) {
    return;
  }
  indicesStale_ = false;
  ComputeRRIndices({rrWindow_, histogram_, differingCount_, acceptedCount_}, cluster_, metrics_);
}

// An interval outside all bins is ignored both when added and when removed, so the counts stay in
// step; a count is not taken below zero.
void CardioDataHandler::AddToHistogram(float interval, int delta) {
  if (const auto bin = FindRRHistogramBin(histogram_, interval)) {
    auto& count = histogram_[*bin].count;
    if (delta > 0) {
      ++count;
    } else if (count > 0) {
      --count;
    }
  }
}

void CardioDataHandler::TrimHistories() {
  KeepNewest(raw_, kHistoryLength);
  KeepNewest(filtered_, kHistoryLength);
  KeepNewest(candidatePeaks_, kHistoryLength);
  KeepNewest(acceptedBeats_, kHistoryLength);
  KeepNewest(timePoints_, kHistoryLength);
  KeepNewest(times_, kHistoryLength);
}

}  // namespace kestrel::core::processor
