/*
 * Turns ratios of band values into five emotion scores between 0 and 1. Each tracker first fills a
 * baseline in WarmUp, which sets its range and starting score; after that Adapt moves the score
 * towards the place of the new ratio in that range. ApplyPairLimits then holds opposing scores
 * down, and ProcessNFBValue reports the results. The updated flag links these steps: it marks
 * which scores to report, and the combined states go out only when all trackers carry it.
 */
#include "Source/Processors/emotions_data_handler.h"

#include <algorithm>
#include <cmath>

#include "Include/Utils/exception.h"

namespace kestrel::core::processor {
namespace {

using emotions::Band;
using emotions::Emotion;

struct RatioRow {
  Emotion emotion;
  Band numerator;
  Band denominator;
};

// Chill and SelfControl follow the same ratio; only the pair limits tell them apart.
constexpr RatioRow kRatios[] = {
    {Emotion::Focus, Band::Beta, Band::Alpha},       {Emotion::Chill, Band::Alpha, Band::Beta},
    {Emotion::Stress, Band::Theta, Band::Alpha},     {Emotion::Anger, Band::Beta, Band::Theta},
    {Emotion::SelfControl, Band::Alpha, Band::Beta},
};

struct PairLimit {
  double limit;
  Emotion a;
  Emotion b;
};

// Applied in this order after the scores of a step are updated.
constexpr PairLimit kPairLimits[] = {
    {1.1, Emotion::SelfControl, Emotion::Anger},
    {1.1, Emotion::Stress, Emotion::Chill},
    {1.2, Emotion::Anger, Emotion::Chill},
};

constexpr double kEpsilon = std::numeric_limits<double>::epsilon();

// Equal within the double epsilon: both within it of zero, or both beyond it
// and their difference within it relative to each.
bool NearlyEqual(double a, double b) {
  const double absA = std::abs(a);
  const double absB = std::abs(b);
  if (absA <= kEpsilon && absB <= kEpsilon) return true;
  if (absA <= kEpsilon || absB <= kEpsilon) return false;
  const double diff = std::abs(a - b);
  return diff / absA <= kEpsilon && diff / absB <= kEpsilon;
}

double BandValue(const std::vector<float>& values, Band band) {
  switch (band) {
    case Band::Alpha:
    case Band::Beta:
    case Band::Theta: return values[static_cast<std::size_t>(band)];
  }
  throw Exception("Unknown band");
}

// Population standard deviation of the baseline's entries. A radicand that
// rounding makes slightly negative (nearly equal entries) counts as 0.
double StandardDeviation(const nfb::NFBBaseline<utils::TimePoint>& baseline) {
  double sum = 0.0;
  double squares = 0.0;
  for (const auto& [x, t] : baseline.Entries()) {
    sum += x;
    squares += static_cast<double>(x) * x;
  }
  const auto n = static_cast<double>(baseline.Count());
  // This is n squared times the variance, hence the division by n after the root: 1, 2 and 3 give
  // 3 * 14 - 36 = 6, and the root of 6 over 3 is about 0.816.
  const double radicand = n * squares - sum * sum;
  return std::sqrt(std::max(radicand, 0.0)) / n;
}

}  // namespace

EmotionsDataHandler::EmotionsDataHandler(DataProxy* proxy, double rate, double maximumStep)
    : DataHandler(proxy), rate_(rate), maximumStep_(maximumStep) {}

emotions::EmotionalStatesAverage EmotionsDataHandler::ProcessNFBValue(const NFBValue& value) {
  // BandValue indexes the values without a bounds check, so a short vector must leave before any
  // tracker is touched.
  if (value.values.size() < 3) {
    return {};
  }
  ProcessEmotionsInfo(value);
  ApplyPairLimits();

  bool complete = true;
  for (auto& tracker : trackers_) {
    // An updated score is reported on its own even while others are still warming up. Clearing its
    // flag makes the next step earn completeness anew.
    if (!tracker.updated) {
      complete = false;
      continue;
    }
    tracker.onValue(*this, tracker.value);
    tracker.updated = false;
  }
  if (!complete) {
    return {};
  }
  if (!calibratedSent_) {
    // Set before the callback, so a nested call cannot announce calibration a second time.
    calibratedSent_ = true;
    onCalibrated(*this);
  }
  auto average = AccumulateStates();
  const auto score = [this](Emotion e) { return GetTracker(e).value * 100.0F; };
  onStates(*this, emotions::EmotionalStates{score(Emotion::Focus), score(Emotion::Chill), score(Emotion::Stress),
                                            score(Emotion::Anger), score(Emotion::SelfControl)});
  return average;
}

void EmotionsDataHandler::ProcessEmotionsInfo(const NFBValue& value) {
  for (const auto& row : kRatios) {
    auto& tracker = trackers_[static_cast<std::size_t>(row.emotion)];
    const double ratio = BandValue(value.values, row.numerator) / BandValue(value.values, row.denominator);
    // A zero denominator gives infinity or NaN. Skipping it keeps such a value out of the baseline
    // and the range, where it would spoil later scores.
    if (!std::isfinite(ratio)) {
      continue;
    }
    if (!tracker.baseline.IsFull()) {
      WarmUp(tracker, ratio, value.time);
    } else {
      // Every channel an artifact (or no channel at all): the score stays, but is reported.
      const bool fullArtifact =
          std::all_of(value.artifacts.begin(), value.artifacts.end(), [](std::uint8_t flag) { return flag == 1; });
      // A rate of 0 freezes only the score: Adapt still marks the tracker updated and still pulls
      // its bounds.
      rate_ = fullArtifact ? 0.0 : maximumStep_;
      Adapt(tracker, ratio);
    }
  }
}

// Recomputes range and score from the whole baseline on each push, without setting updated. With
// Get(5) 0.8, Get(50) 1.0, Get(95) 1.4 and a deviation of 0.2, the range is 0.6 to 1.6 and the
// score 0.4.
void EmotionsDataHandler::WarmUp(EmotionTracker& tracker, double ratio, utils::TimePoint time) {
  auto& baseline = tracker.baseline;
  baseline.PushNFB(static_cast<float>(ratio), time);
  const double deviation = StandardDeviation(baseline);
  tracker.low = static_cast<double>(baseline.Get(5)) - deviation;
  tracker.high = static_cast<double>(baseline.Get(95)) + deviation;
  // Identical ratios leave no width to divide by, so the bounds are nudged apart; a baseline of
  // 1.0 throughout then scores 0.5. Bounds of 0 cannot be nudged this way, and the score keeps its
  // previous value.
  if (NearlyEqual(tracker.low, tracker.high)) {
    tracker.low -= std::abs(tracker.low) * kEpsilon;
    tracker.high += std::abs(tracker.high) * kEpsilon;
    if (NearlyEqual(tracker.low, tracker.high)) {
      return;
    }
  }
  tracker.value =
      static_cast<float>((static_cast<double>(baseline.Get(50)) - tracker.low) / (tracker.high - tracker.low));
}

void EmotionsDataHandler::Adapt(EmotionTracker& tracker, double ratio) {
  const double span = NearlyEqual(tracker.low, tracker.high) ? tracker.high : tracker.high - tracker.low;
  const double target = (ratio - tracker.low) / span;
  const double b = target - static_cast<double>(tracker.value);
  // The step is proportional to the distance but capped. With rate_ and maximumStep_ both 0.1 and
  // a score of 0.5, a target of 0.8 moves it to 0.53, while a target of 2.5 moves it to 0.6
  // instead of 0.7.
  const double value =
      b > 0.0 ? tracker.value + std::min(maximumStep_, rate_ * b) : tracker.value - std::min(maximumStep_, -b * rate_);
  tracker.value = static_cast<float>(value);
  // A score that leaves 0 to 1 is clamped, and the range is widened to take in the ratio that
  // pushed it out.
  if (tracker.value < 0.0F) {
    tracker.value = 0.0F;
    tracker.low = std::min(tracker.low, ratio);
  } else if (tracker.value > 1.0F) {
    tracker.value = 1.0F;
    tracker.high = std::max(tracker.high, ratio);
  }
  tracker.updated = true;
  // The range follows the ratio slowly, in ratio units (a normalised target
  // would drag the bounds toward [0, 1], where they stop meaning anything).
  tracker.low += (ratio - tracker.low) * kBoundPull;
  // Since both bounds move towards the ratio, each call also shrinks the distance between them by
  // the factor 1 - kBoundPull.
  tracker.high += (ratio - tracker.high) * kBoundPull;
}

void EmotionsDataHandler::ApplyPairLimits() {
  for (const auto& pair : kPairLimits) {
    auto& a = trackers_[static_cast<std::size_t>(pair.a)];
    auto& b = trackers_[static_cast<std::size_t>(pair.b)];
    // Both scores give up half of the excess: 0.7 and 0.6 against a limit of 1.1 become 0.6 and
    // 0.5. The order of the pairs matters, as Anger lowered by the first pair is what the last
    // pair tests.
    const double excess = static_cast<double>(a.value + b.value) - pair.limit;
    if (excess > 0.0) {
      a.value = static_cast<float>(a.value - excess / 2.0);
      b.value = static_cast<float>(b.value - excess / 2.0);
      // A score changed here is reported even if its own ratio was skipped in this step.
      a.updated = true;
      b.updated = true;
    }
  }
}

emotions::EmotionalStatesAverage EmotionsDataHandler::AccumulateStates() {
  // The period starts with the first complete step, not with construction, so warm-up does not use
  // it up.
  if (!minuteTimer_.IsRunning()) {
    minuteTimer_.Start(kAveragingPeriodSec);
  }
  for (std::size_t e = 0; e < emotions::kEmotionCount; ++e) {
    sums_[e] += static_cast<double>(trackers_[e].value) * 100.0;
    ++counts_[e];
  }
  // Without a platform address the sums keep growing past the period; the first step that has one
  // returns the mean of the whole stretch.
  if (!minuteTimer_.Expired() || !platformAddress_) {
    return {};
  }
  emotions::EmotionalStatesAverage average;
  average.present = true;
  for (std::size_t e = 0; e < emotions::kEmotionCount; ++e) {
    // The cast cuts off the fraction: a mean of 60.9 is returned as 60.
    average.values[e] = static_cast<std::int32_t>(sums_[e] / counts_[e]);
  }
  minuteTimer_.Restart();
  sums_ = {};
  counts_ = {};
  return average;
}

}  // namespace kestrel::core::processor
