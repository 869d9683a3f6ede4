#pragma once

// VolumeController: one audio player with the volume behaviour of the tracking and rest
// sounds: an immediate change, a slow stepwise move toward a target, a single step down
// and a timed fade-out. Volumes are fractions 0 to 1. Waits and ticks run on
// appScheduler(); UI thread only.
//
// Each controller keeps its own fade level: a fade requested while this controller is
// fading keeps the running fade, and changeVolume ends it. Once the player is released
// every operation does nothing (a fade starts no timer). Destroying the
// controller cancels its timers; their callbacks never run.

#include <functional>
#include <memory>

#include "app/core/subscription.h"
#include "app/utils/audio_player.h"

class VolumeController {
 public:
  static constexpr double kVolumeStep = 0.017;
  static constexpr std::chrono::milliseconds kFadeTick{100};
  static constexpr double kFadeEndLevel = 0.05;
  static constexpr std::chrono::milliseconds kSlowStepPause{50};

  // The controller of a new player of the product's kind.
  VolumeController();
  explicit VolumeController(std::unique_ptr<AudioPlayer> player);
  VolumeController(const VolumeController&) = delete;
  VolumeController& operator=(const VolumeController&) = delete;
  ~VolumeController();

  // The controller's player; none once released.
  AudioPlayer* audioPlayer() const { return player_.get(); }

  // Plays `source` from its start, replacing what played; `done` runs once the player has
  // taken the request.
  void playAudio(const AudioSource& source, std::function<void()> done = {});
  // Sets the volume at once and ends this controller's fade.
  void changeVolume(double volume);
  // Steps of 0.017 every 50 ms toward `target`: up while the target is above the volume,
  // down while it is at or below it (so an equal target costs one step down); stops at
  // 0 or 1. `done` runs 50 ms after the last step.
  void changeVolumeSlowly(double target, std::function<void()> done = {});
  // One step of 0.017 down, not below 0.
  void reduceVolumeSlowlyOnce();
  // Starts a fade-out: from the current volume, 0.017 down every 100 ms; below 0.05 the
  // volume becomes 0 and the fade ends. Playback goes on (silently). A fade already
  // running on this controller keeps running unchanged; a silent player starts none.
  void decreaseVolumeGradually();
  bool isFading() const { return fadeTimer_.active(); }
  // Releases the player; from then on every operation does nothing.
  void disposeAudio(std::function<void()> done = {});

 private:
  void fadeTick();
  void slowStep(double target, bool rising, std::function<void()> done);

  std::unique_ptr<AudioPlayer> player_;
  double fadeVolume_ = 0;
  Subscription fadeTimer_;
  Subscription slowStepTimer_;
};
