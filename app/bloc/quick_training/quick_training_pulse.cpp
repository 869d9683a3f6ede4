// The pulse training: a heart-rate baseline, then three levels below a threshold.

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_rules.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace {

// Runs the pulse training in two phases. For 5 s a calibration timer collects heart-rate averages,
// whose mean becomes the baseline; then a 120 ms main tick handles sound, samples and the end of
// the run, while a 600 ms tick moves the level's progress. The ticks share one PulseRun: the main
// tick writes the feedback and samples that the progress tick scores and turns into the next
// threshold.
constexpr auto kPulseCalibration = 5s;
// Progress rises by 2, so from 96 two more good ticks, about 1.2 s, complete the level.
constexpr int kFadeFrom = 96;

struct PulseRun {
  std::optional<double> pulseBaseline;
  std::vector<double> calibrationValues;
  int progress = 0;
  double feedback = 0;
  double threshold = 0;
  std::vector<double> heartRateValues;
};

// Needs a non-empty vector, since it divides by the size; the caller checks this first.
double mean(const std::vector<double>& values) {
  return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}

}  // namespace

void QuickTrainingCubit::startPulseTraining(const QuickTraining& training) {
  currentTraining = training;
  app::debugTrace(QStringLiteral("Starting pulse training: background %1, positive %2, negative %3, %4")
                      .arg(backgroundSources.size())
                      .arg(positiveSources.size())
                      .arg(negativeSources.size())
                      .arg(app::DurationExtensions::toMMSS(totalDuration)));
  initPlaylist();
  auto run = std::make_shared<PulseRun>();
  const auto id = runId();
  // The stopwatch starts before the calibration, so those seconds count towards the planned
  // length.
  stopwatch.start();
  // The calibration takes the mean heart rate every 120 ms; an empty buffer has no heart
  // rate to give, so it adds nothing.
  calibrationTimer = appScheduler().callEvery(120ms, [this, run] {
    app::debugTrace(QStringLiteral("CALIBRATING PULSE!"));
    if (heartRateBuffer.length() > 0) run->calibrationValues.push_back(heartRateBuffer.average());
    emitState(PulseTrainingInExecution{elapsed(), true, 0, 0, 0, currentLevel});
  });

  // A good tick adds 2 and a bad one takes 1, so a level needs at least 50 good ticks, or 30 s.
  // The clamp makes 99 + 2 land exactly on 100, which the completion test relies on.
  const auto progressTick = [this, run] {
    if (run->feedback >= run->threshold) {
      run->progress = std::clamp(run->progress - 1, 0, 100);
    } else {
      run->progress = std::clamp(run->progress + 2, 0, 100);
      if (run->progress == 100) {
        // Recorded before the threshold and level change, so the entry describes the level just
        // finished.
        updateTrainingLevelInfo(currentLevel, elapsed(), 100, run->threshold);
        if (auto baseline = quick_training_rules::lowestHeartRatesMean(run->heartRateValues))
          run->pulseBaseline = baseline;
        // The next level must beat the last one's lowest rates by one beat: a mean of 68 gives 67.
        // Without such a mean the earlier baseline stays.
        run->threshold = run->pulseBaseline.value_or(0) - 1;
        run->heartRateValues.clear();
        ++currentLevel;
        run->progress = 0;
        maxLevelScore = 0;
        QStringList levels;
        for (const auto& level : levelsInfo) levels << level.toString();
        app::debugTrace(QStringLiteral("\n🎉🎉🎉 LEVEL COMPLETED 🎉🎉🎉\nNext level: %1 | threshold %2 | baseline %3 | %4")
                            .arg(currentLevel + 1)
                            .arg(run->threshold)
                            .arg(run->pulseBaseline.value_or(0))
                            .arg(levels.join(QStringLiteral(", "))));
        playLevelSignal(true);
      }
    }
    emitState(PulseTrainingInExecution{elapsed(), false, run->feedback, run->threshold, run->progress, currentLevel});
  };

  const auto mainTick = [this, run] {
    run->feedback = heartRateBuffer.average();
    timeLeft = totalDuration - elapsed();
    // Passing the third level makes currentLevel 3, and the next main tick completes the run.
    if (!currentTraining || timeLeft <= app::Duration(0) || currentLevel > 2) {
      const auto time = elapsed();
      // When time runs out mid-level, this stores that level's best progress.
      updateTrainingLevelInfo(currentLevel, time, maxLevelScore, run->threshold);
      mainTimer.cancel();
      app::debugTrace(QStringLiteral("Pulse training completed"));
      showTrainingFinishedNotification();
      emitState(PulseTrainingCompleted{time, run->progress, currentLevel, levelsInfo});
      resetTraining();
      return;
    }
    run->heartRateValues.push_back(run->feedback);
    levelTick({.feedback = run->feedback,
               .threshold = run->threshold,
               .baseline = run->pulseBaseline.value_or(0),
               .good = run->feedback < run->threshold,
               .progress = run->progress,
               .fadeFrom = kFadeFrom});
  };

  // After 5 s, and then at the next calibration tick that has a heart rate, the
  // calibration ends; a reset meanwhile ends the wait with the run.
  auto finish = std::make_shared<std::function<void()>>();
  *finish = [this, run, id, mainTick, progressTick, weakFinish = std::weak_ptr(finish)] {
    if (!isCurrentRun(id)) return;
    if (run->calibrationValues.empty()) {
      if (auto again = weakFinish.lock()) runWait = appScheduler().callAfter(120ms, [again] { (*again)(); });
      return;
    }
    app::debugTrace(QStringLiteral("CALIBRATION PULSE COMPLETED!"));
    // Stopped first, so no calibrating state follows the measured ones.
    calibrationTimer.cancel();
    run->pulseBaseline = mean(run->calibrationValues);
    run->progress = 0;
    run->feedback = heartRateBuffer.average();
    run->threshold = *run->pulseBaseline - 1;
    run->heartRateValues.clear();
    emitState(PulseTrainingInExecution{elapsed(), false, run->feedback, run->threshold, 0, currentLevel});
    mainTimer = appScheduler().callEvery(120ms, mainTick);
    secondaryTimer = appScheduler().callEvery(600ms, progressTick);
  };
  runWait = appScheduler().callAfter(kPulseCalibration, [finish] { (*finish)(); });
}
