#pragma once

// QuickTrainingCubit: the application-wide holder that runs every quick training. It
// prepares a playlist's sounds and planned length, takes the device session's live values
// into rolling buffers, and its timers (on appScheduler()) turn them into volumes, levels,
// scores and states. Its state starts as noDevice. UI thread only.
//
// Every run has an id; the reset ends it. Every wait and continuation of a run (the pulse
// calibration, the guide pause, the playlist preparation) checks that its run is still the
// current one, so nothing of a run outlives its reset. Player commands return at once, so
// no execution state ever follows its run's completion state.
//
// The start operations of the kinds live beside this file, one file per kind.

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/bloc/quick_training/quick_training_state.h"
#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/core/subscription.h"
#include "app/models/training/quick_training.h"
#include "app/utils/audio_player.h"
#include "app/utils/file_cache.h"
#include "app/utils/limited_list.h"
#include "app/utils/stopwatch.h"

class BaseApiService;
struct FeedbackData;
struct Playlist;
struct Track;

class QuickTrainingCubit : public StateHolder<QuickTrainingState> {
 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  static constexpr app::Duration kResetDuration = std::chrono::seconds(120);
  // The fixed length of the training for sleep.
  static constexpr app::Duration sleepTrainingDuration = std::chrono::seconds(1500);

  // The five players come from `makePlayer`; downloaded tracks are looked up in `cache`;
  // the six-minute result goes to `api` (none: it is not sent).
  QuickTrainingCubit(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache,
                     std::shared_ptr<BaseApiService> api = nullptr);
  ~QuickTrainingCubit() override;

  // The calibration screen's report of a finished calibration: keeps the value and the
  // session id, then throws std::runtime_error "Session ID is null" when there is no id.
  void onQuickCalibrationCompleted(const std::optional<QString>& sessionId, double value);
  // Keeps the six baselines unless a training runs (it keeps those it started with).
  virtual void onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta, double concentration,
                                   double relax);
  // Resets and emits trainingCanceled; `done` runs when both are over.
  void trainingCancel(AsyncDone done = {});

  // Emits trainingLoading, starts a fresh run, loads the playlist's tracks in track order
  // (assets, or files of the file cache; a cached file older than the playlist's
  // lastUpdate is fetched again under its key), reads their durations, files them by
  // track type, sets the planned length and emits trainingReady; `done` runs then. A
  // track that is missing (or whose fresh fetch fails) is skipped, and the screen goes
  // back once per preparation. A reset during the preparation ends it without a state.
  void preparePlaylist(app::Duration pause, const Playlist& playlist, const QuickTraining& training,
                       AsyncDone done = {});

  // The start operations of the kinds.
  void startQuickTrainingForConcentration(const QuickTraining& training);
  void startConcentrationCalibration(const QuickTraining& training);
  void startConcentrationGameTraining(const QuickTraining& training);
  void startPulseTraining(const QuickTraining& training);
  void startMeditation(app::Duration pause, const QuickTraining& training, TrainingFeedback feedbackType);
  void startQuickCourseTraining(const QuickTraining& training);
  void startTrainingForSleep(TrainingDifficulty difficulty, const QuickTraining& training);
  void startUniversal6mTraining(const QuickTraining& training);

  // Live inputs. The first three are dropped while no training is set.
  void onTrainingInfoReceived(double productivity, double relaxValue);
  void onProductivityMetricsReceived(double alphaGravityScore, double concentrationScore);
  void onFeedbackDataReceived(const std::vector<FeedbackData>& values);
  void onCardioDataReceived(int heartRate);

  // Completes the training for sleep: notification, result, trainingCompleted, reset.
  // Without any success sample the result is 0.
  void trainingCompleted(AsyncDone done = {});
  // Clears the session id, the quick-calibration value and the relax and concentration
  // baselines, resets and emits noDevice.
  void onDeviceDisconnected();
  void cleanLinearGraphChart();
  // Marks the next chart sample (both charts).
  void setIsChartMarkRequired();

  // The volume steps of a good and of a bad sample (the negative volume only when the
  // playlist has negative sources); the caller limits and applies them.
  void positiveFeedback();
  void negativeFeedback();
  // Writes the level entry at `levelIndex` (0 to 2; others change nothing): the
  // threshold, levelIndex + 1, `elapsed` minus the durations now in the list, `percent`.
  void updateTrainingLevelInfo(std::int64_t levelIndex, app::Duration elapsed, std::int64_t percent, double threshold);
  // The same for the concentration game, which never passes an index above 2.
  void updateConcentrationGameTrainingLevelInfo(app::Duration elapsed, std::int64_t levelIndex, std::int64_t percent,
                                                double threshold);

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

  // True while the run may go on: a training is set, time is left, the level index is at
  // most 2 and no stop was requested.
  bool checkIsTrainingFinished() const;
  void showTrainingFinishedNotification();
  // The shared start of the sounds: positive loop (or the birds), negative loop, and the
  // background at volume 1.
  void initPlaylist();
  // Uploads the six-minute result when a session id and the training's uuid exist. The
  // request carries an "externalUuid", so the backend client keeps it until it is
  // accepted; a failure is logged.
  void saveQuickTrainingResult(std::int64_t resultPercent, const QuickTraining& training);
  // The fade at the top of a level.
  void fadeFeedback();
  // What one tick of a running level weighs: the value fed back, the threshold and the
  // baseline it is held against, whether the value is on the good side, and the level's
  // progress with the progress from which the sounds fade.
  struct LevelTick {
    double feedback = 0;
    double threshold = 0;
    double baseline = 0;
    bool good = false;
    std::int64_t progress = 0;
    std::int64_t fadeFrom = 0;
  };
  // One tick of a running level: the positive or negative feedback (the fade once the
  // progress reaches `fadeFrom`), the volumes applied, a trace line, and the level's best
  // progress kept in maxLevelScore.
  void levelTick(const LevelTick& tick);
  // Limits both target volumes to 0..1 and applies them (the negative one only when the
  // playlist has negative sources).
  void applyVolumes();
  // Stops the positive (and, with `withNegative`, the negative) player at volume 0, plays
  // the signal, then resumes them.
  void playLevelSignal(bool withNegative);
  // Plays `source` on `player`, looping.
  static void playLooping(AudioPlayer& player, const AudioSource& source);
  // The stopwatch's time as a state carries it.
  app::Duration elapsed() const;
  // The current run's id; a reset or a new preparation makes a new one.
  std::uint64_t runId() const { return runId_; }
  bool isCurrentRun(std::uint64_t id) const { return id == runId_ && !isClosed(); }
  // Line-graph runs: one sample on each chart at the same time, then the mark is cleared.
  void addChartData(bool isMarked, double value, double threshold);
  double guidedMeditationFeedback(TrainingFeedback type) const;
  double guidedMeditationBaseline(TrainingFeedback type) const;
  // The common completion of the line-graph kinds: notification, lineGraphTrainingCompleted
  // with the charts, reset.
  void onQuickCourseTrainingCompleted(TrainingFeedback trainingFeedback, double recommendedThreshold);
  // The training for sleep: the positive and background tracks of the current level.
  void handleLevelMelodies();
  // A wait of the run (the pulse calibration's, the guide pause); the reset cancels it.
  Subscription runWait;
  // Ends whatever runs: the guide listener, the players (released; a new source makes
  // them play again), the run's times and timers, the target volumes and the stop
  // request. Keeps the session id, the baselines, the buffers, the charts and the
  // source lists; emits nothing.
  void resetTraining();

 private:
  struct Preparation;
  void prepareTrack(std::shared_ptr<Preparation> preparation, std::size_t index);
  void fileTrack(std::shared_ptr<Preparation> preparation, std::size_t index, const AudioSource& source);
  void finishPreparation(std::shared_ptr<Preparation> preparation);
  void startTraining();

  std::shared_ptr<BaseApiService> api_;
  std::uint64_t runId_ = 0;
  std::unique_ptr<AudioPlayer> probePlayer_;
  std::unique_ptr<AudioPlayer> signalPlayer_;
  std::unique_ptr<AudioPlayer> backgroundPlayer_;
  std::unique_ptr<AudioPlayer> negativePlayer_;
  std::unique_ptr<AudioPlayer> positivePlayer_;
};
