/*
 * Derives a productivity score, an accumulated fatigue level and a user state from band values.
 * SetData stores one step and its ratios, and the other calculations read that stored step, so it
 * has to come first. Baselines gathered from steps without a full artifact supply the medians and
 * the score's bounds, after which each score update moves the score and adapts the bounds. A
 * requested state clears most baselines, is judged over a time window once they are full again,
 * and is handed out once.
 */
#include "Source/Processors/productivity_data_handler.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <spdlog/spdlog.h>

#include "Source/Utils/environment.h"

namespace kestrel::core::processor {
namespace {

using productivity::StressState;
using productivity::UserState;

constexpr std::uint8_t kMedian = 50;
constexpr float kBoundDrift = 0.0001F;
// The machine epsilon of float, the relative gap between 1 and the next larger value.
constexpr float kEpsilon = 1.1920929e-7F;

// Both finite bounds within a relative epsilon of each other (or both tiny).
bool NearlyEqual(float lower, float upper) {
  const float a = std::fabs(lower);
  const float b = std::fabs(upper);
  // Tiny values are settled before the divisions below, which could otherwise divide by zero.
  if (a <= kEpsilon && b <= kEpsilon) {
    return true;
  }
  if (a <= kEpsilon || b <= kEpsilon) {
    return false;
  }
  const float difference = std::fabs(lower - upper);
  return difference / a <= kEpsilon && difference / b <= kEpsilon;
}

// Both ends are included, and a NaN value is in no range.
bool InRange(float value, float low, float high) { return value >= low && value <= high; }

}  // namespace

// The bounds start as an inverted infinite interval. Until calibration replaces them, a finite
// input gives a NaN target and the score stays where it is.
ProductivityDataHandler::ProductivityDataHandler(DataProxy* proxy, const std::filesystem::path& dataDirectory)
    : DataHandler(proxy),
      lowerBound_(std::numeric_limits<float>::infinity()),
      upperBound_(-std::numeric_limits<float>::infinity()) {
  // A log that cannot be created is reported but not fatal: logger_ stays empty, and each use of
  // it tests for that.
  try {
    logger_.emplace(utils::CreateLogger("Productivity", dataDirectory, std::nullopt, "Logs"));
  } catch (const std::exception& e) {
    proxy_->GetLogger().error("Productivity log unavailable: {}", e.what());
  }
}

// A fifth-degree polynomial limited to the range 0 to 1. The caller passes beta over alpha: 0 is
// clamped to 0, 1 gives about 0.11 and 2 about 0.66.
float ProductivityDataHandler::FatigueLevel(float x) {
  // Summed from the constant term upwards, each power taken with powf.
  float p = -0.99477607F;
  p += 1.5033197F * std::pow(x, 1.0F);
  p += -0.4614289F * std::pow(x, 2.0F);
  p += 0.07217343F * std::pow(x, 3.0F);
  p += -0.005745865F * std::pow(x, 4.0F);
  p += 0.00018551812F * std::pow(x, 5.0F);
  return std::clamp(p, 0.0F, 1.0F);
}

void ProductivityDataHandler::SetData(utils::TimePoint time, float alpha, float beta, float theta, float alphaGravity,
                                      std::vector<std::uint8_t>&& artifacts) {
  value_.time = time;
  value_.alphaGravity = alphaGravity;
  // With alpha 4, beta 8 and theta 12, fatigue is 2, its inverse 0.5, relaxation 0.5 and
  // concentration 2, which is above 1.7 and so level 3.
  value_.fatigue = (alpha + theta) / beta;
  value_.reverseFatigue = 1.0F / value_.fatigue;
  value_.relaxation = alpha / beta;
  value_.concentration = beta / alpha;
  value_.concentrationLevel = value_.concentration > 1.7F ? 3 : (value_.concentration > 1.1F ? 2 : 1);
  // Without individual NFB data the peak frequency reads 0.
  value_.productivityInput = IndividualPeakFrequency() >= 10.0F ? alphaGravity : value_.fatigue;
  // The flags must be stored before the artifact test below, which reads them from value_.
  value_.artifacts = std::move(artifacts);
  value_.alpha = alpha;
  if (productivityCalibrated_ && !AllChannelsInArtifact()) {
    AccumulateFatigue();
  }
}

void ProductivityDataHandler::AccumulateFatigue() {
  const float p = FatigueLevel(value_.concentration);
  // The list is a heap with its smallest value in front: a larger level takes
  // that value's place in logarithmic time instead of a scan of every value
  // (the list holds no NaN: nothing compares above one).
  const float smallest = topValues_.front();
  if (p > smallest) {
    // The sum is adjusted by the difference and never recomputed: a level of 0.5 replacing 0.2
    // adds 0.3. It therefore has to change together with the list.
    topSum_ += p - smallest;
    // pop_heap moves the smallest value to the back, where it is overwritten, and push_heap
    // restores the heap order.
    std::pop_heap(topValues_.begin(), topValues_.end(), std::greater<>());
    topValues_.back() = p;
    std::push_heap(topValues_.begin(), topValues_.end(), std::greater<>());
  }
  // Scales the mean of the largest levels to 10, the value reached when kTopValueCount levels are
  // all 1.
  value_.accumulatedFatigue = topSum_ * 10.0F / static_cast<float>(kTopValueCount);
}

bool ProductivityDataHandler::IsCalibrating() {
  // A requested reset takes effect in this call, not in RequestState, so this query also changes
  // state. The productivity baseline is left alone, so the score's calibration survives a state
  // request.
  if (resetBaselinesRequested_) {
    gravity_.Clear();
    relaxation_.Clear();
    concentration_.Clear();
    reverseFatigue_.Clear();
    fatigue_.Clear();
    artifactHistory_.clear();
    resetBaselinesRequested_ = false;
  }
  return !reverseFatigue_.IsFull();
}

void ProductivityDataHandler::UpdateBaselines() {
  if (AllChannelsInArtifact()) {
    return;
  }
  const auto t = value_.time;
  gravity_.PushNFB(value_.alphaGravity, t);
  relaxation_.PushNFB(value_.relaxation, t);
  concentration_.PushNFB(value_.concentration, t);
  fatigue_.PushNFB(value_.fatigue, t);
  reverseFatigue_.PushNFB(value_.reverseFatigue, t);
  if (!productivity_.IsFull()) {
    productivity_.PushNFB(value_.productivityInput, t);
  }

  // The medians are refreshed on each clean step once the gravity baseline is full. The table's
  // references write straight into medians_, and each other baseline is tested on its own because
  // it may fill at a different step.
  if (gravity_.IsFull()) {
    medians_.gravity = gravity_.Get(kMedian);
    const struct {
      Baseline& baseline;
      float& median;
      std::string_view text;
    } others[] = {
        {productivity_, medians_.productivity, "Productivity Baseline {}"},
        {relaxation_, medians_.relaxation, "Relaxation Baseline {}"},
        {concentration_, medians_.concentration, "Concentration Baseline {}"},
        {reverseFatigue_, medians_.reverseFatigue, "Reverse Fatigue Baseline {}"},
        {fatigue_, medians_.fatigue, "Fatigue Baseline {}"},
    };
    for (const auto& other : others) {
      if (other.baseline.IsFull()) {
        other.median = other.baseline.Get(kMedian);
        LogDebug(other.text, other.median);
      }
    }
    // The window starts here, with the gravity baseline full, so the time spent filling it does
    // not count. Each further call while armed starts it again.
    if (stateArmed_) {
      state_.state = UserState::None;
      state_.stressState = StressState::None;
      stateWindow_.Start(kStateWindowSec);
      if (logger_) {
        logger_->info("Calculate state");
      }
    }
  }

  if (!productivityCalibrated_) {
    // The flag is set before the calculation, so the bounds are computed one last time from the
    // full baseline. Until then every clean step recomputes them from the entries so far.
    if (productivity_.IsFull()) {
      productivityCalibrated_ = true;
    }
    CalibrateProductivity();
  }
}

void ProductivityDataHandler::CalibrateProductivity() {
  double sum = 0.0;
  double sumOfSquares = 0.0;
  for (const auto& [v, time] : productivity_.Entries()) {
    sum += v;
    sumOfSquares += static_cast<double>(v) * v;
  }
  const auto n = static_cast<double>(productivity_.Count());
  // Rounding can leave the radicand of equal values slightly below zero.
  const double radicand = std::max(0.0, n * sumOfSquares - sum * sum);
  // The population standard deviation from running sums. For the values 1 and 3, n is 2, the sums
  // are 4 and 10, the radicand is 20 - 16 = 4 and the result is 2 / 2 = 1.
  const double sd = std::sqrt(radicand) / n;
  lowerBound_ = static_cast<float>(productivity_.Get(5) - sd);
  upperBound_ = static_cast<float>(productivity_.Get(95) + sd);
  // Nearly equal bounds are pushed slightly apart, so that the division below has a nonzero range.
  if (std::isfinite(lowerBound_) && std::isfinite(upperBound_) && NearlyEqual(lowerBound_, upperBound_)) {
    lowerBound_ -= std::fabs(lowerBound_) * kEpsilon;
    upperBound_ += std::fabs(upperBound_) * kEpsilon;
  }
  // Bounds that still coincide (a baseline of zeros) leave the score where it is.
  const float score = (medians_.productivity - lowerBound_) / (upperBound_ - lowerBound_);
  if (std::isfinite(score)) {
    value_.productivity = score;
  }
}

void ProductivityDataHandler::UpdateProductivityScore(bool allChannelsInArtifact) {
  // A full artifact freezes the score through a rate of 0, yet the bounds still drift further
  // down.
  rateInEffect_ = allChannelsInArtifact ? 0.0F : kScoreRate;
  const float input = value_.productivityInput;
  const float target = (input - lowerBound_) / (upperBound_ - lowerBound_);
  if (std::isnan(target)) {
    // Coinciding bounds and an input on them: no direction to move in.
    return;
  }
  float& score = value_.productivity;
  const float diff = target - score;
  // A step of rate 0 moves nothing, also towards an infinite target.
  const auto stepOf = [&] {
    // One step is at most kScoreRate. The lambda reads gain_ when it is called, so the calls near
    // the end use the gain just updated.
    return rateInEffect_ == 0.0F ? 0.0F : std::min(kScoreRate, std::fabs(diff) * rateInEffect_ * gain_);
  };
  if (diff > 0.0F) {
    score += stepOf();
  } else {
    score -= stepOf();
  }
  if (score < 0.0F) {
    score = 0.0F;
    // When the score would pass an end, the bound moves out to the input that caused it, so this
    // input now maps to that end of the scale.
    if (input < lowerBound_) {
      lowerBound_ = input;
    }
  } else if (score > 1.0F) {
    score = 1.0F;
    if (input > upperBound_) {
      upperBound_ = input;
    }
  }
  lowerBound_ += (score - lowerBound_) * kBoundDrift;
  upperBound_ += (score - upperBound_) * kBoundDrift;
  if ((score > 0.8F && score < 0.98F && diff > 0.0F) || (score > 0.02F && score < 0.2F && diff < 0.0F)) {
    // The gain shrinks as the score nears the end it is moving towards: 0.85 gives (0.5 - 0.35) *
    // 5 = 0.75. At 0.8 and 0.2 the formula yields 1, so it joins the normal gain without a jump.
    gain_ = (0.5F - std::fabs(score - 0.5F)) * 5.0F;
  } else {
    gain_ = 1.0F;
  }
  // A score still rising near the top pushes the upper bound outwards, which lowers later targets
  // for the same input. The next block mirrors this at the bottom.
  if (score > 0.9F && diff > 0.0F) {
    upperBound_ += 0.5F * stepOf();
  }
  if (score < 0.1F && diff < 0.0F) {
    lowerBound_ -= 0.5F * stepOf();
  }
}

void ProductivityDataHandler::CalculateState() {
  if (!stateArmed_ || !reverseFatigue_.IsFull()) {
    return;
  }
  // The step that finds the window over disarms the calculation but is still evaluated, as the
  // last one.
  if (stateWindow_.Expired()) {
    stateArmed_ = false;
  }
  const bool allArtifacts = AllChannelsInArtifact();
  artifactHistory_.push_back(allArtifacts ? 1 : 0);
  if (allArtifacts) {
    return;
  }
  // The extremes come from earlier steps, since the current gravity enters the ring further down.
  const auto [gmin, gmax] = std::minmax_element(gravityRing_.begin(), gravityRing_.end());
  const float g50 = gravity_.Get(kMedian);
  const float dF = value_.fatigue - fatigue_.Get(kMedian);
  const float f = IndividualPeakFrequency();
  auto& state = state_.state;
  // These tests are not exclusive, so one step can go from None through Involvement to Relaxation.
  // With a gravity median of 10, the first needs a maximum of 12 and a minimum of 8, the second 14
  // and 6.
  if (state == UserState::None && InRange(f, 9.0F, 11.5F) && dF < 4.0F && *gmax >= 1.2F * g50 && *gmin <= 0.8F * g50) {
    state = UserState::Involvement;
  }
  if (state == UserState::Involvement && InRange(f, 9.0F, 11.5F) && dF < 4.0F && *gmax >= 1.4F * g50 &&
      *gmin <= 0.6F * g50) {
    state = UserState::Relaxation;
  }
  if (InRange(f, 9.0F, 11.0F) && dF >= 4.0F && dF < 8.0F && *gmin <= 0.7F * g50) {
    state = UserState::SlightFatigue;
  }
  // ChronicFatigue is not lowered to SevereFatigue here. A peak frequency between 8.5 and 9
  // matches none of the user state ranges, so the state then stays as it is.
  if (state != UserState::ChronicFatigue && InRange(f, 7.0F, 8.5F) && dF >= 6.0F && dF < 10.0F && *gmin <= 0.7F * g50) {
    state = UserState::SevereFatigue;
  }
  if (InRange(f, 7.0F, 8.5F) && dF >= 10.0F) {
    state = UserState::ChronicFatigue;
  }
  gravityRing_[ringCount_ % kGravityRingSize] = value_.alphaGravity;
  ++ringCount_;

  const float c50 = concentration_.Get(kMedian);
  // A concentration median of 45 passes both tests in one step, going from None to Stress.
  if (state_.stressState == StressState::None && InRange(f, 7.0F, 10.0F) && c50 > 20.0F) {
    state_.stressState = StressState::Anxiety;
  }
  if (state_.stressState == StressState::Anxiety && c50 > 40.0F) {
    state_.stressState = StressState::Stress;
  }
  state_.time = utils::Now();
}

std::optional<productivity::IndexesState> ProductivityDataHandler::GetState() {
  // A report needs a pending request and a finished window, and it is handed out once per request.
  if (!stateReportPending_ || stateArmed_) {
    return std::nullopt;
  }
  stateReportPending_ = false;
  const auto inArtifact = std::count(artifactHistory_.begin(), artifactHistory_.end(), std::uint8_t{1});
  // The added 0.01 avoids 0 / 0 for an empty history. It also puts an exact quarter below the
  // limit: 1 of 4 gives about 0.249.
  const double ratio = static_cast<double>(inArtifact) / (static_cast<double>(artifactHistory_.size()) + 0.01);
  state_.artifacts = ratio > 0.25;
  if (logger_) {
    logger_->info("Get state [{}:{}]", ratio, state_.artifacts);
  }
  state_.baselines = medians_;
  return state_;
}

void ProductivityDataHandler::SetIndividualNFB(const nfb::IndividualNFBOutcome& outcome) { individualNFB_ = outcome; }

void ProductivityDataHandler::RequestState() {
  resetBaselinesRequested_ = true;
  stateArmed_ = true;
  stateReportPending_ = true;
}

void ProductivityDataHandler::ResetAccumulatedFatigue() {
  std::fill(topValues_.begin(), topValues_.end(), 0.0F);  // equal values: a heap
  // The sum must be zeroed with the list, because later updates only add differences to it.
  topSum_ = 0.0F;
}

float ProductivityDataHandler::IndividualPeakFrequency() const {
  const auto* data = std::get_if<nfb::IndividualNFBData>(&individualNFB_);
  // 0 lies outside all the frequency ranges in CalculateState, so without individual data neither
  // state leaves None.
  return data != nullptr ? data->individualPeakFrequency : 0.0F;
}

bool ProductivityDataHandler::AllChannelsInArtifact() const {
  const auto& flags = value_.artifacts;
  return !flags.empty() && std::all_of(flags.begin(), flags.end(), [](std::uint8_t flag) { return flag != 0; });
}

void ProductivityDataHandler::LogDebug(std::string_view format, float value) {
  if (logger_) {
    logger_->debug(fmt::runtime(format), value);
  }
}

}  // namespace kestrel::core::processor
