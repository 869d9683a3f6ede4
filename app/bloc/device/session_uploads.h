#pragma once

// What the device session gathers for the backend and for the accumulated-fatigue watch
// while a calibrated session runs: the minute's lists that the minute upload averages,
// the watch's samples and values, the fatigue state and today's slots. Values in, values
// out: the device holder's timers take the minute, run the watch step, send and emit.
// UI thread only.

#include <optional>
#include <vector>

#include "app/bloc/device/calibration_results.h"
#include "app/bloc/device/device_screen_state.h"
#include "app/bloc/device/emotions_cardio.h"
#include "app/bloc/device/fatigue_watch.h"
#include "app/bloc/device/live_series.h"
#include "app/bloc/device/minute_uploads.h"
#include "app/models/network/statistics_records.h"
#include "app/utils/instant.h"

// One minute's worth of samples, handed over to the upload.
struct MinuteUpload {
  std::vector<EmotionsData> emotions;
  minute_uploads::MinuteLists lists;
};

class SessionUploads {
 public:
  void addEmotions(const EmotionsData& sample) { emotions_.push_back(sample); }
  // The 1-minute window's newest value.
  void addProductivityState(double value) { productivityStates_.push_back(value); }
  // A productivity sample's accumulated fatigue and concentration: for the minute and for
  // the watch.
  void addProductivity(double accumulatedFatigue, double concentration);
  void addHeartRate(double rate) { heartRates_.push_back(rate); }
  void addFeedback(const FeedbackBands& bands);
  // The minute's lists, with the live scores given, handed over; they start again empty.
  // The watch's samples are not part of it.
  MinuteUpload takeMinute(MinuteScores scores);

  // A new watch: no median measured yet.
  void startWatch() { medianMeasured_ = false; }
  // One second of the watch (fatigue_watch::step) on the samples since the last second:
  // moves the values, the start of the work period and the end of a rest on. A median
  // counts as measured from the first second that brought both kinds of samples.
  fatigue_watch::Step watchStep(std::optional<app::Instant>& acFatigueStart, std::optional<app::Instant>& restUntil,
                                double comparatorY, app::Instant now);
  // Drops the watch's values and samples; no median is measured afterwards.
  void resetWatch();

  void setAcFatigueState(AcFatigueState state) { acFatigueState_ = state; }
  void setFatigueSlots(std::vector<api::AcFatigueSlotData> list) { fatigueSlots_ = std::move(list); }

  double acFatigueValue() const { return acFatigueValue_; }
  double concentrationMedian() const { return concentrationMedian_; }
  bool isMedianMeasured() const { return medianMeasured_; }
  AcFatigueState acFatigueState() const { return acFatigueState_; }
  const std::vector<api::AcFatigueSlotData>& fatigueSlots() const { return fatigueSlots_; }
  // The minute's lists gathered so far.
  const std::vector<EmotionsData>& emotions() const { return emotions_; }
  const std::vector<double>& productivityStates() const { return productivityStates_; }
  const std::vector<double>& acFatigueScores() const { return acFatigueScores_; }
  const std::vector<double>& heartRates() const { return heartRates_; }

 private:
  std::vector<EmotionsData> emotions_;
  std::vector<double> productivityStates_, acFatigueScores_, heartRates_, alphaValues_, betaValues_, thetaValues_;
  std::vector<double> acFatigueSamples_, concentrationSamples_;
  double acFatigueValue_ = 0;
  double concentrationMedian_ = 0;
  bool medianMeasured_ = false;
  AcFatigueState acFatigueState_ = AcFatigueState::preparing;
  // The concentration bounds of rest detection: lower, upper.
  std::vector<double> restComparators_{1.0, 1.5};
  std::vector<api::AcFatigueSlotData> fatigueSlots_;
};
