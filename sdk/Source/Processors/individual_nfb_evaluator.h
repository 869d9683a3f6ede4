#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Include/Core/band_table.h"
#include "Include/Core/individual_nfb.h"
#include "Include/Signal/individual_nfb_stage.h"
#include "Include/Signal/welch.h"

namespace kestrel::core {

// Measures the user's individual alpha frequency and band from the spectra of
// timed calibration stages: it averages the clean windows inside each stage's
// ranges per condition and, when the last stage ends, computes the band or a
// failure reason. Stage time is measured on the monotonic clock of the event
// queues (kestrel::event::GetQueueClock), so a change of the wall clock does not
// end or stretch a stage. Runs on its owner's thread; not thread-safe.
class IndividualNFBEvaluator {
 public:
  using Spectra = std::vector<signal_tools::Spectrum>;
  // Called when a calibration ends, successfully or not.
  using CalibratedCallback = std::function<void(IndividualNFBEvaluator&, const nfb::IndividualNFBOutcome&)>;
  // Called when a stage that is not the last one ends.
  using StageFinishedCallback = std::function<void(IndividualNFBEvaluator&, nfb::IndividualNFBStageInfo)>;

  IndividualNFBEvaluator();

  // Starts a stage, replacing a running one (accumulated data stay). A request
  // that arrives after the running stage has run out but before the window
  // step that closes it is ignored. A final stage that starts when no stage has
  // been started since the previous one ended switches to relaxed rules.
  void StartStage(nfb::IndividualNFBStageInfo stage);

  // One spectrum step: per channel (frequencies, power), and per channel an
  // artifact flag (non-zero: artifact; a missing flag counts as an artifact).
  // Closes the running stage once its duration has passed (that step's window
  // is not used), else accumulates the clean channels when the step falls in
  // one of the stage's ranges. A step without channels is skipped.
  void ProcessWindow(const Spectra& spectra, std::span<const std::uint8_t> artifacts);

  // The individual band table; its alpha edges change only after a successful
  // calibration outside relaxed mode, its individual alpha frequency after any success.
  const BandTable& GetBands() const { return bands_; }
  const nfb::IndividualNFBOutcome& GetOutcome() const { return outcome_; }
  bool HasStage() const { return stage_.has_value(); }
  bool IsRelaxed() const { return relaxed_; }
  std::uint64_t GetStageIndex() const { return stageIndex_; }

  CalibratedCallback onCalibrated = [](IndividualNFBEvaluator&, const nfb::IndividualNFBOutcome&) {};
  StageFinishedCallback onStageFinished = [](IndividualNFBEvaluator&, nfb::IndividualNFBStageInfo) {};

 private:
  double SecondsSinceStageStart() const;
  bool EarlyFailure(std::size_t channels) const;
  void Finalize();
  void Fail(nfb::CalibrationFailReason reason);
  void Reset();

  BandTable bands_;
  std::optional<nfb::IndividualNFBStageInfo> stage_;
  std::vector<float> sum0_;
  std::vector<float> sum1_;
  std::int32_t accepted0_ = 0;
  std::int32_t total0_ = 0;
  std::int32_t accepted1_ = 0;
  std::int32_t total1_ = 0;
  std::vector<float> frequencies_;
  // Monotonic time when the running stage started.
  std::chrono::nanoseconds stageStart_{};
  float minAccepted0_ = 0.5f;
  float minAccepted1_ = 0.5f;
  std::uint64_t stagesStarted_ = 0;
  bool relaxed_ = false;
  std::uint64_t stageIndex_ = 1;
  nfb::IndividualNFBOutcome outcome_{nfb::CalibrationFailReason::None};
};

}  // namespace kestrel::core
