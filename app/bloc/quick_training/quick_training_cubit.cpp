#include "app/bloc/quick_training/quick_training_cubit.h"

#include <stdexcept>

#include "app/utils/debug_trace.h"

QuickTrainingCubit::QuickTrainingCubit(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache)
    : StateHolder(QuickTrainingState::noDevice()),
      fileCache(std::move(cache)),
      probePlayer_(makePlayer()),
      signalPlayer_(makePlayer()),
      backgroundPlayer_(makePlayer()),
      negativePlayer_(makePlayer()),
      positivePlayer_(makePlayer()) {}

QuickTrainingCubit::QuickTrainingCubit() : StateHolder(QuickTrainingState::noDevice()) {}

QuickTrainingCubit::~QuickTrainingCubit() = default;

void QuickTrainingCubit::onClose() {
  guideSubscription.cancel();
  mainTimer.cancel();
  secondaryTimer.cancel();
  calibrationTimer.cancel();
}

void QuickTrainingCubit::onQuickCalibrationCompleted(const std::optional<QString>& id, double value) {
  quickCalibrationValue = value;
  sessionId = id;
  if (!id) throw std::runtime_error("Session ID is null");
}

void QuickTrainingCubit::onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta,
                                             double concentration, double relax) {
  if (currentTraining) return;
  relaxBaseline = relax;
  concentrationBaseline = concentration;
  alphaGravityBaseline = alphaGravity;
  alphaBaseline = alpha;
  betaBaseline = beta;
  thetaBaseline = theta;
}

void QuickTrainingCubit::trainingCancel(AsyncDone done) {
  app::debugTrace(QStringLiteral("Quick training cancelled"));
  resetTraining();
  emitState(QuickTrainingState::trainingCanceled());
  complete(done);
}

void QuickTrainingCubit::resetTraining() {
  guideSubscription.cancel();
  for (auto* player : {backgroundPlayer_.get(), positivePlayer_.get(), negativePlayer_.get(), signalPlayer_.get(),
                       probePlayer_.get()})
    if (player) player->release();
  startTime.reset();
  customThreshold.reset();
  guideDurations.clear();
  stopwatch.stop();
  stopwatch.reset();
  timeLeft = kResetDuration;
  totalDuration = kResetDuration;
  currentTraining.reset();
  mainTimer.cancel();
  secondaryTimer.cancel();
  calibrationTimer.cancel();
  positiveVolume = 0;
  negativeVolume = 0;
  stopRequested = false;
}
