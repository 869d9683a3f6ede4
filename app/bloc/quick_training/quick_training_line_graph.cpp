// The guided meditation and the two line-graph trainings (custom relax, skill).

#include <algorithm>
#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/constants/sounds.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace {

// Runs the guided meditation and the line-graph trainings as timer-driven loops on the cubit. A
// 120 ms main timer averages a live buffer, compares the result with a threshold and moves the
// sound volumes, while a 250 ms secondary timer adds that reading to the two charts and emits the
// execution state. Both timers share one run struct, so a chart sample is whatever the last main
// tick computed. A start needs the source lists and totalDuration set beforehand, and both kinds
// finish through onQuickCourseTrainingCompleted, which reports the charts and then resets the run.
struct MeditationRun {
  std::chrono::seconds pause{0};
  TrainingFeedback feedbackType = TrainingFeedback::relaxValue;
  // The guide track now playing, by its place among the background sources.
  std::optional<std::size_t> guideIndex;
  double feedback = 0;
  double baseline = 0;
  double threshold = 0;
};

// Lives behind a shared pointer held by the timer closures, because the start method returns long
// before the first tick reads it.
struct LineGraphRun {
  double feedback = 0;
  double threshold = 0;
};

}  // namespace

// Both samples take the same instant, so the two charts stay aligned entry by entry. Every call
// clears the pending mark, even one that passes false, so callers read isChartMarkRequired into
// the argument first and one request marks one sample.
void QuickTrainingCubit::addChartData(bool isMarked, double value, double threshold) {
  const app::Instant now = app::wallClockNow();
  feedbackChart.push_back(ChartData{value, now, isMarked});
  thresholdChart.push_back(ChartData{threshold, now, isMarked});
  isChartMarkRequired.reset();
}

double QuickTrainingCubit::guidedMeditationFeedback(TrainingFeedback type) const {
  switch (type) {
    case TrainingFeedback::relaxValue: return relaxValueBuffer.average();
    case TrainingFeedback::concentrationScore: return concentrationScoreBuffer.average();
    case TrainingFeedback::iapfPower:
    case TrainingFeedback::guideWithoutFeedback:
    case TrainingFeedback::alphaGravityScore: break;
  }
  return 0;
}

double QuickTrainingCubit::guidedMeditationBaseline(TrainingFeedback type) const {
  switch (type) {
    case TrainingFeedback::relaxValue: return relaxBaseline;
    case TrainingFeedback::concentrationScore: return concentrationBaseline;
    case TrainingFeedback::iapfPower: return quickCalibrationValue;
    // With no feedback the baseline, the threshold and the reading are all 0; since 0 is not above
    // 0, the target volume only steps down and stays at 0.
    case TrainingFeedback::guideWithoutFeedback: return 0;
    case TrainingFeedback::alphaGravityScore: return alphaGravityBaseline;
  }
  return 0;
}

void QuickTrainingCubit::onQuickCourseTrainingCompleted(TrainingFeedback trainingFeedback,
                                                        double recommendedThreshold) {
  app::debugTrace(QStringLiteral("🚨🚨🚨 \"SKILL TRAINING\" COMPLETED!"));
  showTrainingFinishedNotification();
  // The state is built before the reset because elapsed() reads the stopwatch, which belongs to
  // the run's times that the reset ends.
  emitState(LineGraphTrainingCompleted{trainingFeedback, elapsed(), feedbackChart, thresholdChart, recommendedThreshold,
                                       getAvgValueInChartData(thresholdChart), getAvgValueInChartData(feedbackChart),
                                       getMinValueInChartData(feedbackChart), getMaxValueInChartData(feedbackChart)});
  resetTraining();
}

void QuickTrainingCubit::startMeditation(app::Duration pause, const QuickTraining& training,
                                         TrainingFeedback feedbackType) {
  auto run = std::make_shared<MeditationRun>();
  run->pause = std::chrono::duration_cast<std::chrono::seconds>(pause);
  run->feedbackType = feedbackType;
  app::debugTrace(
      QStringLiteral("🚨🚨🚨 STARTING GUIDED MEDITATION:\nBackground: %1 | Positive: %2 | %3 | pause %4 s | %5")
          .arg(backgroundSources.size())
          .arg(positiveSources.size())
          .arg(app::DurationExtensions::toMMSS(totalDuration))
          .arg(run->pause.count())
          .arg(toString(feedbackType)));
  // Set before the timers start, since the main tick ends the run when no training is set.
  currentTraining = training;
  const auto id = runId();
  // Without background sources the guide index stays empty and no listener is attached; the run
  // then goes by its timers alone.
  if (!backgroundSources.empty()) {
    run->guideIndex = 0;
    backgroundPlayer().setVolume(1);
    // Guide tracks must not loop, as the sequence advances on the end of a track.
    backgroundPlayer().setLooping(false);
    backgroundPlayer().setSource(backgroundSources.front());
    backgroundPlayer().play();
    // The guide sequence follows the end of each guide track.
    guideSubscription = backgroundPlayer().onComplete([this, run, id] {
      // The run id guards against a completion arriving after a reset, when the index would belong
      // to an ended run.
      if (!isCurrentRun(id) || !run->guideIndex) return;
      const std::size_t index = *run->guideIndex;
      const std::size_t count = backgroundSources.size();
      app::debugTrace(QStringLiteral("AUDIO COMPLETED: %1 / %2").arg(index + 1).arg(count));
      if (index + 1 < count) {
        // The index moves on only once the pause is over. With three tracks and a 10 s pause, the
        // end of track 0 waits 10 s and then starts track 1; the end of track 2 finds no successor
        // and drops the listener. Keeping the wait in runWait lets a reset cancel it.
        runWait = appScheduler().callAfter(run->pause, [this, run, id, index] {
          if (!isCurrentRun(id)) return;
          run->guideIndex = index + 1;
          if (state().is<GuidedMeditationInExecution>()) {
            backgroundPlayer().setSource(backgroundSources[index + 1]);
            backgroundPlayer().play();
          }
        });
      } else {
        app::debugTrace(QStringLiteral("🚨🚨 ALL BACKGROUND AUDIO COMPLETED!!"));
        guideSubscription.cancel();
      }
    });
  }
  if (feedbackType != TrainingFeedback::guideWithoutFeedback)
    playLooping(positivePlayer(),
                positiveSources.empty() ? AudioSource(Images::sourceBirdsPos) : positiveSources.front());
  run->feedback = guidedMeditationFeedback(feedbackType);
  run->baseline = guidedMeditationBaseline(feedbackType);
  // The threshold lies 20 percent of the baseline's magnitude above it. Taking the absolute value
  // keeps it above for negative baselines too: 2 gives 2.4, and -2 gives -1.6 rather than -2.4.
  run->threshold = run->baseline + std::abs(run->baseline) * 0.2;
  // Gives both charts a first sample at once instead of 250 ms later.
  addChartData(false, run->feedback, run->threshold);
  timeLeft = totalDuration - elapsed();
  stopwatch.start();
  emitState(GuidedMeditationInExecution{timeLeft, run->feedback, run->threshold});

  mainTimer = appScheduler().callEvery(120ms, [this, run] {
    run->feedback = guidedMeditationFeedback(run->feedbackType);
    timeLeft = totalDuration - elapsed();
    // Despite its name, the check is true while the run may go on, so a false result is what
    // completes the meditation. It needs the timeLeft computed just above.
    if (!checkIsTrainingFinished()) {
      mainTimer.cancel();
      onQuickCourseTrainingCompleted(run->feedbackType, run->threshold);
      return;
    }
    // The target volume moves 0.025 per tick, so going from silence to full takes 40 ticks, about
    // 4.8 s. A reading equal to the threshold counts as bad and lowers it.
    positiveVolume = std::clamp(positiveVolume + (run->feedback > run->threshold ? 0.025 : -0.025), 0.0, 1.0);
    // During the first 4 s the player's own volume walks towards the target in the same small
    // steps, so a start volume far from the target causes no jump. After that the target is
    // applied directly.
    if (timeLeft > totalDuration - app::Duration(4s)) {
      const double now = positivePlayer().volume();
      positivePlayer().setVolume(std::clamp(now + (now < positiveVolume ? 0.025 : -0.025), 0.0, 1.0));
    } else {
      positivePlayer().setVolume(positiveVolume);
    }
    app::debugTrace(QStringLiteral("EXECUTING | Level: %1 | feedback %2 | threshold %3 | baseline %4 %5 | %6 | left %7 "
                                   "| volumes %8 / %9")
                        .arg(currentLevel + 1)
                        .arg(run->feedback, 0, 'f', 2)
                        .arg(run->threshold, 0, 'f', 2)
                        .arg(run->baseline, 0, 'f', 2)
                        .arg(run->feedback > run->threshold ? QStringLiteral("✅") : QStringLiteral("❌"))
                        .arg(app::DurationExtensions::toMMSS(elapsed()), app::DurationExtensions::toMMSS(timeLeft))
                        .arg(positiveVolume)
                        .arg(negativeVolume));
  });
  // Only redraws what the main tick left in the run: feedback and timeLeft are not recomputed here
  // and may be up to one main tick old.
  secondaryTimer = appScheduler().callEvery(250ms, [this, run] {
    addChartData(isChartMarkRequired.value_or(false), run->feedback, run->threshold);
    emitState(GuidedMeditationInExecution{timeLeft, run->feedback, run->threshold});
  });
}

// Any type other than skillTraining runs as the relax variant. The choice is made once and fixes
// the buffer, the baseline and the reported feedback type together.
void QuickTrainingCubit::startQuickCourseTraining(const QuickTraining& training) {
  const bool skill = training.type == QuickTrainingType::skillTraining;
  const auto feedbackValue = [this, skill] {
    return skill ? alphaGravityScoreBuffer.average() : relaxValueBuffer.average();
  };
  const double baseline = skill ? alphaGravityBaseline : relaxBaseline;
  auto run = std::make_shared<LineGraphRun>();
  run->feedback = feedbackValue();
  run->threshold = baseline;
  app::debugTrace(QStringLiteral("🚨🚨🚨 STARTING SKILL TRAINING:\nBackground: %1 | Positive: %2 | Negative: %3 | %4")
                      .arg(backgroundSources.size())
                      .arg(positiveSources.size())
                      .arg(negativeSources.size())
                      .arg(app::DurationExtensions::toMMSS(totalDuration)));
  currentTraining = training;
  initPlaylist();
  stopwatch.start();
  // Captures the run by pointer but the baseline by value, so each state carries fresh readings
  // next to the baseline the run started with.
  const auto inExecution = [this, run, baseline] {
    return LineGraphTrainingInExecution{elapsed(),
                                        run->feedback,
                                        run->threshold,
                                        baseline,
                                        getAvgValueInChartData(thresholdChart),
                                        getAvgValueInChartData(feedbackChart),
                                        getMaxValueInChartData(feedbackChart)};
  };
  emitState(inExecution());

  mainTimer = appScheduler().callEvery(120ms, [this, run, skill, baseline, feedbackValue] {
    run->feedback = feedbackValue();
    timeLeft = totalDuration - elapsed();
    // Unlike the meditation, the level index plays no part here; a missing training, used-up time
    // or a requested stop ends the run. A timeLeft of exactly 0 already completes it.
    if (!currentTraining || timeLeft <= app::Duration(0) || stopRequested) {
      mainTimer.cancel();
      // Recommends the starting baseline, not the threshold in use: with a baseline of 0.5 and a
      // custom threshold of 0.7, the completed state carries 0.5.
      onQuickCourseTrainingCompleted(skill ? TrainingFeedback::alphaGravityScore : TrainingFeedback::relaxValue,
                                     baseline);
      return;
    }
    // Read on every tick, so a threshold changed mid-run applies within 120 ms. If the custom
    // value is cleared, the run keeps the last one instead of returning to the baseline.
    if (customThreshold) run->threshold = *customThreshold;
    run->feedback > run->threshold ? positiveFeedback() : negativeFeedback();
    // The feedback calls only step the target volumes; this limits them and passes them to the
    // players.
    applyVolumes();
    app::debugTrace(QStringLiteral("EXECUTING TRAINING! | Level: %1 | feedback %2 | threshold %3 %4 | custom %5 | %6 | "
                                   "left %7 | volumes %8 / %9")
                        .arg(currentLevel + 1)
                        .arg(run->feedback, 0, 'f', 4)
                        .arg(run->threshold, 0, 'f', 3)
                        .arg(run->feedback > run->threshold ? QStringLiteral("✅") : QStringLiteral("❌"))
                        .arg(customThreshold ? QString::number(*customThreshold) : QStringLiteral("none"))
                        .arg(app::DurationExtensions::toMMSS(elapsed()), app::DurationExtensions::toMMSS(timeLeft))
                        .arg(positiveVolume)
                        .arg(negativeVolume));
  });
  secondaryTimer = appScheduler().callEvery(250ms, [this, run, inExecution] {
    // The sample goes in before the state is built, so the averages and maximum in that state
    // include it.
    addChartData(isChartMarkRequired.value_or(false), run->feedback, run->threshold);
    emitState(inExecution());
  });
}
