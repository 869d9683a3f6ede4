#pragma once

// What the session's calibrations have found: the individual indexes of the last
// individual calibration (or why it failed), the baselines of the baseline calibration,
// the feedback bands' baselines and the low-signal watch. Values in, values out: the
// device holder feeds it the library's results, then emits the states and posts the
// session record. UI thread only.

#include <cstddef>
#include <optional>
#include <vector>

#include "app/bloc/device/nfb_classifier.h"
#include "app/bloc/device/session.h"

// One feedback sample's three bands.
struct FeedbackBands {
  double alpha = 0;
  double beta = 0;
  double theta = 0;
};

class CalibrationResults {
 public:
  // The artifact samples in a row (up to this many) after which the signal counts as
  // low; it counts as good again once as many clean samples have come back.
  static constexpr int kLowSignalSamples = 40;

  // A new session: its calibration has not failed (yet).
  void sessionStarted() { calibrationFailed_ = false; }
  // The individual calibration succeeded with these indexes.
  void succeeded(double iaf, double iapf, double normalizedPower);
  // The individual calibration failed; a failure without a known reason is kept as the
  // general one (TooManyArtifacts).
  void failed(FailReason reason);
  // Forget the indexes: the alpha frequency with the normalized power, the peak frequency
  // apart (the holder drops them at different steps).
  void clearIaf() { iaf_ = normalizedPower_ = 0; }
  void clearIapf() { iapf_ = 0; }
  void clearNormalizedPower() { normalizedPower_ = 0; }

  // The baselines of a baseline calibration or of new individual indexes.
  void setBaselines(double fatigue, double gravity, double concentration);
  void setRelaxBaseline(double relax) { relaxBaseline_ = relax; }

  // One feedback sample, kept and returned; none (and nothing kept) without all three
  // bands. The first entry of each band counts.
  std::optional<FeedbackBands> addFeedback(const std::vector<FeedbackData>& list);
  // The bands' baselines become the means of the samples since the last calculation;
  // false, with the baselines as they were, when a band has no sample.
  bool takeFeedbackBaselines();
  // The number of samples behind the next calculation, per band.
  std::size_t feedbackSamples() const { return alphaSamples_.size(); }

  // One artifacts report (`low`: two channels artifacted); the new low-signal flag when
  // it changed.
  std::optional<bool> addArtifacts(bool low);
  // Starts the low-signal count again from zero; the flag stays.
  void resetSignalWatch() { lowSignalCount_ = 0; }

  bool isCalibrationFailed() const { return calibrationFailed_; }
  FailReason failReason() const { return failReason_; }
  double iaf() const { return iaf_; }
  double iapf() const { return iapf_; }
  double individualNormalizedPower() const { return normalizedPower_; }
  double fatigueBaseline() const { return fatigueBaseline_; }
  double gravityBaseline() const { return gravityBaseline_; }
  double concentrationBaseline() const { return concentrationBaseline_; }
  double relaxBaseline() const { return relaxBaseline_; }
  std::optional<double> alphaBaseline() const { return alphaBaseline_; }
  std::optional<double> betaBaseline() const { return betaBaseline_; }
  std::optional<double> thetaBaseline() const { return thetaBaseline_; }
  bool eegLow() const { return eegLow_; }
  int lowSignalCount() const { return lowSignalCount_; }

 private:
  bool calibrationFailed_ = false;
  FailReason failReason_ = FailReason::TooManyArtifacts;
  double iaf_ = 0;
  double iapf_ = 0;
  double normalizedPower_ = 0;
  double fatigueBaseline_ = 0;
  double gravityBaseline_ = 0;
  double concentrationBaseline_ = 0;
  double relaxBaseline_ = 0;
  std::optional<double> alphaBaseline_, betaBaseline_, thetaBaseline_;
  std::vector<double> alphaSamples_, betaSamples_, thetaSamples_;
  bool eegLow_ = false;
  int lowSignalCount_ = 0;
};
