// The continuous concentration training and the concentration game.

#include <QStringList>

#include <algorithm>
#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_rules.h"
#include "app/constants/sounds.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace {

// Counted in 30 ms steps, so a level needs at least 60 seconds above the threshold; a twentieth of
// the counter is the percentage.
constexpr int kLevelCounterTop = 2000;
// The last 99 steps take about 3 seconds, enough for the 0.05 steps of the 120 ms timer to bring a
// full volume down to 0 before the signal.
constexpr int kFadeFrom = 1901;
constexpr double kGameThreshold = 0.8;
// The average has to stay below kGameThreshold for this long before the game starts.
constexpr auto kGameCalibration = 3800ms;

// Values shared by the two timers of one run. The main timer writes the feedback and the samples,
// the secondary timer the counter and the threshold; both callbacks hold the object through a
// shared_ptr.
struct ConcentrationRun {
  double feedback = 0;
  std::vector<double> scoreValues;
  int levelCounter = 0;
  double baseline = 0;
  double threshold = 0;
};

struct GameRun {
  double feedback = 0;
  std::vector<double> scoreValues;
  double thresholdConcentration = kGameThreshold;
  double thresholdRelaxation = kGameThreshold;
};

QString levelsText(const std::vector<TrainingLevelInfo>& levels) {
  QStringList texts;
  for (const auto& level : levels) texts << level.toString();
  return texts.join(QStringLiteral(", "));
}

}  // namespace

// Runs the continuous training on two timers: the 120 ms one samples the score, mixes the sounds
// and detects the end, the 30 ms one counts progress and changes levels. The playlist must have
// been prepared before, because the sound sources and totalDuration come from there.
void QuickTrainingCubit::startQuickTrainingForConcentration(const QuickTraining& training) {
  app::debugTrace(QStringLiteral("🚨🚨🚨 START TRAINING %1 (background %2, positive %3, negative %4, %5)")
                      .arg(QuickTrainingTypeExtension::title(training.type))
                      .arg(backgroundSources.size())
                      .arg(positiveSources.size())
                      .arg(negativeSources.size())
                      .arg(app::DurationExtensions::toMMSS(totalDuration)));
  // From here on new scores enter the buffer and new baselines are refused, so the baseline copied
  // below stays the one in force for the whole run.
  currentTraining = training;
  auto run = std::make_shared<ConcentrationRun>();
  run->feedback = concentrationScoreBuffer.average();
  run->baseline = concentrationBaseline;
  run->threshold = run->baseline * 0.8;
  initPlaylist();
  stopwatch.start();
  emitState(ConcentrationTrainingInExecution{elapsed(), run->feedback, run->threshold, 0, currentLevel});

  mainTimer = appScheduler().callEvery(120ms, [this, run] {
    run->feedback = concentrationScoreBuffer.average();
    // The check below reads timeLeft, so the remaining time has to be refreshed first.
    timeLeft = totalDuration - elapsed();
    if (checkIsTrainingFinished()) {
      run->scoreValues.push_back(run->feedback);
      levelTick({.feedback = run->feedback,
                 .threshold = run->threshold,
                 .baseline = run->baseline,
                 .good = run->feedback > run->threshold,
                 .progress = run->levelCounter,
                 .fadeFrom = kFadeFrom});
      return;
    }
    const auto time = elapsed();
    // The unfinished level is recorded with its best counter value, not its last: a best of 1500
    // gives 75 percent. This must come before the completed state, which carries levelsInfo.
    updateTrainingLevelInfo(currentLevel, time, std::llround(static_cast<double>(maxLevelScore) / 20), run->threshold);
    mainTimer.cancel();
    if (!stopRequested) showTrainingFinishedNotification();
    emitState(ConcentrationTrainingCompleted{time, levelsInfo});
    // Comes last because it clears the stopwatch and currentTraining, which the notification and
    // the time above still need. It also cancels the secondary timer.
    resetTraining();
  });

  secondaryTimer = appScheduler().callEvery(30ms, [this, run] {
    if (run->feedback > run->threshold) {
      run->levelCounter = std::clamp(run->levelCounter + 1, 0, kLevelCounterTop);
      if (run->levelCounter == kLevelCounterTop) {
        updateTrainingLevelInfo(currentLevel, elapsed(), 100, run->threshold);
        if (!run->scoreValues.empty()) {
          std::sort(run->scoreValues.begin(), run->scoreValues.end());
          // The next threshold comes straight from the scores of the level just won, while the
          // baseline stays as it was and is only logged. Without any sample the old threshold
          // stays in force.
          run->threshold = app::ListOffsetMedian::calculateOffsetMedian(run->scoreValues, 0.75);
        }
        run->scoreValues.clear();
        ++currentLevel;
        run->levelCounter = 0;
        // The best value belongs to one level; left standing, it would be credited to the next
        // level if the training ended early.
        maxLevelScore = 0;
        app::debugTrace(QStringLiteral("\n🎉🎉🎉 LEVEL COMPLETED 🎉🎉🎉\nNext level: %1 | threshold %2 | baseline %3 | %4")
                            .arg(currentLevel + 1)
                            .arg(run->threshold)
                            .arg(run->baseline)
                            .arg(levelsText(levelsInfo)));
        playLevelSignal(true);
      }
    } else if (positiveVolume <= 0) {
      // Progress is lost one step at a time, and only after the positive volume has reached 0, so
      // a short lapse costs nothing. Falling from 100 to 50 percent takes 1000 steps, or 30
      // seconds.
      run->levelCounter = std::clamp(run->levelCounter - 1, 0, kLevelCounterTop);
    }
    emitState(ConcentrationTrainingInExecution{elapsed(), run->feedback, run->threshold,
                                               std::llround(run->levelCounter / 20.0), currentLevel});
  });
}

// Waits until the average concentration score has stayed below 0.8 for 3.8 seconds, then starts
// the game. The wait has no time limit of its own; resetTraining and onClose cancel its timer.
void QuickTrainingCubit::startConcentrationCalibration(const QuickTraining& training) {
  // Set before the first tick because scores are dropped while there is no current training.
  currentTraining = training;
  stopwatch.start();
  calibrationTimer = appScheduler().callEvery(120ms, [this, training] {
    const double average = concentrationScoreBuffer.average();
    const bool below = average < kGameThreshold;
    // One average of 0.8 or more discards the time collected so far. With ticks of 120 ms, about
    // 32 low readings in a row are needed to pass 3800 ms.
    if (!below) stopwatch.reset();
    const bool calibrated = stopwatch.elapsed() >= kGameCalibration;
    if (calibrated) {
      // Stopped before the time is read, so the last calibration state shows the moment at which
      // the condition was met.
      stopwatch.stop();
      calibrationTimer.cancel();
    }
    const auto time = elapsed();
    app::debugTrace(QStringLiteral("Calibrating concentration:  %1 ms | threshold 0.8 | average %2 %3")
                        .arg(std::chrono::duration_cast<std::chrono::milliseconds>(time).count())
                        .arg(average, 0, 'f', 2)
                        .arg(below ? QStringLiteral("✅") : QStringLiteral("❌")));
    emitState(ConcentrationTrainingGameCalibrating{average, kGameThreshold, time});
    // The game starts after the calibration's last state.
    if (calibrated) startConcentrationGameTraining(training);
  });
}

// Plays the two-level game: the 250 ms timer samples the score, sets the positive volume and
// detects the end, while the 80 ms timer watches the square's position and changes levels.
void QuickTrainingCubit::startConcentrationGameTraining(const QuickTraining& training) {
  app::debugTrace(QStringLiteral("🚨🚨🚨 STARTING CONCENTRATION TRAINING-GAME:\nBackground: %1 | Positive: %2 | %3")
                      .arg(backgroundSources.size())
                      .arg(positiveSources.size())
                      .arg(app::DurationExtensions::toMMSS(totalDuration)));
  currentTraining = training;
  auto run = std::make_shared<GameRun>();
  run->feedback = concentrationScoreBuffer.average();
  playLooping(positivePlayer(),
              positiveSources.empty() ? AudioSource(Images::sourceBirdsPos) : positiveSources.front());
  if (!backgroundSources.empty()) {
    backgroundPlayer().setVolume(1);
    playLooping(backgroundPlayer(), backgroundSources.front());
  }
  // The stopwatch still holds the calibration time, which must not count towards the game's
  // duration or its level times.
  stopwatch.stop();
  stopwatch.reset();
  stopwatch.start();
  emitState(ConcentrationTrainingGameInExecution{elapsed(), run->feedback, run->thresholdConcentration,
                                                 run->thresholdRelaxation, currentLevel});

  mainTimer = appScheduler().callEvery(250ms, [this, run] {
    run->feedback = concentrationScoreBuffer.average();
    timeLeft = totalDuration - elapsed();
    // The game ends after two won levels, when the time is up, on a stop request, or when the
    // training has been cleared.
    if (!currentTraining || timeLeft <= app::Duration(0) || currentLevel >= 2 || stopRequested) {
      const auto time = elapsed();
      const auto percent = quick_training_rules::gameLevelPercent(currentLevel, currentSquarePosition);
      updateConcentrationGameTrainingLevelInfo(time, currentLevel, percent, run->thresholdConcentration);
      mainTimer.cancel();
      app::debugTrace(QStringLiteral("🚨🚨🚨 \"CONCENTRATION GAME-TRAINING\" COMPLETED!"));
      showTrainingFinishedNotification();
      emitState(ConcentrationTrainingGameCompleted{time, levelsInfo});
      resetTraining();
      return;
    }
    run->scoreValues.push_back(run->feedback);
    // Here a low score is the good one: the sound grows while the feedback is below the relaxation
    // threshold. The concentration threshold does not steer the volume; it is passed on in the
    // states and level entries.
    run->feedback < run->thresholdRelaxation ? positiveFeedback() : negativeFeedback();
    positiveVolume = std::clamp(positiveVolume, 0.0, 1.0);
    positivePlayer().setVolume(positiveVolume);
    app::debugTrace(QStringLiteral("Elapsed Time: %1 | left %2 | feedback %3 | thresholds %4 / %5")
                        .arg(app::DurationExtensions::toMMSS(elapsed()), app::DurationExtensions::toMMSS(timeLeft))
                        .arg(run->feedback, 0, 'f', 4)
                        .arg(run->thresholdConcentration, 0, 'f', 2)
                        .arg(run->thresholdRelaxation, 0, 'f', 2));
  });

  secondaryTimer = appScheduler().callEvery(80ms, [this, run] {
    const bool climbing = currentLevel % 2 == 0;
    // Even levels are won at position17 and odd ones at position1. Because the target changes with
    // the level, the position that won one level cannot win the next on the following tick.
    const bool completed = currentSquarePosition == (climbing ? SquarePosition::position17 : SquarePosition::position1);
    if (completed) {
      updateConcentrationGameTrainingLevelInfo(elapsed(), currentLevel, 100, run->thresholdConcentration);
      if (!run->scoreValues.empty()) {
        std::sort(run->scoreValues.begin(), run->scoreValues.end());
        // Both thresholds are taken from the same sorted scores at different offsets, 0.75 and
        // 0.3. The samples are cleared further down, so each level is judged by its own scores.
        run->thresholdConcentration = app::ListOffsetMedian::calculateOffsetMedian(run->scoreValues, 0.75);
        run->thresholdRelaxation = app::ListOffsetMedian::calculateOffsetMedian(run->scoreValues, 0.3);
      }
      QStringList scores;
      for (std::size_t i = 0; i < run->scoreValues.size(); ++i)
        scores << QStringLiteral("%1: %2").arg(i + 1).arg(run->scoreValues[i]);
      app::debugTrace(QStringLiteral("\n🎉🎉🎉 LEVEL COMPLETED 🎉🎉🎉\nLevel info: %1\n%2")
                          .arg(levelsText(levelsInfo), scores.join(QStringLiteral(", "))));
      ++currentLevel;
      positivePlayer().stop();
      // Only the player is muted. positiveVolume keeps its value, and the next tick of the main
      // timer sets the player from it again.
      positivePlayer().setVolume(0);
      run->scoreValues.clear();
      signalPlayer().play();
      positivePlayer().resume();
    }
    emitState(ConcentrationTrainingGameInExecution{elapsed(), run->feedback, run->thresholdConcentration,
                                                   run->thresholdRelaxation, currentLevel});
  });
}
