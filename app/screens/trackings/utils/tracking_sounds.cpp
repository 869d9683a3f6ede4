/*
 * Turns live values into threshold and fatigue sounds. Device states, readings and settings states
 * call build(), which runs the threshold step and then the fatigue step. The threshold step sets
 * volumes and arms a delayed check per side; that check tests the value again before it resolves a
 * track and starts the player. The fatigue step plays through a third controller and chains its
 * own repeat timer. Both sides share one playing flag, and dispose() ends the subscriptions and
 * timers before it releases the players.
 */
#include "app/screens/trackings/utils/tracking_sounds.h"

#include <QDateTime>
#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

#include "app/constants/sounds.h"
#include "app/utils/logic_utils.h"
#include "app/utils/scheduler.h"

namespace {

// The fixed fatigue level of the repeats: a slight sound repeats below it, a hard one at
// or above it.
constexpr double kRepeatFatigueLevel = 6;

}  // namespace

void handleUrlTrack(FileCache& cache, const Track& track, const Playlist& playlist,
                    std::function<void(std::expected<QString, QString>)> done) {
  // An asset track needs no cache lookup, so its playlist's update time is not looked at.
  if (track.assetPath) return done(*track.assetPath);
  const QString key = app::StringToUnderscore::toUnderscore(track.name);
  const auto entry = cache.getFileFromCache(key);
  if (!entry) return done(std::unexpected(QStringLiteral("Track \"%1\" is not cached").arg(track.name)));
  // Without an update time a cached file is used whatever its age.
  if (playlist.lastUpdate) {
    const QDateTime lastUpdate = QDateTime::fromString(*playlist.lastUpdate, Qt::ISODateWithMs);
    if (!lastUpdate.isValid())
      return done(
          std::unexpected(QStringLiteral("Playlist update time \"%1\" does not read").arg(*playlist.lastUpdate)));
    if (QFileInfo(entry->filePath).lastModified() < lastUpdate) {
      cache.removeFile(key);
      // `done` moves into the download callback, so the function must return right after this and
      // not call it a second time.
      cache.downloadFile(track.url, key, [done = std::move(done)](FileCacheResult fetched) {
        if (!fetched) return done(std::unexpected(fetched.error()));
        done(fetched->filePath);
      });
      return;
    }
  }
  done(entry->filePath);
}

// For a band of 10 to 20, a value of 21 lies 10 % outside: 0.1 + 5 / 15 * 0.9 = 0.4, cut to 0.3 if
// maxVolume is 0.3. A NaN value fails both comparisons and gives 0.
double calculateThresholdVolume(double maxVolume, double value, double lower, double upper) {
  double distance = 0;
  if (value < lower) {
    distance = lower - value;
  } else if (value > upper) {
    distance = value - upper;
  } else {
    return 0;
  }
  // A band of zero width would divide by zero; infinity sends it to the full-volume case instead.
  const double percent = upper == lower ? INFINITY : distance / (upper - lower) * 100;
  double volume = maxVolume;
  if (percent <= 5) {
    volume = 0.1;
  } else if (percent <= 20) {
    volume = 0.1 + (percent - 5) / 15 * 0.9;
  }
  // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
  // not allow.
  return std::clamp(volume, 0.0, std::max(0.0, maxVolume));
}

// The first pinned tracking wins if several are pinned; an empty preset gives nullopt.
std::optional<TrackingModel> pinnedTracking(const PresetModel& preset) {
  for (const auto& tracking : preset.trackings)
    if (tracking.isPinned) return tracking;
  if (preset.trackings.empty()) return std::nullopt;
  return preset.trackings.front();
}

// `values` and `settings` must not be null, while `device` and `playlists` may be. The controllers
// can call makePlayer_ here because it is declared before them in the class.
TrackingSounds::TrackingSounds(std::shared_ptr<DeviceScreenBloc> device, std::shared_ptr<TrackingLiveValues> values,
                               std::shared_ptr<TrackingSettingsCubit> settings,
                               std::shared_ptr<PlaylistCubit> playlists, std::shared_ptr<FileCache> cache,
                               PlayerFactory makePlayer)
    : device_(std::move(device)),
      values_(std::move(values)),
      settings_(std::move(settings)),
      playlists_(std::move(playlists)),
      cache_(std::move(cache)),
      makePlayer_(std::move(makePlayer)),
      upper_(std::make_unique<VolumeController>(makePlayer_())),
      lower_(std::make_unique<VolumeController>(makePlayer_())),
      rest_(std::make_unique<VolumeController>(makePlayer_())) {
  // Runs before the subscriptions so that the first build already finds its playlists.
  matchPlaylists();
  if (device_) {
    deviceStates_ = device_->onState([this](const DeviceScreenStatePtr&) { build(); });
    deviceReadings_ = device_->onReadings([this](const DeviceReadings&, const ReadingSet&) { build(); });
  }
  settingsStates_ = settings_->onState([this](const TrackingSettingsState&) {
    matchPlaylists();
    build();
  });
}

TrackingSounds::~TrackingSounds() { dispose(); }

// If several playlists carry the wanted name, the last one is kept. A name that matches none
// leaves the earlier choice in place.
void TrackingSounds::matchPlaylists() {
  if (!playlists_) return;
  const auto& settings = settings_->state();
  for (const auto& playlist : playlists_->getFilterPlaylist(QuickTrainingType::slots_)) {
    if (playlist.name == settings.upperThresholdSound) playlistUpper_ = playlist;
    if (playlist.name == settings.lowerThresholdSound) playlistLower_ = playlist;
  }
}

FatigueType TrackingSounds::build() {
  if (disposed_) return band_;
  startAudio();
  band_ = fatigueStep();
  return band_;
}

// Each side outside the band returns early, so the code at the end runs for a value inside the
// band, a missing device or a preset without trackings.
void TrackingSounds::startAudio() {
  const auto pinned = pinnedTracking(settings_->state().selectedPresetModel);
  const double value = pinned ? values_->getTypeTrackingValue(pinned->typeTracking) : NAN;
  if (values_->hasDevice() && pinned) {
    const auto& settings = settings_->state();
    const double lower = pinned->selectedStartValue;
    const double upper = pinned->selectedEndValue;
    if (value < lower) {
      // Set on every run, also before playback, so the sound starts at the right level. It also
      // ends a fade left from the last return to the band.
      lower_->changeVolume(calculateThresholdVolume(settings.volumeLowerThreshold / 100, value, lower, upper));
      // A pending check is left alone; arming it again at each reading would keep pushing the
      // delay back.
      if (!lowerCheck_.active()) {
        // The cast drops fractions of a second: 2.9 becomes 2.
        const auto delay = std::chrono::seconds(static_cast<long long>(settings.delayLowerThreshold));
        lowerCheck_ = appScheduler().callAfter(delay, [this] { checkSide(Side::lower); });
      }
      return;
    }
    if (value > upper) {
      upper_->changeVolume(calculateThresholdVolume(settings.volumeUpperThreshold / 100, value, lower, upper));
      if (!upperCheck_.active()) {
        const auto delay = std::chrono::seconds(static_cast<long long>(settings.delayUpperThreshold));
        upperCheck_ = appScheduler().callAfter(delay, [this] { checkSide(Side::upper); });
      }
      return;
    }
  }
  lowerCheck_.cancel();
  upperCheck_.cancel();
  stopAudio(upper_.get());
  stopAudio(lower_.get());
}

void TrackingSounds::stopAudio(VolumeController* controller) {
  // The player only fades and is not stopped, so this flag is what lets the next excursion start a
  // sound again.
  isAudioPlaying_ = false;
  controller->decreaseVolumeGradually();
}

void TrackingSounds::checkSide(Side side) {
  // The timer has fired: the subscription only marks a pending check.
  (side == Side::lower ? lowerCheck_ : upperCheck_) = Subscription();
  // The settings may have changed during the delay, and the value may have jumped straight to the
  // other side without cancelling this check, so both are read afresh.
  const auto pinned = pinnedTracking(settings_->state().selectedPresetModel);
  if (!pinned || !values_->hasDevice()) return;
  const double value = values_->getTypeTrackingValue(pinned->typeTracking);
  const bool outside = side == Side::lower ? value < pinned->selectedStartValue : value > pinned->selectedEndValue;
  if (outside) playBoundSound(side);
}

void TrackingSounds::playBoundSound(Side side) {
  // The flag covers both sides, so a playing lower sound also blocks the upper one, and the
  // reverse.
  if (isAudioPlaying_) return;
  const auto& playlist = side == Side::lower ? playlistLower_ : playlistUpper_;
  if (!playlist || playlist->playlistTracks.empty()) return;
  // A copy, because the callback may run after a download, when the playlist member may have been
  // replaced.
  const Track track = playlist->playlistTracks.front().track;
  if (!cache_ && !track.assetPath) return;
  handleUrlTrack(
      *cache_, track, *playlist, [this, side, track, alive = lifetime_.token()](std::expected<QString, QString> path) {
        // The token is tested first: if this object is gone, reading disposed_ would already be
        // invalid.
        if (!alive.alive() || disposed_) return;
        if (!path) {
          qWarning().noquote() << "Tracking sound not played:" << path.error();
          return;
        }
        // Tested again because another request may have started a sound while this path was being
        // fetched.
        if (isAudioPlaying_) return;
        AudioSource source =
            track.assetPath ? AudioSource(AudioAssetSource{*track.assetPath}) : AudioSource(AudioFileSource{*path});
        isAudioPlaying_ = true;
        (side == Side::lower ? lower_ : upper_)->playAudio(source);
      });
}

// Each sound has its own flag, and both are set again only in the easy band. Easy, normal, hard,
// normal therefore plays slight, then hard, then nothing new; a direct jump from easy to hard
// leaves the slight sound free to play on the way down.
FatigueType TrackingSounds::fatigueStep() {
  const double f = values_->acFatigueValue();
  const auto& settings = settings_->state();
  const FatigueType band = fatigueTypeOf(f, settings.acFatigueComparatorY, settings.acFatigueComparatorZ);
  switch (band) {
    case FatigueType::hard:
      if (canPlayHardFatigueSound_) {
        canPlayHardFatigueSound_ = false;
        playFatigueSound(false);
      }
      break;
    case FatigueType::normal:
      if (canPlaySlightFatigueSound_) {
        canPlaySlightFatigueSound_ = false;
        playFatigueSound(true);
      }
      break;
    case FatigueType::easy:
      canPlaySlightFatigueSound_ = true;
      canPlayHardFatigueSound_ = true;
      break;
  }
  return band;
}

void TrackingSounds::playFatigueSound(bool slight) {
  const auto& settings = settings_->state();
  rest_->changeVolume(settings.volumeRest / 100);
  rest_->playAudio(slight ? Images::lightFatigue : Images::hardFatigue);
  startTimer(std::chrono::minutes(settings.restDelayMin), slight);
}

void TrackingSounds::startTimer(std::chrono::milliseconds duration, bool slight) {
  fatigueSoundTimer_ = appScheduler().callAfter(duration, [this, slight] {
    // The fired subscription moves to a local so that playFatigueSound can store the next timer in
    // the member while this callback is still running.
    auto fired = std::move(fatigueSoundTimer_);
    const double f = values_->acFatigueValue();
    // With Y at 3, the slight sound repeats for a fatigue from 3 to just under 6. When the test
    // fails no new timer starts, and the chain ends.
    if (slight ? f >= values_->acFatigueComparatorY() && f < kRepeatFatigueLevel : f >= kRepeatFatigueLevel)
      playFatigueSound(slight);
  });
}

// The fatigue controller is left alone, so its sounds go on while the screen is hidden.
void TrackingSounds::setVisible(bool visible) {
  if (disposed_ || visible == !hidden_) return;
  hidden_ = !visible;
  if (hidden_) {
    upper_->disposeAudio();
    lower_->disposeAudio();
    return;
  }
  upper_ = std::make_unique<VolumeController>(makePlayer_());
  lower_ = std::make_unique<VolumeController>(makePlayer_());
  // A check that fired while hidden may have set the flag without a player to sound, which would
  // block the new ones.
  isAudioPlaying_ = false;
}

// The flags stay as they are, so a fatigue sound already played returns only after the fatigue has
// dropped to easy and risen again.
void TrackingSounds::restOfferOpened() { fatigueSoundTimer_.cancel(); }

void TrackingSounds::dispose() {
  if (disposed_) return;
  // Set first, so a later build() returns the last band and the destructor's second call does
  // nothing.
  disposed_ = true;
  deviceStates_.cancel();
  deviceReadings_.cancel();
  settingsStates_.cancel();
  lowerCheck_.cancel();
  upperCheck_.cancel();
  fatigueSoundTimer_.cancel();
  upper_->disposeAudio();
  lower_->disposeAudio();
  rest_->disposeAudio();
}
