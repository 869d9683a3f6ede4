#pragma once

// The sound feedback of the tracking screen.
//
// Threshold sounds: while the live value of the selected preset's pinned tracking is
// outside its band, the side's volume follows the distance outside the band at every new
// state; after the side's delay (one pending check per side) the first track of the
// side's "slots" playlist starts, once until the value comes back. Back in the band, or
// without a device, both pending checks are cancelled and both sides fade out.
// Fatigue sounds: when the accumulated fatigue reaches Y or Z of the settings, the
// slight or the hard sound plays once per rise and repeats every restDelayMin minutes
// while the fatigue stays high (a new repeat timer replaces the previous one).
//
// It follows the device session and the tracking settings itself: every new state of
// either and every notification of the session's readings runs both steps, and every settings state matches the
// playlists again. The screen tells it about visibility, the rest offer and disposal. Timers run on appScheduler();
// destroying it cancels them and releases the players. UI thread only.

#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/playlist/playlist_cubit.h"
#include "app/bloc/tracking/tracking_settings_cubit.h"
#include "app/core/lifetime.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/tracking/tracking_models.h"
#include "app/screens/trackings/utils/volume_slots.h"
#include "app/utils/file_cache.h"

// What the sounds read of the device session at the moment of use.
class TrackingLiveValues {
 public:
  virtual ~TrackingLiveValues() = default;
  // The live value of a metric.
  virtual double getTypeTrackingValue(TypeTracking type) const = 0;
  // Whether a device object exists.
  virtual bool hasDevice() const = 0;
  // The accumulated fatigue F, 0 to 10.
  virtual double acFatigueValue() const = 0;
  // The comparator Y last handed to the session by setTrackingSettings.
  virtual double acFatigueComparatorY() const = 0;
};

// The local path to play for a track: its asset path, or the file cached under the
// track's name key; a cached file older than the playlist's lastUpdate is fetched again
// through the cache (https only, generated file names). `done` gets the path or the
// failure's text, at once or later on the UI thread.
void handleUrlTrack(FileCache& cache, const Track& track, const Playlist& playlist,
                    std::function<void(std::expected<QString, QString>)> done);

// The threshold sound's volume: 0.1 up to 5 % of the band's width outside the band, then
// rising linearly to 1.0 at 20 %, beyond that `maxVolume`; never above `maxVolume`
// (the setting / 100); 0 inside the band.
double calculateThresholdVolume(double maxVolume, double value, double lower, double upper);

// The pinned tracking of a preset, its first tracking when none is pinned.
std::optional<TrackingModel> pinnedTracking(const PresetModel& preset);

class TrackingSounds {
 public:
  using PlayerFactory = std::function<std::unique_ptr<AudioPlayer>()>;

  TrackingSounds(std::shared_ptr<DeviceScreenBloc> device, std::shared_ptr<TrackingLiveValues> values,
                 std::shared_ptr<TrackingSettingsCubit> settings, std::shared_ptr<PlaylistCubit> playlists,
                 std::shared_ptr<FileCache> cache, PlayerFactory makePlayer = makeAudioPlayer);
  TrackingSounds(const TrackingSounds&) = delete;
  TrackingSounds& operator=(const TrackingSounds&) = delete;
  ~TrackingSounds();

  // Runs the threshold step, then the fatigue step; returns the fatigue band.
  FatigueType build();
  FatigueType fatigueBand() const { return band_; }
  // Takes the "slots" playlists named by the two threshold-sound settings.
  void matchPlaylists();
  // Fully hidden: the upper and lower players are released. Shown again after that: fresh
  // upper and lower controllers and the playing flag cleared.
  void setVisible(bool visible);
  // The rest offer was opened: the repeat timer is cancelled.
  void restOfferOpened();
  // Cancels every timer and releases the three players; later states change nothing.
  void dispose();

  VolumeController* upper() const { return upper_.get(); }
  VolumeController* lower() const { return lower_.get(); }
  VolumeController* rest() const { return rest_.get(); }
  const std::optional<Playlist>& playlistUpper() const { return playlistUpper_; }
  const std::optional<Playlist>& playlistLower() const { return playlistLower_; }

 private:
  enum class Side { lower, upper };
  void startAudio();
  void stopAudio(VolumeController* controller);
  void checkSide(Side side);
  void playBoundSound(Side side);
  FatigueType fatigueStep();
  void playFatigueSound(bool slight);
  void startTimer(std::chrono::milliseconds duration, bool slight);

  std::shared_ptr<DeviceScreenBloc> device_;
  std::shared_ptr<TrackingLiveValues> values_;
  std::shared_ptr<TrackingSettingsCubit> settings_;
  std::shared_ptr<PlaylistCubit> playlists_;
  std::shared_ptr<FileCache> cache_;
  PlayerFactory makePlayer_;

  std::unique_ptr<VolumeController> upper_;
  std::unique_ptr<VolumeController> lower_;
  std::unique_ptr<VolumeController> rest_;
  std::optional<Playlist> playlistUpper_;
  std::optional<Playlist> playlistLower_;
  bool isAudioPlaying_ = false;
  bool canPlaySlightFatigueSound_ = true;
  bool canPlayHardFatigueSound_ = true;
  bool hidden_ = false;
  bool disposed_ = false;
  FatigueType band_ = FatigueType::easy;
  Subscription lowerCheck_;
  Subscription upperCheck_;
  Subscription fatigueSoundTimer_;
  Subscription deviceStates_;
  Subscription deviceReadings_;
  Subscription settingsStates_;
  Lifetime lifetime_;
};
