/*
 * Adds up the power spectra of timed calibration stages in two pools, one for Type1 stages and one
 * for the others, and derives the alpha peak and the band edges from the two means. StartStage
 * sets a stage running; each ProcessWindow call then closes it or adds its channels to sums and
 * counts that carry over from stage to stage. When the last stage closes, Finalize turns the pools
 * into outcome_, while EarlyFailure can end the calibration sooner. Both ways clear the pools, and
 * stage_ is emptied before a callback runs, so a callback may start the next stage.
 */
#include "Source/Processors/individual_nfb_evaluator.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "Include/Core/queue_clock.h"
#include "Include/Signal/band_list.h"
#include "Include/Signal/band_power.h"

namespace kestrel::core {
namespace {

constexpr float kAlphaLow = 7.0f;
constexpr float kAlphaHigh = 13.0f;
constexpr float kEps = std::numeric_limits<float>::epsilon();

// [first, last] indices of the frequencies inside [kAlphaLow, kAlphaHigh], compared
// in single precision (13.000000000000002 Hz is the 13 Hz bin); empty when none.
template <typename F>
std::optional<std::pair<std::size_t, std::size_t>> AlphaBins(std::span<const F> f) {
  // Both searches rely on ascending frequencies. The second runs backwards, so its position is
  // converted: for 6, 7, 10, 13 and 14 Hz it stops at 13, and 4 - 1 gives index 3.
  const auto first = std::find_if(f.begin(), f.end(), [](F v) { return static_cast<float>(v) >= kAlphaLow; });
  const auto last = std::find_if(f.rbegin(), f.rend(), [](F v) { return static_cast<float>(v) <= kAlphaHigh; });
  if (first == f.end() || last == f.rend()) return std::nullopt;
  const auto lo = static_cast<std::size_t>(first - f.begin());
  const auto hi = static_cast<std::size_t>(f.rend() - last) - 1;
  // The searches cross when the range falls between two bins: 6 and 14 Hz alone give lo 1 and hi
  // 0.
  if (lo > hi) return std::nullopt;
  return std::pair{lo, hi};
}

bool NearlyEqual(float a, float b) {
  if (!std::isfinite(a) || !std::isfinite(b)) return false;
  const float diff = std::abs(a - b);
  if (diff <= kEps * std::abs(a) && diff <= kEps * std::abs(b)) return true;
  return std::abs(a) <= kEps && std::abs(b) <= kEps;
}

}  // namespace

IndividualNFBEvaluator::IndividualNFBEvaluator() = default;

double IndividualNFBEvaluator::SecondsSinceStageStart() const {
  return std::chrono::duration<double>(event::GetQueueClock().MonotonicNow() - stageStart_).count();
}

void IndividualNFBEvaluator::StartStage(nfb::IndividualNFBStageInfo stage) {
  const std::chrono::nanoseconds now = event::GetQueueClock().MonotonicNow();
  const double elapsed = SecondsSinceStageStart();
  if (stagesStarted_ == 0 && stage.isLast) {
    relaxed_ = true;
    // Any share of the first pool passes, even none, so a relaxed calibration can rest on Type1
    // windows alone.
    minAccepted0_ = 0.0f;
    minAccepted1_ = 0.35f;
  } else {
    minAccepted0_ = 0.5f;
    minAccepted1_ = 0.5f;
  }
  if (stage_ && static_cast<double>(stage_->duration) <= elapsed) return;
  stage_ = std::move(stage);
  stageStart_ = now;
  ++stagesStarted_;
}

void IndividualNFBEvaluator::ProcessWindow(const Spectra& spectra, std::span<const std::uint8_t> artifacts) {
  if (!stage_) return;
  const double elapsed = SecondsSinceStageStart();
  if (elapsed >= static_cast<double>(stage_->duration)) {
    nfb::IndividualNFBStageInfo finished = std::move(*stage_);
    // Were the stage still set during the callback, a StartStage made there would take it for one
    // that has run out and return without starting anything.
    stage_.reset();
    if (finished.isLast) {
      Finalize();
      stageIndex_ = 1;
      onCalibrated(*this, outcome_);
    } else {
      ++stageIndex_;
      stagesStarted_ = 0;
      onStageFinished(*this, std::move(finished));
    }
    return;
  }
  const bool inRange = std::any_of(stage_->ranges.begin(), stage_->ranges.end(), [&](const nfb::TimeRange& r) {
    return static_cast<double>(r.start) <= elapsed && elapsed <= static_cast<double>(r.end);
  });
  if (!inRange || spectra.empty()) return;

  const bool type1 = stage_->type == nfb::IndividualNFBType::Type1;
  const std::size_t bins = spectra.front().second.size();
  // Power is added by bin index, so the spectra of a calibration must share one frequency axis.
  if (sum0_.size() < bins) sum0_.resize(bins, 0.0f);
  if (sum1_.size() < bins) sum1_.resize(bins, 0.0f);
  std::vector<float>& sum = type1 ? sum1_ : sum0_;
  std::int32_t& accepted = type1 ? accepted1_ : accepted0_;
  std::int32_t& total = type1 ? total1_ : total0_;

  for (std::size_t c = 0; c < spectra.size(); ++c) {
    const auto& [f, power] = spectra[c];
    // Rejected channels count too: the accepted share and the forecast in EarlyFailure are both
    // taken of this total.
    ++total;
    bool rejected = false;
    if (relaxed_) {
      // A window whose alpha maximum sits on an edge of the alpha range is not used.
      if (const auto alpha = AlphaBins<double>(f); alpha && alpha->second < power.size()) {
        const auto begin = power.begin() + static_cast<std::ptrdiff_t>(alpha->first);
        const auto end = power.begin() + static_cast<std::ptrdiff_t>(alpha->second) + 1;
        const auto peak = static_cast<std::size_t>(std::max_element(begin, end) - power.begin());
        // A maximum at the edge may only be the slope of a peak outside the range, as when power
        // falls steadily from 7 Hz on.
        rejected = peak == alpha->first || peak == alpha->second;
      }
    }
    const bool clean = c < artifacts.size() && artifacts[c] == 0;
    if (clean && !rejected) {
      ++accepted;
      const std::size_t n = std::min(sum.size(), power.size());
      for (std::size_t i = 0; i < n; ++i) sum[i] += power[i];
    }
  }

  if (EarlyFailure(spectra.size())) {
    Fail(nfb::CalibrationFailReason::TooManyArtifacts);
    stage_.reset();
    onCalibrated(*this, outcome_);
    return;
  }
  if (frequencies_.empty()) {
    const auto& f = spectra.front().first;
    frequencies_.assign(f.begin(), f.end());
  }
}

// Tells whether the required share is out of reach even if every window still to come were
// accepted, counting ten windows a second per channel. One 30 s range on one channel gives 300
// expected, 150 of them needed at 0.5: after 150 rejected windows 150 remain and the stage goes
// on, after 151 it fails.
bool IndividualNFBEvaluator::EarlyFailure(std::size_t channels) const {
  const float perSecond = 10.0f * static_cast<float>(channels);
  const auto& ranges = stage_->ranges;
  const auto length = [&](std::size_t i) { return ranges[i].end - ranges[i].start; };
  const bool type1 = stage_->type == nfb::IndividualNFBType::Type1;
  float expected = 0.0f;
  if (type1 && ranges.size() == 1) {
    expected = length(0) * perSecond;
  } else if (!type1 && stageIndex_ == 4 && !ranges.empty()) {
    // The counts still hold what earlier stages of this kind added, hence the factor 2: a 20 s
    // range on two channels gives 800 expected.
    expected = 2.0f * length(0) * perSecond;
  } else if (type1 && stageIndex_ == 3 && ranges.size() >= 2) {
    expected = 2.0f * (length(0) + length(1)) * perSecond;
  } else {
    return false;
  }
  const float total = static_cast<float>(type1 ? total1_ : total0_);
  const float accepted = static_cast<float>(type1 ? accepted1_ : accepted0_);
  const float minAccepted = type1 ? minAccepted1_ : minAccepted0_;
  const float remaining = expected - total;
  const float needed = expected * minAccepted - accepted;
  return needed > remaining;
}

void IndividualNFBEvaluator::Finalize() {
  const auto share = [](std::int32_t accepted, std::int32_t total) {
    // A pool that saw no window passes, so only windows that were seen can fail the share test.
    return total == 0 ? 1.0f : static_cast<float>(accepted) / static_cast<float>(total);
  };
  if (share(accepted0_, total0_) < minAccepted0_ || share(accepted1_, total1_) < minAccepted1_) {
    Fail(nfb::CalibrationFailReason::TooManyArtifacts);
    return;
  }
  const auto alpha = AlphaBins<float>(frequencies_);
  if (!alpha) {
    // No window ever reached the alpha range: nothing to measure.
    Fail(nfb::CalibrationFailReason::TooManyArtifacts);
    return;
  }

  const std::size_t count = alpha->second - alpha->first + 1;
  std::vector<float> F(count), m0(count), m1(count), d(count);
  const auto mean = [](const std::vector<float>& sum, std::size_t bin, std::int32_t accepted) {
    return bin < sum.size() ? sum[bin] / static_cast<float>(accepted) : 0.0f;
  };
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t bin = alpha->first + k;
    F[k] = frequencies_[bin];
    m0[k] = mean(sum0_, bin, accepted0_);
    m1[k] = mean(sum1_, bin, accepted1_);
    // When the first pool accepted nothing, m0 is 0 / 0, so d is NaN, each d > 0 test below is
    // false, and L and U keep 7 and 13.
    d[k] = m0[k] - m1[k];
  }
  std::size_t p = 0;
  for (std::size_t k = 1; k < count; ++k) {
    if (m1[k] > m1[p]) p = k;
  }

  // The edges are the outermost bins where the first pool's mean exceeds the Type1 mean, searched
  // from both ends towards the peak. With bins at 7 to 13 Hz, the peak at 10 and d positive at 8
  // and 12 only, L is 8 and U is 12.
  float L = kAlphaLow;
  for (std::size_t k = 0; k < p; ++k) {
    if (d[k] > 0.0f) {
      L = F[k];
      break;
    }
  }
  float U = kAlphaHigh;
  for (std::size_t k = count; k-- > p;) {
    if (d[k] > 0.0f) {
      U = F[k];
      break;
    }
  }

  nfb::IndividualNFBData data;
  float weighted = 0.0f;
  float total = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    weighted += m1[k] * F[k];
    total += m1[k];
  }
  // The centre of the range weighted by power: 1, 2 and 3 at 9, 10 and 11 Hz give 62 / 6, about
  // 10.33.
  data.individualFrequency = total > 0.0f ? weighted / total : F[0];
  data.individualPeakFrequency = F[p];
  data.individualPeakFrequencyPower = m1[p];
  if (!relaxed_ && m1[p] - m0[p] > 0.0f) {
    // Natural logarithm of the difference in percent of the Type1 peak: 4 against 1 gives ln 75,
    // about 4.32. The condition above keeps its argument positive.
    data.individualPeakFrequencySuppression = std::log(100.0f * (m1[p] - m0[p]) / m1[p]);
  }

  std::vector<double> axis(sum1_.size());
  std::vector<double> mean1(sum1_.size(), 0.0);
  for (std::size_t i = 0; i < sum1_.size(); ++i) {
    // Bin i is taken as 0.1 · i Hz whatever frequencies_ holds, so bins 70 and 130 stand for 7 and
    // 13 Hz.
    axis[i] = 0.1 * static_cast<double>(i);
    if (accepted1_ > 0) mean1[i] = sum1_[i] / static_cast<float>(accepted1_);
  }
  const double all = signal_tools::BandPower(axis, mean1, 0.0, 30.0);
  if (all > 0.0) {
    data.individualNormalizedPower = static_cast<float>(signal_tools::BandPower(axis, mean1, 7.0, 13.0) / all);
  }

  // Tested before bands_ is written, so a failed calibration leaves the band table as it was.
  if (NearlyEqual(F[p], U) || NearlyEqual(F[p], L)) {
    Fail(nfb::CalibrationFailReason::PeakIsABorder);
    return;
  }
  if (!relaxed_) {
    SetLowerAlpha(bands_, L);
    SetUpperAlpha(bands_, U);
  }
  bands_.individualAlphaFrequency = F[p];

  data.individualBandwidth = U - L;
  data.lowerFrequency = relaxed_ ? kAlphaLow : L;
  data.upperFrequency = relaxed_ ? kAlphaHigh : U;
  outcome_ = data;
  Reset();
}

void IndividualNFBEvaluator::Fail(nfb::CalibrationFailReason reason) {
  Reset();
  outcome_ = reason;
}

// Clears what the next calibration accumulates afresh. outcome_ and bands_ stay for readers, and a
// running stage_ is left for the caller to close.
void IndividualNFBEvaluator::Reset() {
  accepted0_ = total0_ = accepted1_ = total1_ = 0;
  stagesStarted_ = 0;
  stageIndex_ = 1;
  sum0_.clear();
  sum1_.clear();
}

}  // namespace kestrel::core
