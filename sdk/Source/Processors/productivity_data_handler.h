#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

#include <spdlog/logger.h>

#include "Include/Core/individual_nfb.h"
#include "Include/Core/productivity_records.h"
#include "Include/Signal/nfb_baseline.h"
#include "Include/Utils/time.h"
#include "Include/Utils/timer.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::core::processor {

// The computation of the productivity processor. From the alpha, beta and
// theta values of each step it derives fatigue, relaxation and concentration
// indices, keeps 30-second baselines of them (99 values, one per 0.3 s at most),
// a smoothed productivity score between 0 and 1, an accumulated fatigue over
// the 6000 largest clamped fatigue values, and classifies the user's state over
// a 100-second window when asked.
//
// Sends and uploads nothing; the processor reads its records. Runs on the
// session thread only. The 6000 top values are allocated once, here.
class ProductivityDataHandler : public DataHandler {
 public:
  static constexpr std::size_t kTopValueCount = 6000;
  static constexpr std::size_t kGravityRingSize = 45;
  static constexpr float kBaselineWindowSec = 30.0F;
  static constexpr float kBaselineStepSec = 0.3F;
  static constexpr double kStateWindowSec = 100.0;
  static constexpr float kScoreRate = 0.005F;

  // Logs to "Logs/Productivity.log" under `dataDirectory` (the logger is left
  // out, with a line in the proxy's log, when that file cannot be opened).
  ProductivityDataHandler(DataProxy* proxy, const std::filesystem::path& dataDirectory);

  // One step: the indices of (alpha, beta, theta) and, once calibrated and with
  // some channel clean, the accumulated fatigue. An empty flag list is clean.
  void SetData(utils::TimePoint time, float alpha, float beta, float theta, float alphaGravity,
               std::vector<std::uint8_t>&& artifacts);
  // Performs a pending baseline reset; true while the reverse-fatigue baseline is not full.
  bool IsCalibrating();
  // Feeds the baselines with the current value (nothing when every channel is in
  // artifact); on the step they become full stores their medians, starts the
  // state window when armed and, the first time, sets the productivity bounds.
  void UpdateBaselines();
  // One classification step of the running state window.
  void CalculateState();
  // The finished classification, once per request, after its window has ended.
  std::optional<productivity::IndexesState> GetState();
  // One smoothing step of the score; it stays put when every channel is in artifact.
  void UpdateProductivityScore(bool allChannelsInArtifact);

  const productivity::ProductivityValue& GetValue() const { return value_; }
  productivity::ProductivityBaselineState GetBaselines() const { return medians_; }
  // The last outcome of an individual NFB calibration (event 11).
  void SetIndividualNFB(const nfb::IndividualNFBOutcome& outcome);
  const nfb::IndividualNFBOutcome& GetIndividualNFB() const { return individualNFB_; }
  // The next IsCalibrating empties every baseline but the productivity one, and
  // a new state window follows once they are full again.
  void RequestState();
  // Accumulated fatigue starts again from 0 (the value shows it at the next clean step).
  void ResetAccumulatedFatigue();

  // The fatigue level of a concentration index x = beta / alpha: a fifth-degree
  // polynomial in single precision, clamped to [0, 1].
  static float FatigueLevel(float concentration);

  bool IsProductivityCalibrated() const { return productivityCalibrated_; }
  float GetLowerBound() const { return lowerBound_; }
  float GetUpperBound() const { return upperBound_; }

 private:
  using Baseline = nfb::NFBBaseline<utils::TimePoint>;

  // The individual alpha peak frequency of the outcome, 0 without data.
  float IndividualPeakFrequency() const;
  bool AllChannelsInArtifact() const;
  void AccumulateFatigue();
  // The bounds of the score from the productivity baseline, and the first score.
  void CalibrateProductivity();
  void LogDebug(std::string_view format, float value);

  std::optional<spdlog::logger> logger_;
  productivity::ProductivityValue value_;
  nfb::IndividualNFBOutcome individualNFB_ = nfb::CalibrationFailReason::None;
  productivity::IndexesState state_;
  std::vector<float> gravityRing_ = std::vector<float>(kGravityRingSize, 0.0F);
  float rateInEffect_ = kScoreRate;
  float gain_ = 1.0F;
  // The largest fatigue levels so far, as a heap with the smallest in front.
  std::vector<float> topValues_ = std::vector<float>(kTopValueCount, 0.0F);
  float topSum_ = 0.0F;
  bool resetBaselinesRequested_ = false;
  bool stateArmed_ = true;
  bool stateReportPending_ = true;
  utils::Timer stateWindow_;
  float lowerBound_;
  float upperBound_;
  Baseline gravity_{kBaselineWindowSec, kBaselineStepSec};
  Baseline relaxation_{kBaselineWindowSec, kBaselineStepSec};
  Baseline concentration_{kBaselineWindowSec, kBaselineStepSec};
  Baseline fatigue_{kBaselineWindowSec, kBaselineStepSec};
  Baseline reverseFatigue_{kBaselineWindowSec, kBaselineStepSec};
  Baseline productivity_{kBaselineWindowSec, kBaselineStepSec};
  std::vector<std::uint8_t> artifactHistory_;
  bool productivityCalibrated_ = false;
  std::uint32_t ringCount_ = 0;
  productivity::ProductivityBaselineState medians_;
};

}  // namespace kestrel::core::processor
