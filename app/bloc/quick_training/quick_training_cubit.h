#pragma once

// QuickTrainingCubit: the application-wide holder that runs every quick training. Here:
// its data from construction on, how the calibration result and the session's baselines
// reach it, and how a training is cancelled and reset. Its state starts as noDevice.
// UI thread only.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"
#include "app/bloc/base/subscription.h"
#include "app/bloc/quick_training/quick_training_records.h"
#include "app/bloc/quick_training/quick_training_state.h"
#include "app/models/training/quick_training.h"
#include "app/utils/audio_player.h"
#include "app/utils/file_cache.h"
#include "app/utils/limited_list.h"
#include "app/utils/stopwatch.h"

class QuickTrainingCubit : public StateHolder<QuickTrainingState> {
 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  static constexpr app::Duration kResetDuration = std::chrono::seconds(120);

  // The five players come from `makePlayer`; downloaded tracks are looked up in `cache`.
  QuickTrainingCubit(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache);
  ~QuickTrainingCubit() override;

  // The calibration screen's report of a finished calibration: keeps the value and the
  // session id, then throws std::runtime_error "Session ID is null" when there is no id.
  void onQuickCalibrationCompleted(const std::optional<QString>& sessionId, double value);
  // Keeps the six baselines unless a training runs (it keeps those it started with).
  virtual void onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta,
                                   double concentration, double relax);
  // Resets and emits trainingCanceled; `done` runs when both are over.
  void trainingCancel(AsyncDone done = {});

  // Session values.
  std::optional<QString> sessionId;
  double quickCalibrationValue = 0;
  double relaxBaseline = 0;
  double concentrationBaseline = 0;
  double alphaGravityBaseline = 0;
  double alphaBaseline = 0;
  double betaBaseline = 0;
  double thetaBaseline = 0;

  // Rolling inputs of the device session; never cleared.
  app::LimitedList<double> productivityBuffer{7};
  app::LimitedList<double> relaxValueBuffer{7};
  app::LimitedList<double> concentrationScoreBuffer{7};
  app::LimitedList<double> alphaGravityScoreBuffer{7};
  app::LimitedList<double> alphaBuffer{8};
  app::LimitedList<double> betaBuffer{8};
  app::LimitedList<double> thetaBuffer{8};
  app::LimitedList<int> heartRateBuffer{7};

  // Run values.
  std::optional<QuickTraining> currentTraining;
  std::optional<app::Instant> startTime;  // UTC
  app::Duration timeLeft{0};
  app::Duration totalDuration{0};
  app::Stopwatch stopwatch;
  std::int64_t currentLevel = 0;
  std::vector<TrainingLevelInfo> levelsInfo;
  std::int64_t maxLevelScore = 0;
  std::vector<bool> successSamples;
  std::int64_t resultPercent = 0;
  std::optional<double> customThreshold;
  bool stopRequested = false;
  std::optional<bool> isChartMarkRequired;
  SquarePosition currentSquarePosition = SquarePosition::position1;
  std::vector<ChartData> feedbackChart;
  std::vector<ChartData> thresholdChart;
  std::vector<double> minuteSamples;
  std::vector<double> alphaLevelAverages;
  std::vector<double> betaLevelAverages;
  std::vector<double> thetaLevelAverages;
  app::LimitedList<double> alphaLevelMedians{4};
  app::LimitedList<double> betaLevelMedians{4};
  app::LimitedList<double> thetaLevelMedians{4};

  // Audio.
  std::shared_ptr<FileCache> fileCache;
  std::vector<AudioSource> backgroundSources;
  std::vector<AudioSource> positiveSources;
  std::vector<AudioSource> negativeSources;
  std::vector<app::Duration> guideDurations;
  AudioAssetSource signalSource{QStringLiteral("audio/signal.mp3")};
  double positiveVolume = 0;
  double negativeVolume = 0;
  Subscription guideSubscription;
  Subscription mainTimer;
  Subscription secondaryTimer;
  Subscription calibrationTimer;

  AudioPlayer& probePlayer() { return *probePlayer_; }
  AudioPlayer& signalPlayer() { return *signalPlayer_; }
  AudioPlayer& backgroundPlayer() { return *backgroundPlayer_; }
  AudioPlayer& negativePlayer() { return *negativePlayer_; }
  AudioPlayer& positivePlayer() { return *positivePlayer_; }

 protected:
  // For test doubles that override the operations they use: no players.
  QuickTrainingCubit();
  void onClose() override;
  // Ends whatever runs: the guide listener, the players (released; a new source makes
  // them play again), the run's times and timers, the target volumes and the stop
  // request. Keeps the session id, the baselines, the buffers, the charts and the
  // source lists; emits nothing.
  void resetTraining();

 private:
  std::unique_ptr<AudioPlayer> probePlayer_;
  std::unique_ptr<AudioPlayer> signalPlayer_;
  std::unique_ptr<AudioPlayer> backgroundPlayer_;
  std::unique_ptr<AudioPlayer> negativePlayer_;
  std::unique_ptr<AudioPlayer> positivePlayer_;
};
