// The training for sleep: four levels of deepening relaxation on the NFB band shares.

#include <algorithm>
#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_rules.h"
#include "app/constants/sounds.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace {

// The state of one run, held by shared_ptr in the timer callbacks, so it outlives the call that
// starts the run. The 120 ms timer writes the shares, and the 300 ms timer reads them to move the
// score and the level.
struct SleepRun {
  TrainingDifficulty difficulty = TrainingDifficulty::hard;
  // From 0 to 100; reaching 100 wins the level.
  int score = 0;
  // Falls counted toward the next lost point. A rise in between does not reset it.
  int decreaseCalls = 0;
  // Set at every level change. While it is set, an empty score cannot send the user back, which
  // gives a new level time to build up a score.
  bool levelChangeGuard = false;
  std::optional<double> lastMedianTheta;
  // Theta averages since the score was last 0, unlike thetaLevelAverages, which is cleared only
  // when a level is won.
  std::vector<double> levelThetaAverages;
  double alphaShare = 0;
  double betaShare = 0;
  double thetaShare = 0;
  double alphaThreshold = 0;
  double thetaThreshold = 0;
};

// Must follow the update of currentLevel and lastMedianTheta, since both feed the new thresholds.
void initThresholds(SleepRun& run, std::int64_t level) {
  const auto next = quick_training_rules::sleepThresholds({run.alphaThreshold, run.thetaThreshold}, level,
                                                          run.difficulty, run.lastMedianTheta.value_or(0));
  run.alphaThreshold = next.alpha;
  run.thetaThreshold = next.theta;
}

void incrementScore(SleepRun& run) {
  // Tested before the point is added, so the guard falls on the step from 15 to 16.
  if (run.levelChangeGuard && run.score >= 15) run.levelChangeGuard = false;
  run.score = std::min(100, run.score + 1);
}

// The offset median of a level's list, or none for an empty list.
std::optional<double> offsetMedian(std::vector<double> values, double offset) {
  if (values.empty()) return std::nullopt;
  return app::ListOffsetMedian::calculateOffsetMedian(values, offset);
}

}  // namespace

// Switches both players to the tracks at the current level's index. With a single positive track,
// level 1 finds no entry and that track plays on.
void QuickTrainingCubit::handleLevelMelodies() {
  // A level without its own track keeps the tracks that play.
  const auto level = static_cast<std::size_t>(std::max<std::int64_t>(currentLevel, 0));
  if (level < positiveSources.size()) {
    positivePlayer().stop();
    playLooping(positivePlayer(), positiveSources[level]);
  }
  if (level < backgroundSources.size()) {
    backgroundPlayer().stop();
    backgroundPlayer().setVolume(1);
    playLooping(backgroundPlayer(), backgroundSources[level]);
  }
}

void QuickTrainingCubit::startTrainingForSleep(TrainingDifficulty difficulty, const QuickTraining& training) {
  currentTraining = training;
  auto run = std::make_shared<SleepRun>();
  run->difficulty = difficulty;
  playLooping(positivePlayer(), Images::sourceBirdsPos);
  if (!backgroundSources.empty()) {
    backgroundPlayer().setVolume(1);
    playLooping(backgroundPlayer(), backgroundSources.front());
  }
  // Replaces the bird sound started above; without positive tracks the birds keep playing.
  if (!positiveSources.empty()) playLooping(positivePlayer(), positiveSources.front());
  stopwatch.start();
  emitState(FullRebootInExecution{elapsed(), currentLevel, 0});
  initThresholds(*run, currentLevel);

  const auto getFeedbacks = [this, run] {
    const double alpha = alphaBuffer.average();
    const double beta = betaBuffer.average();
    const double theta = thetaBuffer.average();
    const double sum = alpha + beta + theta;
    // The three shares add up to 1. If all averages are 0, 0 / 0 makes them NaN, every comparison
    // with a threshold is false, and the tick counts as a failure.
    run->alphaShare = alpha / sum;
    run->betaShare = beta / sum;
    run->thetaShare = theta / sum;
  };

  // The score falls by one on every second call; with `restartToLevel`, an empty score and
  // a clear guard send the user back to that level (its thresholds stay as they are).
  const auto decreaseScore = [this, run](std::optional<std::int64_t> restartToLevel = std::nullopt) {
    // A failing user loses one point per two calls, 600 ms, but gains one per 300 ms, so the score
    // rises twice as fast as it falls.
    if (++run->decreaseCalls == 2) {
      run->score = std::max(0, run->score - 1);
      run->decreaseCalls = 0;
    }
    // Checked on every call, not just on those that take a point, and after the point is taken.
    if (restartToLevel && run->score == 0 && !run->levelChangeGuard) {
      currentLevel = *restartToLevel;
      run->levelChangeGuard = true;
      positivePlayer().stop();
      // Silent only until the next 120 ms tick, which sets the volume from positiveVolume again.
      positivePlayer().setVolume(0);
      signalPlayer().play();
      handleLevelMelodies();
    }
  };

  mainTimer = appScheduler().callEvery(120ms, [this, run, getFeedbacks] {
    getFeedbacks();
    bool good = run->alphaShare > run->alphaThreshold;
    // The sound needs both bands from level 1 on, while the score in levels 2 and 3 follows theta
    // alone.
    if (currentLevel >= 1 && currentLevel <= 3) good = good && run->thetaShare > run->thetaThreshold;
    // Winning level 3 raises currentLevel to 4, which ends the run here on the next tick. The
    // return keeps the code below from touching the player after completion.
    if (!currentTraining || stopwatch.elapsed() >= sleepTrainingDuration || currentLevel > 3) {
      mainTimer.cancel();
      trainingCompleted();
      return;
    }
    const bool fading = currentLevel >= 3;  // in the last level the sound fades as the user succeeds
    // Close to the next level the sound fades whatever the feedback, and no success sample is
    // recorded. The loss is 0.05 per tick, so full volume would take 20 ticks, 2.4 s, to reach 0.
    if (run->score >= 96) {
      positiveVolume -= 0.05;
    } else if (good) {
      successSamples.push_back(true);
      positiveVolume += fading ? -0.03 : 0.03;
    } else {
      successSamples.push_back(false);
      // At 0.3 and below the volume moves by only 0.01 per tick, so the last stretch to silence
      // takes about 3.6 s. NaN needs its own test because NaN > 0.3 is false.
      const double step = (positiveVolume > 0.3 || std::isnan(positiveVolume)) ? 0.03 : 0.01;
      positiveVolume += fading ? step : -step;
    }
    positiveVolume = std::clamp(positiveVolume, 0.0, 1.0);
    positivePlayer().setVolume(positiveVolume);
  });

  secondaryTimer = appScheduler().callEvery(300ms, [this, run, decreaseScore] {
    run->levelThetaAverages.push_back(thetaBuffer.average());
    alphaLevelAverages.push_back(alphaBuffer.average());
    betaLevelAverages.push_back(betaBuffer.average());
    thetaLevelAverages.push_back(thetaBuffer.average());
    const bool alphaOver = run->alphaShare > run->alphaThreshold;
    const bool thetaOver = run->thetaShare > run->thetaThreshold;
    switch (currentLevel) {
      case 0: alphaOver ? incrementScore(*run) : decreaseScore(); break;
      case 1:
        // With alpha over its threshold but theta not, the score stands still.
        if (alphaOver && thetaOver)
          incrementScore(*run);
        else if (!alphaOver)
          decreaseScore();
        break;
      case 2:
        // Three zones around the median of the level won last: under 1.05 times it the score falls
        // and the user may return to level 1, from there to the threshold it only falls, and above
        // the threshold it rises.
        if (run->thetaShare < run->lastMedianTheta.value_or(0) * 1.05)
          decreaseScore(1);
        else
          thetaOver ? incrementScore(*run) : decreaseScore();
        break;
      case 3: thetaOver ? incrementScore(*run) : decreaseScore(2); break;
      default: break;
    }
    // At one point per 300 ms a level takes at least 30 s.
    if (run->score == 100) {
      ++currentLevel;
      run->levelChangeGuard = true;
      if (auto median = offsetMedian(alphaLevelAverages, 0.75)) alphaLevelMedians.add(*median);
      if (auto median = offsetMedian(betaLevelAverages, 0.25)) betaLevelMedians.add(*median);
      if (auto median = offsetMedian(thetaLevelAverages, 0.75)) thetaLevelMedians.add(*median);
      // Has to come before initThresholds, which derives the new theta threshold from it, and
      // before the list is cleared.
      if (!run->levelThetaAverages.empty()) run->lastMedianTheta = app::calculateMedian(run->levelThetaAverages);
      initThresholds(*run, currentLevel);
      run->levelThetaAverages.clear();
      alphaLevelAverages.clear();
      betaLevelAverages.clear();
      thetaLevelAverages.clear();
      run->score = 0;
      app::debugTrace(QStringLiteral("Training for sleep: level %1 | alpha threshold %2 | theta threshold %3")
                          .arg(currentLevel + 1)
                          .arg(run->alphaThreshold)
                          .arg(run->thetaThreshold));
      handleLevelMelodies();
      positivePlayer().stop();
      positivePlayer().setVolume(0);
      signalPlayer().play();
      positivePlayer().resume();
    }
    // A fall to 0 starts the theta list anew, so the median covers only the stretch that led to
    // the win.
    if (run->score == 0) run->levelThetaAverages.clear();
    // Keeps a late tick from replacing the completed state with one in execution.
    if (!state().is<TrainingCompleted>()) emitState(FullRebootInExecution{elapsed(), currentLevel, run->score});
  });
}
