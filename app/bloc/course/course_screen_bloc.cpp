/*
 * Runs one timed course training as a loop between pushed samples and a periodic tick. Relaxation
 * values and low-signal reports arrive between ticks and only update lists and counters; the tick
 * smooths them, judges them against the threshold, sets the sound volumes and publishes a state.
 * The baseline, level and previous average must be set before the start, because the threshold is
 * computed there once for the whole run. Time running out leads through the result calculation to
 * the shared stop path.
 */
#include "app/bloc/course/course_screen_bloc.h"

#include <algorithm>
#include <cmath>

#include "app/utils/debug_trace.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

using namespace course_screen;

namespace {

const AudioAssetSource kMetronome{QStringLiteral("audio/metronome.mp3")};

constexpr double kVolumeStep = 0.04;

// One step of 0.04 toward the target: down when the volume is at or above it.
void stepToward(AudioPlayer& player, double target) {
  // The volume moves a full step even when it is nearer than that, so it hovers around the target:
  // from 0.20 toward 0.22 it goes to 0.24, then back to 0.20.
  const double current = player.volume();
  const double next = current >= target ? current - kVolumeStep : current + kVolumeStep;
  player.setVolume(std::clamp(next, 0.0, 1.0));
}

// Only the first source of a role is played; an empty list leaves the player untouched.
void playLooping(AudioPlayer& player, const std::vector<AudioSource>& sources) {
  if (sources.empty()) return;
  player.setSource(sources.front());
  player.setLooping(true);
  player.play();
}

}  // namespace

// The players are made through the member, not the moved-from parameter, which relies on
// makePlayer_ being declared before them in the class.
CourseScreenBloc::CourseScreenBloc(PlayerMaker makePlayer, std::shared_ptr<FileCache> cache)
    : StateHolder(std::make_shared<const InitState>()),
      makePlayer_(std::move(makePlayer)),
      cache_(std::move(cache)),
      artifactPlayer_(makePlayer_()),
      positivePlayer_(makePlayer_()),
      negativePlayer_(makePlayer_()),
      backgroundPlayer_(makePlayer_()) {}

// The tick callback captures this, so it must not outlive the object.
CourseScreenBloc::~CourseScreenBloc() { timer_.cancel(); }

void CourseScreenBloc::onClose() { timer_.cancel(); }

double CourseScreenBloc::courseThreshold(std::int64_t level, double baseline, double lastAverage) {
  const double fallback = 1.025 * baseline;
  if (level == 1) return fallback;
  // The integer remainder rounds the level down to a multiple of five. Level 12 with a last
  // average of 1.0 and a baseline of 0.4 gives 1.0 × 1.05 − 0.4 = 0.65, which beats the fallback
  // of 0.41.
  const double formula = lastAverage * (1 + static_cast<double>(level - (level % 5)) / 200.0) - baseline;
  if (std::isnan(formula)) return fallback;
  return std::max(fallback, formula);
}

double CourseScreenBloc::positiveSample(double average, double threshold) {
  const double low = threshold - 0.2;
  // An average that is not a number counts as the low edge, giving 0 here and 1 in negativeSample.
  // With a threshold of 1.0, an average of 1.15 gives (1.15 − 0.8) / 0.7 = 0.5.
  const double clamped = std::isnan(average) ? low : std::clamp(average, low, threshold + 0.5);
  return (clamped - low) / 0.7;
}

double CourseScreenBloc::negativeSample(double average, double threshold) {
  const double low = threshold - 0.5;
  const double clamped = std::isnan(average) ? low : std::clamp(average, low, threshold + 0.2);
  // Held within 0 to 100: rounding at the band's edges never makes it a failure.
  const double percent = std::clamp((clamped - low) / 0.7 * 100, 0.0, 100.0);
  return (100 - percent) / 100;
}

void CourseScreenBloc::setRelaxValue(double value) {
  previousRelaxAverage = relaxAverage;
  relaxValues.add(value);
  // Both samples use the average of the latest tick, so the value just added influences the
  // volumes only after the next tick has refreshed it.
  positiveVolumes.add(positiveSample(relaxAverage, threshold));
  negativeVolumes.add(negativeSample(relaxAverage, threshold));
  relaxCount += 1;
  // The sum keeps the raw values for the whole run, while relaxValues serves the short smoothing
  // window.
  relaxSum += value;
}

void CourseScreenBloc::eegLowValue(bool low) {
  eegLow_ = low;
  if (low) {
    eegLowStreak += 1;
    eegLowTotal += 1;
  } else {
    eegLowStreak = 0;
  }
}

void CourseScreenBloc::setTrainingRelaxBaseline(double baseline) {
  // A run already under way keeps its threshold; the new baseline counts from the next start.
  trainingRelaxBaseline = baseline;
  app::debugTrace(QStringLiteral("Course relaxation baseline: ") + QString::number(baseline));
}

void CourseScreenBloc::startCourseStressResistance(const Playlist& playlist) {
  // A run may still be going on this shared instance, so its ticks end before the fields they use
  // are reset.
  timer_.cancel();
  stopwatch_.stop();
  stopwatch_.reset();
  // Preparation.
  remainingMs = trainingDurationMs;
  isSuccessful = false;
  eegLow_ = false;
  positiveVolumes.fill();
  successes.clear();
  threshold = 0;
  relaxSum = 0;
  trainingRelaxationAvg = 0;
  relaxCount = 0;
  eegLowTotal = 0;
  positiveVolume = 0;
  negativeVolume = 0;
  positivePlayer_->setVolume(0);
  negativePlayer_->setVolume(0);
  backgroundPlayer_->setVolume(1);
  backgroundSources.clear();
  positiveSources.clear();
  negativeSources.clear();
  artifactPlayer_->setVolume(0);
  artifactPlayer_->setLooping(true);
  artifactPlayer_->setSource(kMetronome);
  // The playlist's sounds by role; tracks that are neither packaged nor cached are skipped.
  for (const auto& entry : playlist.playlistTracks) {
    const Track& track = entry.track;
    AudioSource source;
    if (track.assetPath) {
      source = AudioAssetSource{*track.assetPath};
    } else {
      // The cache is searched by the track name in its underscore form; without a cache the track
      // is skipped like an uncached one.
      const auto cached =
          cache_ ? cache_->getFileFromCache(app::StringToUnderscore::toUnderscore(track.name)) : std::nullopt;
      if (!cached) continue;
      source = AudioFileSource{cached->filePath};
    }
    switch (track.settings.change) {
      case TrackType::background:
      case TrackType::guide: backgroundSources.push_back(source); break;
      case TrackType::positive: positiveSources.push_back(source); break;
      case TrackType::negative: negativeSources.push_back(source); break;
      case TrackType::positiveFast:
      case TrackType::unknown: break;
    }
  }
  // Needs the final baseline, level and last average, and must precede the first tick, which
  // compares against it.
  threshold = courseThreshold(level, trainingRelaxBaseline, lastTrainingRelaxationAvg);
  playLooping(*positivePlayer_, positiveSources);
  playLooping(*negativePlayer_, negativeSources);
  playLooping(*backgroundPlayer_, backgroundSources);
  stopwatch_.start();
  timer_ = appScheduler().callEvery(Scheduler::Duration(kTickMs), [this] { tick(); });
}

void CourseScreenBloc::tick() {
  // Listeners may destroy this object while a state is published, so members are touched
  // afterwards only if the token still says alive.
  auto alive = aliveToken();
  // Artifacts.
  artifactPlayer_->setVolume(eegLow_ ? 0.5 : 0);
  // The limits count reports, not ticks: the 1201st low one in total or the 401st in a row trips
  // them. Cancelling stops later ticks; the rest of this one still runs.
  if (eegLowTotal > 1200 || eegLowStreak > 400) {
    remainingMs = 0;
    publish(std::make_shared<const EegLowState>());
    if (!alive.alive()) return;
    timer_.cancel();
  }
  remainingMs = trainingDurationMs - stopwatch_.elapsedMilliseconds();
  if (remainingMs < 0) {
    onCourseEnd();
    if (!alive.alive()) return;
  }
  // After onCourseEnd the stopwatch is back at zero, so the closing tick adds nothing to the flags
  // the result was computed from.
  if (stopwatch_.elapsedMilliseconds() != 0) {
    relaxAverage = relaxValues.average();
    // An average equal to the threshold is no success, though the chart point below counts it as
    // 1.
    successes.push_back(relaxAverage > threshold);
    chartPoints.push_back({relaxAverage >= threshold ? 1 : 0, app::wallClockNow()});
  }
  // The last five seconds fade out from the latest volumes, ignoring new samples. At 0.04 per 120
  // ms tick, full volume reaches silence in 25 ticks, about 3 seconds.
  if (remainingMs < 5001) {
    positiveVolume = std::max(0.0, positiveVolume - kVolumeStep);
    negativeVolume = std::max(0.0, negativeVolume - kVolumeStep);
    positivePlayer_->setVolume(positiveVolume);
    negativePlayer_->setVolume(negativeVolume);
  } else {
    positiveVolume = positiveVolumes.average();
    negativeVolume = negativeVolumes.average();
    // During the first four seconds the players, started at 0, approach the averages in small
    // steps instead of jumping; about 33 ticks leave room for the 25 that full volume takes.
    if (remainingMs > trainingDurationMs - 4000) {
      stepToward(*positivePlayer_, positiveVolume);
      if (!negativeSources.empty()) stepToward(*negativePlayer_, negativeVolume);
    } else {
      positivePlayer_->setVolume(positiveVolume);
      negativePlayer_->setVolume(negativeVolume);
    }
  }
  publish(std::make_shared<const TimerCourseState>());
}

void CourseScreenBloc::onCourseEnd() {
  timer_.cancel();
  // A run without a recorded value or tick ends at 0 %, never at a division by zero.
  trainingRelaxationAvg = relaxCount > 0 ? relaxSum / static_cast<double>(relaxCount) : 0;
  const auto trues = std::count(successes.begin(), successes.end(), true);
  resultPercentage = successes.empty() ? 0 : static_cast<double>(trues) / static_cast<double>(successes.size()) * 100;
  // Rounding up makes any share above 49 % a pass: 491 of 1000 ticks give 49.1, rounded to 50,
  // while 48 of 100 fail.
  isSuccessful = std::ceil(resultPercentage) > 49;
  // Stopping comes before CourseEnded is published, so listeners find the run halted and can start
  // another; the result fields stay intact.
  stopCourseStage();
  app::debugTrace(QStringLiteral("Course training ended: %1 % (%2 of %3 ticks), relaxation average %4, threshold %5")
                      .arg(resultPercentage)
                      .arg(trues)
                      .arg(successes.size())
                      .arg(trainingRelaxationAvg)
                      .arg(threshold));
  publish(std::make_shared<const CourseEnded>());
}

// Common part of a normal stop and a lost device; the background player is left to the caller.
void CourseScreenBloc::haltRun() {
  stopwatch_.stop();
  stopwatch_.reset();
  timer_.cancel();
  positivePlayer_->setVolume(0);
  negativePlayer_->setVolume(0);
  artifactPlayer_->setVolume(0);
}

void CourseScreenBloc::stopCourseStage() {
  haltRun();
  positivePlayer_->stop();
  negativePlayer_->stop();
  backgroundPlayer_->stop();
  artifactPlayer_->stop();
  remainingMs = 0;
}

// Zeroing the baseline means a new one has to be set before the next run. No result is computed on
// this path.
void CourseScreenBloc::deviceDisconnected() {
  setTrainingRelaxBaseline(0);
  haltRun();
  positivePlayer_->release();
  negativePlayer_->release();
  artifactPlayer_->release();
  remainingMs = 0;
  publish(std::make_shared<const DeviceDisconnected>());
}
