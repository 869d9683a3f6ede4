// The universal six-minute training: three levels on the relax value; its result is uploaded.

#include <algorithm>
#include <cmath>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/bloc/quick_training/quick_training_rules.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace {

// A level is won at 200 steps of the 300 ms timer, so it needs at least 60 seconds above the
// threshold. Half the counter is the percentage of the level.
constexpr int kLevelCounterTop = 200;
// From step 191 the sounds fade instead of following the feedback. The nine steps up to 200 last
// 2.7 seconds, and at 0.05 per 120 ms tick a full volume reaches 0 in about 2.4 seconds, so the
// level signal comes in near silence.
constexpr int kFadeFrom = 191;

struct SixMinuteRun {
  double feedback = 0;
  std::vector<double> relaxValues;
  int levelCounter = 0;
  double baseline = 0;
  double threshold = 0;
};

}  // namespace

void QuickTrainingCubit::startUniversal6mTraining(const QuickTraining& training) {
  currentTraining = training;
  auto run = std::make_shared<SixMinuteRun>();
  run->feedback = relaxValueBuffer.average();
  run->baseline = relaxBaseline;
  run->threshold = run->baseline * 0.8;
  initPlaylist();
  stopwatch.start();

  mainTimer = appScheduler().callEvery(120ms, [this, run, training] {
    run->feedback = relaxValueBuffer.average();
    timeLeft = totalDuration - elapsed();
    // True means that the run goes on; the end of the training is handled below the return.
    if (checkIsTrainingFinished()) {
      run->relaxValues.push_back(run->feedback);
      levelTick({.feedback = run->feedback,
                 .threshold = run->threshold,
                 .baseline = run->baseline,
                 .good = run->feedback > run->threshold,
                 .progress = run->levelCounter,
                 .fadeFrom = kFadeFrom});
      return;
    }
    if (!stopRequested) showTrainingFinishedNotification();
    mainTimer.cancel();
    const auto time = elapsed();
    // The best counter value of the unfinished level becomes a percentage: with one level won and
    // a best of 150 this is 75, and the upload gets 175. After three won levels maxLevelScore is 0
    // and the upload gets 300.
    const auto levelPercent = std::llround(static_cast<double>(maxLevelScore) / 2);
    updateTrainingLevelInfo(currentLevel, time, levelPercent, run->threshold);
    // 100 per won level plus the share of the level in progress.
    saveQuickTrainingResult(levelPercent + 100 * currentLevel, training);
    emitState(QuickTraining6mCompleted{time, levelsInfo});
    resetTraining();
  });

  secondaryTimer = appScheduler().callEvery(300ms, [this, run] {
    if (run->feedback > run->threshold) {
      run->levelCounter = std::min(kLevelCounterTop, run->levelCounter + 1);
      if (run->levelCounter == kLevelCounterTop) {
        updateTrainingLevelInfo(currentLevel, elapsed(), 100, run->threshold);
        if (!run->relaxValues.empty()) {
          std::sort(run->relaxValues.begin(), run->relaxValues.end());
          run->baseline = app::ListOffsetMedian::calculateOffsetMedian(run->relaxValues, 0.95);
        }
        // The factor is chosen by the index of the level just won, because currentLevel goes up
        // only afterwards.
        run->threshold = run->baseline * quick_training_rules::sixMinuteThresholdFactor(currentLevel);
        run->relaxValues.clear();
        ++currentLevel;
        run->levelCounter = 0;
        maxLevelScore = 0;
        playLevelSignal(true);
      }
    } else if (positiveVolume <= 0) {
      // Below the threshold the progress is kept while the positive volume is above 0, and is lost
      // at once when it has reached 0.
      run->levelCounter = 0;
    }
    emitState(QuickTraining6mInExecution{elapsed(), run->feedback, run->threshold,
                                         std::llround(run->levelCounter / 2.0), currentLevel});
  });
}
