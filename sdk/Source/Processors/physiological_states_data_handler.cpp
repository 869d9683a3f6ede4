/*
 * Turns band values, sub-band ratios and a stress index into six state weights, averaged over a
 * period. Each band step stores its measures, records whether it was a full artifact and then
 * either fills the calibration baselines or adds to the running sums. The medians found by
 * calibration become the reference for every later weighing, so no weights exist before it
 * finishes. Stress updates only store a value and a flag, which the next band step picks up.
 */
#include "Source/Processors/physiological_states_data_handler.h"

#include <algorithm>
#include <cmath>

namespace kestrel::physiological_states {

// Each factor is a logistic curve over a measure, mostly taken relative to its median. For b,
// alpha at 1.1 times its median makes the exponent 3 - 30 * 0.1 = 0 and the factor 0.5, while
// alpha at the median gives about 0.05.
StepFactors ComputeFactors(const StepInputs& in) {
  // Every quantity in single precision, the exponents as they are written.
  const auto& m = in.medians;
  StepFactors f;
  f.b = 1.0F / (1.0F + std::exp(3.0F - 30.0F * (in.alpha / m.alpha - 1.0F)));
  // The shares 0.4, 0.5 and 0.1 sum to 1, which keeps g between 0 and 1. The middle term is
  // inverted, so it falls as the alpha sub-band ratio rises.
  f.g = 0.4F / (1.0F + std::exp(-0.5F - 10.0F * (in.betaSubBandRatio / m.betaSubBandRatio - 1.0F))) +
        0.5F * (1.0F - 1.0F / (1.0F + std::exp(-5.0F * (in.alphaSubBandRatio / m.alphaSubBandRatio - 1.0F)))) +
        0.1F / (1.0F + std::exp(10.0F - 4.0F * in.thetaAlphaOverBeta));
  f.h = 1.0F / (1.0F + std::exp(9.5F - 0.045F * in.stressIndex));
  f.m = 1.0F / (1.0F + std::exp(4.0F - 20.0F * (in.betaOverAlpha / m.betaAlphaRatio - 1.0F)));
  f.t = 1.0F / (1.0F + std::exp(7.0F - 11.0F * (in.betaOverAlpha / m.betaAlphaRatio - 1.0F)));
  return f;
}

PhysiologicalStates WeightsOf(const StepFactors& f) {
  const float rest = (1.0F - f.b) * (1.0F - f.h);
  PhysiologicalStates w;
  w.raisedAlpha = f.b * (1.0F - f.g);
  w.raisedAlphaMixed = f.b * f.g;
  w.neutral = rest * (1.0F - f.m);
  w.raisedBetaAlpha = rest * f.m * (1.0F - f.t);
  w.highBetaAlpha = rest * f.m * f.t;
  w.cardioStress = (1.0F - f.b) * f.h;
  return w;
}

float SubBandRatio(float lower, float upper) { return lower > 0.0F ? upper / lower : 0.0F; }

}  // namespace kestrel::physiological_states

namespace kestrel::core::processor {
namespace {

namespace ps = physiological_states;

// More than half of the history's entries are 1; false when it is empty.
bool MostlyArtifacts(const std::vector<std::uint8_t>& history) {
  if (history.empty()) return false;
  const auto flagged = std::count(history.begin(), history.end(), std::uint8_t{1});
  return static_cast<double>(flagged) / static_cast<double>(history.size()) > 0.5;
}

}  // namespace

PhysiologicalStatesDataHandler::PhysiologicalStatesDataHandler(DataProxy* proxy) : DataHandler(proxy) {}

bool PhysiologicalStatesDataHandler::IsFullArtifact() const {
  // all_of is true for an empty range, so without the first test a step that carries no flags
  // would count as a full artifact.
  return !artifacts_.empty() &&
         std::all_of(artifacts_.begin(), artifacts_.end(), [](std::uint8_t f) { return f != 0; });
}

void PhysiologicalStatesDataHandler::OnBands(std::int64_t timePoint, float alpha, float beta, float theta,
                                             std::vector<std::uint8_t> artifacts) {
  // The flags are stored first because IsFullArtifact reads the member, here and again in the
  // calibration or states step.
  artifacts_ = std::move(artifacts);
  timePoint_ = timePoint;
  const bool fullArtifact = IsFullArtifact();
  if (!fullArtifact) {
    alpha_ = alpha;
    beta_ = beta;
    theta_ = theta;
    thetaAlphaOverBeta_ = beta > 0.0F ? (alpha + theta) / beta : 0.0F;
    betaOverAlpha_ = alpha > 0.0F ? beta / alpha : 0.0F;
  }
  eegArtifactHistory_.push_back(fullArtifact ? 1 : 0);
  if (calibrated_) {
    CalculateStates();
  } else if (calibrationRequested_) {
    UpdateBaselines();
  }
}

void PhysiologicalStatesDataHandler::OnCardio(float stressIndex, bool artifacted) {
  cardioArtifactHistory_.push_back(artifacted ? 1 : 0);
  if (!artifacted) {
    stressIndex_ = stressIndex;
  }
}

void PhysiologicalStatesDataHandler::UpdateBaselines() {
  if (IsFullArtifact() || calibrated_) {
    return;
  }
  const auto time = utils::FromTicks(timePoint_);
  // The order must match BaselineIndex, since the loop pairs values and baselines by position.
  const float values[kBaselineCount] = {alpha_, beta_, alphaSubBandRatio_, betaSubBandRatio_, betaOverAlpha_};
  for (std::size_t i = 0; i < kBaselineCount; ++i) {
    if (!baselines_[i].IsFull()) {
      baselines_[i].PushNFB(values[i], time);
    }
  }
  if (std::all_of(baselines_.begin(), baselines_.end(), [](const Baseline& b) { return b.IsFull(); })) {
    // Set before the callback runs, so a listener already sees the handler as calibrated. It also
    // ends the calls to this step from OnBands, so the medians are reported once.
    calibrated_ = true;
    medians_ = {baselines_[kAlpha].Get(50), baselines_[kBeta].Get(50), baselines_[kAlphaSubBand].Get(50),
                baselines_[kBetaSubBand].Get(50), baselines_[kBetaOverAlpha].Get(50)};
    onBaselines(*this, medians_);
  }
}

void PhysiologicalStatesDataHandler::CalculateStates() {
  if (!periodTimer_.IsRunning()) {
    periodTimer_.Start(period_);
  }
  // Periods are closed only when a band step arrives. The closing step's artifact flag is already
  // in the history and counts for the old period, while its weights go into the new one.
  if (periodTimer_.Expired()) {
    auto states = sums_;
    float* weights[] = {&states.raisedAlpha,     &states.raisedAlphaMixed, &states.neutral,
                        &states.raisedBetaAlpha, &states.highBetaAlpha,    &states.cardioStress};
    // A period made up entirely of full artifacts has a count of 0 and reports zeros instead of
    // dividing by it.
    for (float* w : weights) {
      *w = count_ > 0 ? *w / static_cast<float>(count_) : 0.0F;
    }
    states.eegArtifacts = MostlyArtifacts(eegArtifactHistory_);
    states.cardioArtifacts = MostlyArtifacts(cardioArtifactHistory_);
    onStates(*this, states);
    sums_ = {};
    count_ = 0;
    eegArtifactHistory_.clear();
    cardioArtifactHistory_.clear();
    periodTimer_.Start(period_);
  }
  // This test follows the period check so that artifact steps can still close a period.
  if (IsFullArtifact()) {
    return;
  }
  const auto w = ps::WeightsOf(ps::ComputeFactors(
      {alpha_, alphaSubBandRatio_, betaSubBandRatio_, thetaAlphaOverBeta_, betaOverAlpha_, stressIndex_, medians_}));
  ++count_;
  sums_.raisedAlpha += w.raisedAlpha;
  sums_.raisedAlphaMixed += w.raisedAlphaMixed;
  sums_.neutral += w.neutral;
  sums_.raisedBetaAlpha += w.raisedBetaAlpha;
  sums_.highBetaAlpha += w.highBetaAlpha;
  sums_.cardioStress += w.cardioStress;
}

}  // namespace kestrel::core::processor
