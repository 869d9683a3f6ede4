#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "Include/Core/physiological_states_records.h"
#include "Include/Signal/nfb_baseline.h"
#include "Include/Utils/time.h"
#include "Include/Utils/timer.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::physiological_states {

// What one step's measures are, relative to the calibration's medians.
struct StepInputs {
  float alpha = 0.0F;
  float alphaSubBandRatio = 0.0F;
  float betaSubBandRatio = 0.0F;
  float thetaAlphaOverBeta = 0.0F;
  float betaOverAlpha = 0.0F;
  float stressIndex = 0.0F;
  Baselines medians;
};

// The five sigmoid factors of one step, in single precision: B raised alpha,
// G the mixed share of it, H cardio stress, M raised beta over alpha, T its
// high share.
struct StepFactors {
  float b = 0.0F;
  float g = 0.0F;
  float h = 0.0F;
  float m = 0.0F;
  float t = 0.0F;
};

StepFactors ComputeFactors(const StepInputs& in);
// The six weights of one step (the flags stay false); they sum to 1 up to
// float error whenever the factors are finite.
PhysiologicalStates WeightsOf(const StepFactors& f);
// upper / lower when lower > 0, else 0.
float SubBandRatio(float lower, float upper);

}  // namespace kestrel::physiological_states

namespace kestrel::core::processor {

// Combines band values, the individual sub-band ratios and the heart's stress
// index into six state weights. After StartCalibration, clean band steps fill
// five baselines (alpha, beta, the two sub-band ratios, beta over alpha; 99
// entries at least 0.3 s apart); once they are full it reports their medians
// (onBaselines) and from then on weighs every clean band step and reports the
// averages of each period (onStates). Runs on the session thread only; the
// proxy may be null (the handler does not use it).
class PhysiologicalStatesDataHandler : public DataHandler {
 public:
  using StatesCallback =
      std::function<void(PhysiologicalStatesDataHandler&, const physiological_states::PhysiologicalStates&)>;
  using BaselinesCallback =
      std::function<void(PhysiologicalStatesDataHandler&, const physiological_states::Baselines&)>;

  static constexpr float kDefaultPeriodSec = 60.0F;

  explicit PhysiologicalStatesDataHandler(DataProxy* proxy);
  ~PhysiologicalStatesDataHandler() override = default;

  // One band step. A step whose flags are all set (and not empty) is a full
  // artifact: it keeps the stored bands and adds nothing, but counts in the
  // period's artifact history. Then calibrates or weighs (see the class).
  void OnBands(std::int64_t timePoint, float alpha, float beta, float theta, std::vector<std::uint8_t> artifacts);
  // One stress-index update; an artifact keeps the previous index but counts
  // in the period's cardio artifact history.
  void OnCardio(float stressIndex, bool artifacted);

  // The period in seconds; it applies from the next period on. 0 (or less)
  // closes a period at practically every step.
  void SetCalculationPeriod(float seconds) { period_ = seconds; }
  void StartCalibration() { calibrationRequested_ = true; }
  void SetAlphaSubBandRatio(float ratio) { alphaSubBandRatio_ = ratio; }
  void SetBetaSubBandRatio(float ratio) { betaSubBandRatio_ = ratio; }

  // Calibration step: pushes the current measures into the baselines not yet full.
  void UpdateBaselines();
  // States step: closes the period when it is over, then weighs the current measures.
  void CalculateStates();

  bool IsCalibrated() const { return calibrated_; }
  float GetCalculationPeriod() const { return period_; }
  float GetStressIndex() const { return stressIndex_; }
  float GetAlphaSubBandRatio() const { return alphaSubBandRatio_; }
  float GetBetaSubBandRatio() const { return betaSubBandRatio_; }

  StatesCallback onStates = [](PhysiologicalStatesDataHandler&, const physiological_states::PhysiologicalStates&) {};
  BaselinesCallback onBaselines = [](PhysiologicalStatesDataHandler&, const physiological_states::Baselines&) {};

 private:
  using Baseline = nfb::NFBBaseline<utils::TimePoint>;
  enum BaselineIndex { kAlpha, kBeta, kAlphaSubBand, kBetaSubBand, kBetaOverAlpha, kBaselineCount };

  bool IsFullArtifact() const;

  std::int64_t timePoint_ = 0;
  float alpha_ = 0.0F;
  float beta_ = 0.0F;
  float theta_ = 0.0F;
  float alphaSubBandRatio_ = 0.0F;
  float betaSubBandRatio_ = 0.0F;
  float thetaAlphaOverBeta_ = 0.0F;
  float betaOverAlpha_ = 0.0F;
  float stressIndex_ = 0.0F;
  std::vector<std::uint8_t> artifacts_;
  physiological_states::PhysiologicalStates sums_;
  float period_ = kDefaultPeriodSec;
  utils::Timer periodTimer_;
  std::uint32_t count_ = 0;
  std::array<Baseline, kBaselineCount> baselines_{Baseline{30.0F, 0.3F}, Baseline{30.0F, 0.3F}, Baseline{30.0F, 0.3F},
                                                  Baseline{30.0F, 0.3F}, Baseline{30.0F, 0.3F}};
  bool calibrated_ = false;
  // The baselines' medians, fixed when they are full (they are never pushed again).
  physiological_states::Baselines medians_;
  bool calibrationRequested_ = false;
  std::vector<std::uint8_t> eegArtifactHistory_;
  std::vector<std::uint8_t> cardioArtifactHistory_;
};

}  // namespace kestrel::core::processor
