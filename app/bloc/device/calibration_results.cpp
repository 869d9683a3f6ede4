/*
 * Collects what a calibration yields: its outcome, the baselines and a debounced low-signal flag.
 * Feedback reports pile up as samples until their means are taken as baselines, which also empties
 * the lists for the next round.
 */
#include "app/bloc/device/calibration_results.h"

#include <numeric>

namespace {

// Divides by the size, so callers must rule out an empty list first.
double sampleMean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

void CalibrationResults::succeeded(double iaf, double iapf, double normalizedPower) {
  iaf_ = iaf;
  iapf_ = iapf;
  normalizedPower_ = normalizedPower;
  failReason_ = FailReason::None;
  // The last calibration is this one, and it succeeded, whatever the one before did.
  calibrationFailed_ = false;
}

void CalibrationResults::failed(FailReason reason) {
  calibrationFailed_ = true;
  // A failure reported without a reason still gets one, so None cannot accompany a failed
  // calibration.
  failReason_ = reason == FailReason::None ? FailReason::TooManyArtifacts : reason;
}

void CalibrationResults::setBaselines(double fatigue, double gravity, double concentration) {
  fatigueBaseline_ = fatigue;
  gravityBaseline_ = gravity;
  concentrationBaseline_ = concentration;
}

std::optional<FeedbackBands> CalibrationResults::addFeedback(const std::vector<FeedbackData>& list) {
  std::optional<double> alpha, beta, theta;
  for (const auto& entry : list) {
    // Any type other than alpha and beta lands in theta, and the first value of each band wins.
    auto& slot = entry.type == FeedbackDataType::alpha ? alpha : entry.type == FeedbackDataType::beta ? beta : theta;
    if (!slot) slot = entry.value;
  }
  // An incomplete report adds no sample at all, which keeps the three lists equally long.
  if (!alpha || !beta || !theta) return std::nullopt;
  alphaSamples_.push_back(*alpha);
  betaSamples_.push_back(*beta);
  thetaSamples_.push_back(*theta);
  return FeedbackBands{*alpha, *beta, *theta};
}

bool CalibrationResults::takeFeedbackBaselines() {
  if (alphaSamples_.empty() || betaSamples_.empty() || thetaSamples_.empty()) return false;
  alphaBaseline_ = sampleMean(alphaSamples_);
  betaBaseline_ = sampleMean(betaSamples_);
  thetaBaseline_ = sampleMean(thetaSamples_);
  alphaSamples_.clear();
  betaSamples_.clear();
  thetaSamples_.clear();
  return true;
}

// Counts up on low and down on good reports, and returns a value only when the flag flips. If
// kLowSignalSamples were 4, four low reports from 0 would raise it and four good ones clear it.
// Holding the count within its bounds keeps a long low stretch from delaying recovery.
std::optional<bool> CalibrationResults::addArtifacts(bool low) {
  lowSignalCount_ += low ? 1 : -1;
  if (lowSignalCount_ > kLowSignalSamples - 1) {
    lowSignalCount_ = kLowSignalSamples;
    if (!eegLow_) return eegLow_ = true;
  }
  if (lowSignalCount_ < 1) {
    lowSignalCount_ = 0;
    if (eegLow_) return eegLow_ = false;
  }
  return std::nullopt;
}
