/*
 * Gathers samples for two consumers with different rhythms: the minute upload, which takes its
 * lists and leaves them empty, and the fatigue watch, which works on its own samples and carries
 * its values from step to step. Taking the minute leaves the watch alone, and resetting the watch
 * leaves the minute's lists alone.
 */
#include "app/bloc/device/session_uploads.h"

#include <utility>

// The accumulated fatigue is stored twice, since takeMinute empties acFatigueScores_ while the
// watch still needs its own copy. The concentration goes to the watch alone; the minute gets its
// concentration scores from the MinuteScores given to takeMinute.
void SessionUploads::addProductivity(double accumulatedFatigue, double concentration) {
  concentrationSamples_.push_back(concentration);
  acFatigueSamples_.push_back(accumulatedFatigue);
  acFatigueScores_.push_back(accumulatedFatigue);
}

void SessionUploads::addFeedback(const FeedbackBands& bands) {
  alphaValues_.push_back(bands.alpha);
  betaValues_.push_back(bands.beta);
  thetaValues_.push_back(bands.theta);
}

// std::exchange leaves each member list empty for the next minute, which a plain move would not
// promise by its form.
MinuteUpload SessionUploads::takeMinute(MinuteScores scores) {
  return {
      .emotions = std::exchange(emotions_, {}),
      .lists =
          {
              .acFatigueScores = std::exchange(acFatigueScores_, {}),
              .heartRates = std::exchange(heartRates_, {}),
              .productivityStates = std::exchange(productivityStates_, {}),
              .fatigueScores = std::move(scores.fatigue),
              .gravityScores = std::move(scores.gravity),
              .concentrationScores = std::move(scores.concentration),
              .relaxationScores = std::move(scores.relaxation),
              .alphaValues = std::exchange(alphaValues_, {}),
              .betaValues = std::exchange(betaValues_, {}),
              .thetaValues = std::exchange(thetaValues_, {}),
          },
  };
}

fatigue_watch::Step SessionUploads::watchStep(std::optional<app::Instant>& acFatigueStart,
                                              std::optional<app::Instant>& restUntil, double comparatorY,
                                              app::Instant now) {
  // Looked at before the step, which is handed both lists. The flag is only ever set here;
  // startWatch and resetWatch clear it.
  if (!acFatigueSamples_.empty() && !concentrationSamples_.empty()) medianMeasured_ = true;
  // The step works on one set of values, made from two members and the caller's two times; all
  // four are copied back below, so the caller's optionals change too.
  fatigue_watch::Values values{acFatigueValue_, concentrationMedian_, acFatigueStart, restUntil};
  const fatigue_watch::Step step =
      fatigue_watch::step(values, acFatigueSamples_, concentrationSamples_, comparatorY, restComparators_, now);
  acFatigueValue_ = values.acFatigueValue;
  concentrationMedian_ = values.concentrationMedian;
  acFatigueStart = values.acFatigueStart;
  restUntil = values.restUntil;
  return step;
}

void SessionUploads::resetWatch() {
  acFatigueValue_ = 0;
  concentrationMedian_ = 0;
  medianMeasured_ = false;
  acFatigueSamples_.clear();
  concentrationSamples_.clear();
}
