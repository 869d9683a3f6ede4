/*
 * Runs the common part of the quick trainings: it checks and sorts the playlist's tracks, collects
 * device readings, mixes the feedback sounds, records levels and ends the run. preparePlaylist
 * comes first and leads to TrainingReady; a start method then sets currentTraining, which opens
 * most of the buffers and locks the baselines. Timers call levelTick to turn feedback into
 * volumes, and completion, cancelling and device loss go through resetTraining. Preparation
 * callbacks compare their run number with runId_, which each preparation, reset and close raises,
 * so a late reply only completes its callback.
 */
#include "app/bloc/quick_training/quick_training_cubit.h"

#include <QDateTime>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "app/api/service/base_api_service.h"
#include "app/bloc/device/nfb_classifier.h"
#include "app/constants/sounds.h"
#include "app/generated/l10n.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/utils/back_navigation.h"
#include "app/utils/date_time_formats.h"
#include "app/utils/debug_trace.h"
#include "app/utils/local_notification.h"
#include "app/utils/logic_utils.h"
#include "app/utils/time_uuid.h"

namespace {

QString mmss(app::Duration duration) { return app::DurationExtensions::toMMSS(duration); }

// Anything that is not an asset is taken to be a file; std::get throws for any other kind, so a
// new kind of source needs its own branch here.
QString sourceText(const AudioSource& source) {
  if (const auto* asset = std::get_if<AudioAssetSource>(&source)) return asset->path;
  return std::get<AudioFileSource>(source).path;
}

QString sourcesText(const std::vector<AudioSource>& sources) {
  QStringList texts;
  for (const auto& source : sources) texts << sourceText(source);
  return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

// A date-time text of the backend ("2024-05-01T10:00:00Z", with or without milliseconds).
QDateTime parseDateTime(const QString& text) {
  // If both attempts fail the result is invalid, which the caller has to test before comparing
  // with it.
  QDateTime parsed = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!parsed.isValid()) parsed = QDateTime::fromString(text, Qt::ISODate);
  return parsed;
}

QString utcIsoText(app::Instant instant) { return app::toUtcDateTime(instant).toString(Qt::ISODateWithMs); }

}  // namespace

// What one playlist preparation carries from callback to callback. The callbacks share it through
// a shared_ptr, so it outlives preparePlaylist and stays separate from a newer preparation.
struct QuickTrainingCubit::Preparation {
  // The value of runId_ when the preparation began; once the two differ, the preparation must no
  // longer touch the source lists or the state.
  std::uint64_t run = 0;
  app::Duration pause{0};
  QuickTraining training;
  std::vector<PlaylistTracks> entries;
  // Empty when the playlist has no date or an unreadable one; cached files then count as up to
  // date whatever their age.
  std::optional<QDateTime> lastUpdate;
  bool wentBack = false;
  AsyncDone done;
};

// The maker is called once for each of the five players, so each can hold its own source and
// volume.
QuickTrainingCubit::QuickTrainingCubit(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache,
                                       std::shared_ptr<BaseApiService> api)
    : StateHolder(QuickTrainingState::noDevice()),
      fileCache(std::move(cache)),
      api_(std::move(api)),
      probePlayer_(makePlayer()),
      signalPlayer_(makePlayer()),
      backgroundPlayer_(makePlayer()),
      negativePlayer_(makePlayer()),
      positivePlayer_(makePlayer()) {}

// Leaves the players, the cache and the backend client empty. resetTraining, prepareTrack and
// saveQuickTrainingResult allow for this, but preparing and playing dereference the players and
// need the other constructor.
QuickTrainingCubit::QuickTrainingCubit() : StateHolder(QuickTrainingState::noDevice()) {}

QuickTrainingCubit::~QuickTrainingCubit() = default;

// The timer callbacks capture this object, so they are cancelled here. Raising runId_ makes
// download and probe callbacks that arrive later stop at their run check.
void QuickTrainingCubit::onClose() {
  ++runId_;
  guideSubscription.cancel();
  runWait.cancel();
  mainTimer.cancel();
  secondaryTimer.cancel();
  calibrationTimer.cancel();
}

// Both values are stored before the check, so a call without an id also removes the previous
// session and then throws. Callers have to expect the exception.
void QuickTrainingCubit::onQuickCalibrationCompleted(const std::optional<QString>& id, double value) {
  quickCalibrationValue = value;
  sessionId = id;
  if (!id) throw std::runtime_error("Session ID is null");
}

void QuickTrainingCubit::onBaselinesReceived(double alphaGravity, double alpha, double beta, double theta,
                                             double concentration, double relax) {
  // Baselines stay fixed during a training: the run copies its own at the start, while the
  // completed state and the upload read these fields at the end, and both must agree.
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
  // Reset comes before the state is published, so listeners already see a cleared training and may
  // prepare a new one.
  resetTraining();
  emitState(QuickTrainingState::trainingCanceled());
  complete(done);
}

// Returns to the idle condition from any point of a run, including during preparation. Sources,
// samples, levelsInfo and charts are kept until startTraining clears them, but the elapsed time
// and currentTraining are lost, so whoever needs these must read them before.
void QuickTrainingCubit::resetTraining() {
  app::debugTrace(QStringLiteral("_resetTraining"));
  // Makes a preparation still waiting for a download or a probe stale.
  ++runId_;
  guideSubscription.cancel();
  runWait.cancel();
  // The players are null after the default constructor, and device loss or cancelling can still
  // lead here.
  for (auto* player :
       {backgroundPlayer_.get(), positivePlayer_.get(), negativePlayer_.get(), signalPlayer_.get(), probePlayer_.get()})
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

// --- Playlist preparation -------------------------------------------------------------

void QuickTrainingCubit::startTraining() {
  // Starts no timer and no sound: it only clears what the previous run left and puts the players
  // at their initial volumes. fileTrack appends to the source lists, so without this the old
  // tracks would be played again.
  successSamples.clear();
  backgroundSources.clear();
  positiveSources.clear();
  negativeSources.clear();
  minuteSamples.clear();
  currentSquarePosition = SquarePosition::position1;
  levelsInfo = placeholderLevels();
  alphaLevelAverages.clear();
  betaLevelAverages.clear();
  thetaLevelAverages.clear();
  maxLevelScore = 0;
  resultPercent = 0;
  currentLevel = 0;
  positivePlayer_->setVolume(0);
  negativePlayer_->setVolume(0);
  signalPlayer_->setVolume(1);
  signalPlayer_->setSource(signalSource);
  feedbackChart.clear();
  thresholdChart.clear();
}

// Prepares the tracks one after another and publishes TrainingReady at the end. A second call
// during a preparation makes the first one stale; the first then completes its own callback
// without publishing.
void QuickTrainingCubit::preparePlaylist(app::Duration pause, const Playlist& playlist, const QuickTraining& training,
                                         AsyncDone done) {
  emitState(QuickTrainingState::trainingLoading());
  ++runId_;
  startTraining();
  auto preparation = std::make_shared<Preparation>();
  preparation->run = runId_;
  preparation->pause = pause;
  preparation->training = training;
  preparation->entries = playlist.playlistTracks;
  // Sorts a copy and leaves the playlist as it is. Tracks with the same trackOrder keep their
  // playlist order, and the order decides which source comes first in each list and is therefore
  // played by initPlaylist.
  std::stable_sort(preparation->entries.begin(), preparation->entries.end(),
                   [](const PlaylistTracks& a, const PlaylistTracks& b) { return a.trackOrder < b.trackOrder; });
  if (playlist.lastUpdate) {
    const QDateTime lastUpdate = parseDateTime(*playlist.lastUpdate);
    if (lastUpdate.isValid()) preparation->lastUpdate = lastUpdate;
  }
  preparation->done = std::move(done);
  app::debugTrace(QStringLiteral("=====PREPARING TRAINING PLAYLIST 🎵🎵====="));
  prepareTrack(std::move(preparation), 0);
}

// Handles the track at this index and reaches the next one only from the end of that work,
// directly or through a callback. The tracks share one probe player, so they cannot be probed side
// by side.
void QuickTrainingCubit::prepareTrack(std::shared_ptr<Preparation> preparation, std::size_t index) {
  // The callback is completed for an abandoned preparation too, so that a caller waiting for it is
  // released.
  if (!isCurrentRun(preparation->run)) {
    complete(preparation->done);
    return;
  }
  if (index >= preparation->entries.size()) {
    finishPreparation(std::move(preparation));
    return;
  }
  const PlaylistTracks& entry = preparation->entries[index];
  const Track& track = entry.track;
  app::debugTrace(QStringLiteral("\nRUNNING TRACK: %1, ORDER %2 ,TYPE: %3")
                      .arg(track.name)
                      .arg(entry.trackOrder + 1)
                      .arg(trackTypeName(track.settings.change)));
  // Tracks bundled with the application need neither the cache nor the date check.
  if (track.assetPath) {
    app::debugTrace(QStringLiteral("🚨 Getting Track \"%1\" from assets...").arg(track.name));
    fileTrack(std::move(preparation), index, AudioAssetSource{*track.assetPath});
    return;
  }
  const QString key = app::StringToUnderscore::toUnderscore(track.name);
  // Skips a track that cannot be had and goes on with the next. The lambda holds its own reference
  // to the preparation, so it stays usable after the local pointer has been moved from.
  const auto missing = [this, preparation, index, key] {
    app::debugTrace(QStringLiteral("❌❌❌❌ ERROR: TRACK \"%1\" NOT DOWNLOADED").arg(key));
    // One way back per preparation, however many tracks are missing.
    if (!preparation->wentBack) {
      preparation->wentBack = true;
      app::navigateBack();
    }
    prepareTrack(preparation, index + 1);
  };
  // Without a cache each track that is not an asset counts as missing.
  const auto cached = fileCache ? fileCache->getFileFromCache(key) : std::nullopt;
  if (!cached) {
    missing();
    return;
  }
  app::debugTrace(QStringLiteral("✅ Track \"%1\" downloaded at %2 ").arg(key, cached->filePath));
  const QDateTime changed = QFileInfo(cached->filePath).lastModified();
  // A file older than the playlist's last update is fetched again: one written at 09:00 UTC is
  // replaced when the update is from 10:00 UTC, while one written at exactly 10:00 is kept.
  if (preparation->lastUpdate && changed < *preparation->lastUpdate) {
    app::debugTrace(
        QStringLiteral("❌TRACK DOWNLOADED BUT DEPRECATED (last: %1)...").arg(changed.toString(Qt::ISODateWithMs)));
    // The old copy is dropped first, so a failed download counts as a missing track and does not
    // fall back to the outdated file.
    fileCache->removeFile(key);
    fileCache->downloadFile(track.url, key, [this, preparation, index, missing](FileCacheResult fetched) {
      // A cancel or a new preparation may have come during the download; going on would put this
      // track into the new run's lists.
      if (!isCurrentRun(preparation->run)) {
        complete(preparation->done);
        return;
      }
      if (!fetched) {
        app::debugTrace(QStringLiteral("Track fetch failed: ") + fetched.error());
        missing();
        return;
      }
      fileTrack(preparation, index, AudioFileSource{fetched->filePath});
    });
    return;
  }
  fileTrack(std::move(preparation), index, AudioFileSource{cached->filePath});
}

// Loads the source into the probe player to learn its duration, then files it in the list for its
// type and moves on to the next track.
void QuickTrainingCubit::fileTrack(std::shared_ptr<Preparation> preparation, std::size_t index,
                                   const AudioSource& source) {
  const TrackType type = preparation->entries[index].track.settings.change;
  probePlayer_->setSource(source,
                          [this, preparation, index, source, type](std::optional<AudioPlayer::Milliseconds> duration) {
                            if (!isCurrentRun(preparation->run)) {
                              complete(preparation->done);
                              return;
                            }
                            // A track of unknown duration is still filed. Only guides need the
                            // figure, because the length of a guided meditation is added up from
                            // them.
                            if (duration) {
                              app::debugTrace(QStringLiteral("AUDIO DURATION: ") + mmss(*duration));
                              if (type == TrackType::guide) guideDurations.push_back(*duration);
                            }
                            // Guides share the background list and keep their place in the track
                            // order. The last two types are probed but put in no list.
                            switch (type) {
                              case TrackType::background:
                              case TrackType::guide: backgroundSources.push_back(source); break;
                              case TrackType::positive: positiveSources.push_back(source); break;
                              case TrackType::negative: negativeSources.push_back(source); break;
                              case TrackType::positiveFast:
                              case TrackType::unknown: break;
                            }
                            prepareTrack(preparation, index + 1);
                          });
}

// Fixes the total length, notes the start time and announces that the training is ready.
// currentTraining is still unset here; the start method sets it.
void QuickTrainingCubit::finishPreparation(std::shared_ptr<Preparation> preparation) {
  probePlayer_->release();
  if (preparation->training.type == QuickTrainingType::guidedMeditation) {
    const app::Duration guides = app::getSumOfDurations(guideDurations);
    const auto pauseSeconds = std::chrono::duration_cast<std::chrono::seconds>(preparation->pause);
    // One pause is counted for each guide, the last included: guides of 60, 90 and 120 seconds
    // with a pause of 10 give 270 + 30 = 300 seconds. Fractions of a second in the pause are cut
    // off, so 2500 ms counts as 2 seconds.
    totalDuration = pauseSeconds * static_cast<std::int64_t>(guideDurations.size()) + guides;
    app::debugTrace(QStringLiteral("\n🚨🚨 BACKGROUND PLAYLIST DURATION: ") + mmss(guides));
  } else {
    totalDuration = std::chrono::minutes(preparation->training.duration);
  }
  app::debugTrace(QStringLiteral("🚨🚨 TRAINING DURATION: %1\nBackground: %2\nPositive: %3\nNegative: %4")
                      .arg(mmss(totalDuration), sourcesText(backgroundSources), sourcesText(positiveSources),
                           sourcesText(negativeSources)));
  // The upload reports this moment as the start, so the time between readiness and the first sound
  // is included.
  startTime = app::wallClockNow();
  emitState(quick_training_state::TrainingReady{.countDown = 5, .totalDuration = totalDuration});
  complete(preparation->done);
}

// --- Live inputs ----------------------------------------------------------------------

void QuickTrainingCubit::onTrainingInfoReceived(double productivity, double relaxValue) {
  // Readings outside a training are dropped, which keeps idle time out of the averages that steer
  // the sounds.
  if (!currentTraining) return;
  productivityBuffer.add(productivity);
  relaxValueBuffer.add(relaxValue);
}

void QuickTrainingCubit::onProductivityMetricsReceived(double alphaGravityScore, double concentrationScore) {
  if (!currentTraining) return;
  concentrationScoreBuffer.add(concentrationScore);
  alphaGravityScoreBuffer.add(alphaGravityScore);
}

void QuickTrainingCubit::onFeedbackDataReceived(const std::vector<FeedbackData>& values) {
  if (!currentTraining) return;
  for (const auto& value : values) {
    switch (value.type) {
      case FeedbackDataType::alpha: alphaBuffer.add(value.value); break;
      case FeedbackDataType::beta: betaBuffer.add(value.value); break;
      case FeedbackDataType::theta: thetaBuffer.add(value.value); break;
    }
  }
}

// Unlike the other readings, the heart rate is collected without a training too.
void QuickTrainingCubit::onCardioDataReceived(int heartRate) { heartRateBuffer.add(heartRate); }

// --- Volumes, levels, signal ----------------------------------------------------------

void QuickTrainingCubit::positiveFeedback() {
  // The argument order matters for NaN: std::max returns its first argument when the comparison
  // fails, so an invalid volume becomes 0 here. The negative volume is not limited until
  // applyVolumes.
  positiveVolume = std::min(1.0, std::max(0.0, positiveVolume + 0.03));
  if (!negativeSources.empty()) negativeVolume -= 0.03;
}

void QuickTrainingCubit::negativeFeedback() {
  // The sound falls quickly at first and slowly once it is quiet: from 1.0 it takes 24 steps of
  // 0.03 to reach 0.28 and 28 steps of 0.01 to reach 0, about 6 seconds at 120 ms a tick.
  positiveVolume -= (positiveVolume > 0.3 || std::isnan(positiveVolume)) ? 0.03 : 0.01;
  if (!negativeSources.empty()) negativeVolume += 0.03;
}

// Lowers both sounds whatever the feedback is; applyVolumes stops them at 0.
void QuickTrainingCubit::fadeFeedback() {
  positiveVolume -= 0.05;
  negativeVolume -= 0.05;
}

void QuickTrainingCubit::levelTick(const LevelTick& tick) {
  // Up to fadeFrom the sounds follow the feedback. From there on they fade, so that they are quiet
  // when the level signal plays.
  if (tick.progress < tick.fadeFrom)
    tick.good ? positiveFeedback() : negativeFeedback();
  else
    fadeFeedback();
  applyVolumes();
  app::debugTrace(QStringLiteral("EXECUTING TRAINING! | Level: %1 | feedback %2 | threshold %3 | baseline %4 %5 | "
                                 "%6 | left %7 | volumes %8 / %9")
                      .arg(currentLevel + 1)
                      .arg(tick.feedback, 0, 'f', 4)
                      .arg(tick.threshold, 0, 'f', 3)
                      .arg(tick.baseline, 0, 'f', 3)
                      .arg(tick.good ? QStringLiteral("✅") : QStringLiteral("❌"))
                      .arg(app::DurationExtensions::toMMSS(elapsed()), app::DurationExtensions::toMMSS(timeLeft))
                      .arg(positiveVolume)
                      .arg(negativeVolume));
  // Keeps the best progress of the current level in raw counter steps; the trainings divide it by
  // 2 or 20 to get a percentage and set it to 0 when a level is won.
  maxLevelScore = std::max<std::int64_t>(maxLevelScore, tick.progress);
}

void QuickTrainingCubit::applyVolumes() {
  // The fields themselves are limited, not just what the players get. Otherwise a long bad stretch
  // would pile up negative volume, and many good ticks would pass before a change was heard; this
  // way one good tick takes it from 1.0 to 0.97.
  positiveVolume = std::clamp(positiveVolume, 0.0, 1.0);
  negativeVolume = std::clamp(negativeVolume, 0.0, 1.0);
  positivePlayer_->setVolume(positiveVolume);
  if (!negativeSources.empty()) negativePlayer_->setVolume(negativeVolume);
}

// Silences the feedback, plays the signal and lets the feedback sounds go on at volume 0. The
// volume fields are not changed, so the next applyVolumes sets the players from them.
void QuickTrainingCubit::playLevelSignal(bool withNegative) {
  positivePlayer_->stop();
  if (withNegative) negativePlayer_->stop();
  positivePlayer_->setVolume(0);
  if (withNegative) negativePlayer_->setVolume(0);
  signalPlayer_->play();
  positivePlayer_->resume();
  if (withNegative && !negativeSources.empty()) negativePlayer_->resume();
}

void QuickTrainingCubit::playLooping(AudioPlayer& player, const AudioSource& source) {
  player.setLooping(true);
  player.setSource(source);
  player.play();
}

// Starts the first source of each kind in a loop. Without a positive track a bundled sound takes
// its place, while a missing negative or background track means silence. Positive and negative
// sounds start unheard, because startTraining has set their volumes to 0.
void QuickTrainingCubit::initPlaylist() {
  playLooping(*positivePlayer_,
              positiveSources.empty() ? AudioSource(Images::sourceBirdsPos) : positiveSources.front());
  if (!negativeSources.empty()) playLooping(*negativePlayer_, negativeSources.front());
  if (!backgroundSources.empty()) {
    backgroundPlayer_->setVolume(1);
    playLooping(*backgroundPlayer_, backgroundSources.front());
  }
}

app::Duration QuickTrainingCubit::elapsed() const { return stopwatch.elapsed(); }

void QuickTrainingCubit::updateTrainingLevelInfo(std::int64_t levelIndex, app::Duration elapsedTime,
                                                 std::int64_t percent, double threshold) {
  // The index can lie past the end of the list when a training finishes after its last level was
  // won; such a call is dropped.
  if (levelIndex < 0 || levelIndex >= static_cast<std::int64_t>(levelsInfo.size())) return;
  updateConcentrationGameTrainingLevelInfo(elapsedTime, levelIndex, percent, threshold);
}

void QuickTrainingCubit::updateConcentrationGameTrainingLevelInfo(app::Duration elapsedTime, std::int64_t levelIndex,
                                                                  std::int64_t percent, double threshold) {
  // The game never passes an index outside the list; an index outside it still changes nothing.
  if (levelIndex < 0 || levelIndex >= static_cast<std::int64_t>(levelsInfo.size())) return;
  // A level's duration is the elapsed time less all durations recorded so far: with 120 seconds
  // recorded for the first level, a second one won at 200 seconds gets 80. The entry's own old
  // duration is subtracted too, so an entry should be written once per run.
  app::Duration played{0};
  for (const auto& level : levelsInfo) played += level.duration;
  levelsInfo[static_cast<std::size_t>(levelIndex)] = TrainingLevelInfo{
      .threshold = threshold, .level = levelIndex + 1, .duration = elapsedTime - played, .percent = percent};
}

// Despite its name this is true while the training may go on: it is set, has time left, has not
// won its third level and was not asked to stop. The timers return early on true and finish on
// false.
bool QuickTrainingCubit::checkIsTrainingFinished() const {
  return currentTraining && timeLeft > app::Duration(0) && currentLevel <= 2 && !stopRequested;
}

void QuickTrainingCubit::showTrainingFinishedNotification() {
  const S& texts = S::current();
  // The title comes from currentTraining, so this has to be called before resetTraining;
  // afterwards the general text is shown.
  showBciLocalNotification(currentTraining ? texts.notification_training_completed(
                                                 QuickTrainingTypeExtension::title(currentTraining->type, &texts))
                                           : texts.notification_fastTrainingCompleted());
}

// --- Completion, upload, device loss, charts ------------------------------------------

void QuickTrainingCubit::trainingCompleted(AsyncDone done) {
  app::debugTrace(QStringLiteral("🚨🚨🚨 TRAINING COMPLETED!"));
  showTrainingFinishedNotification();
  // The result is the share of good samples: 45 good ones out of 60 give 75 percent.
  const auto good = std::count(successSamples.begin(), successSamples.end(), true);
  // No sample, no share: the result is 0.
  resultPercent = successSamples.empty()
                      ? 0
                      : std::llround(static_cast<double>(good) / static_cast<double>(successSamples.size()) * 100);
  const auto chartDataAvgByMin = calculateAverages(minuteSamples);
  const auto mean = [](const app::LimitedList<double>& list) { return list.average(); };
  // Sets each rhythm's baseline beside the mean of the medians collected for its levels.
  std::vector<ColumnChartPreviousAfter> columns{
      {alphaBaseline, mean(alphaLevelMedians), FeedbackDataType::alpha},
      {betaBaseline, mean(betaLevelMedians), FeedbackDataType::beta},
      {thetaBaseline, mean(thetaLevelMedians), FeedbackDataType::theta},
  };
  // Published before the reset, which would turn the execution time back to zero. The achieved
  // level counts from 1, while currentLevel counts from 0.
  emitState(quick_training_state::TrainingCompleted{.trainingScore = resultPercent,
                                                    .achievedLevel = currentLevel + 1,
                                                    .listLevelScore = maxLevelScore,
                                                    .chartDataAvgByMin = chartDataAvgByMin,
                                                    .universalTrainingLevelsInfo = levelsInfo,
                                                    .executionTime = elapsed(),
                                                    .columnChartPreviousAfter = columns});
  resetTraining();
  complete(done);
}

// Sends one result to the backend, and does nothing without a session or a training id. It has to
// run before resetTraining, which clears startTime.
void QuickTrainingCubit::saveQuickTrainingResult(std::int64_t result, const QuickTraining& training) {
  if (!sessionId || !training.uuid) return;
  if (!api_) {
    app::debugTrace(QStringLiteral("Quick training result not sent: no backend client"));
    return;
  }
  // One reading serves the id, the finish and the fallback for the start, so a run without a start
  // time is reported with equal start and finish.
  const app::Instant now = app::wallClockNow();
  api::QuickTrainingResultsAddRequest request;
  request.quickTrainingUuid = training.uuid;
  request.externalSessionId = sessionId;
  request.externalUuid = app::newTimeUuid(now);
  request.startAt = utcIsoText(startTime.value_or(now));
  request.finishedAt = utcIsoText(now);
  // Not limited to 100: the six-minute training adds 100 for each won level and can send up to
  // 300.
  request.resultPercent = result;
  request.levelStarted = 1;
  request.alpha = alphaBaseline;
  request.beta = betaBaseline;
  request.relaxBaseline = relaxBaseline;
  // A refused upload is logged and not repeated. The callback captures nothing, so the answer may
  // arrive after this object is gone.
  api_->addQuickTrainingResult(request, [](api::ApiResult<api::DbSession> answer) {
    if (!answer) app::debugTrace(QStringLiteral("Quick training result not accepted: ") + answer.error().toString());
  });
}

// Ends any training and forgets the session, so no result can be uploaded until a new calibration
// supplies an id. The relax and concentration baselines, from which the trainings take their
// thresholds, are cleared as well.
void QuickTrainingCubit::onDeviceDisconnected() {
  sessionId.reset();
  quickCalibrationValue = 0;
  relaxBaseline = 0;
  concentrationBaseline = 0;
  resetTraining();
  emitState(QuickTrainingState::noDevice());
}

// Empties both charts together, so that the feedback and threshold lines begin again at the same
// point.
void QuickTrainingCubit::cleanLinearGraphChart() {
  feedbackChart.clear();
  thresholdChart.clear();
}

void QuickTrainingCubit::setIsChartMarkRequired() { isChartMarkRequired = true; }
