/*
 * Drives the volume of one owned player through two separate timers, one for the fade-out and one
 * for the slow move. The fade counts down its own level, while the slow move reads the player's
 * volume at each step. Releasing the player turns later steps into no-ops.
 */
#include "app/screens/trackings/utils/volume_slots.h"

#include <algorithm>

#include "app/utils/scheduler.h"

VolumeController::VolumeController() : VolumeController(makeAudioPlayer()) {}

VolumeController::VolumeController(std::unique_ptr<AudioPlayer> player) : player_(std::move(player)) {}

VolumeController::~VolumeController() = default;

void VolumeController::playAudio(const AudioSource& source, std::function<void()> done) {
  if (player_) {
    player_->setSource(source);
    player_->play();
  }
  if (done) done();
}

void VolumeController::changeVolume(double volume) {
  if (!player_) return;
  // Otherwise the next fade tick would overwrite the new volume with its own level.
  fadeTimer_.cancel();
  player_->setVolume(std::clamp(volume, 0.0, 1.0));
}

void VolumeController::changeVolumeSlowly(double target, std::function<void()> done) {
  if (!player_) {
    if (done) done();
    return;
  }
  slowStep(target, target > player_->volume(), std::move(done));
}

// The direction is fixed at the start, so a step past the target ends the move instead of turning
// back: from 0.49 toward 0.5 it stops at 0.507.
void VolumeController::slowStep(double target, bool rising, std::function<void()> done) {
  bool goOn = false;
  if (player_) {
    const double current = player_->volume();
    const double next = std::clamp(current + (rising ? kVolumeStep : -kVolumeStep), 0.0, 1.0);
    player_->setVolume(next);
    const double now = player_->volume();
    const bool atEnd = rising ? now >= 1.0 : now <= 0.0;
    goOn = !atEnd && (rising ? target > now : target <= now);
  }
  slowStepTimer_ = appScheduler().callAfter(kSlowStepPause, [this, target, rising, goOn, done = std::move(done)] {
    // The player may have been released during the pause.
    if (goOn && player_) return slowStep(target, rising, done);
    if (done) done();
  });
}

void VolumeController::reduceVolumeSlowlyOnce() {
  if (!player_) return;
  player_->setVolume(std::clamp(player_->volume() - kVolumeStep, 0.0, 1.0));
}

void VolumeController::decreaseVolumeGradually() {
  // A silent player has nothing to fade (its first tick would set it to 0 again).
  if (fadeTimer_.active() || !player_ || player_->volume() <= 0) return;
  fadeVolume_ = player_ ? player_->volume() : 0.0;
  fadeTimer_ = appScheduler().callEvery(kFadeTick, [this] { fadeTick(); });
}

// From 0.1 the ticks give 0.083 and 0.066; the third reaches 0.049, below the end level, and sets
// 0.
void VolumeController::fadeTick() {
  fadeVolume_ -= kVolumeStep;
  if (fadeVolume_ < kFadeEndLevel) {
    fadeVolume_ = 0;
    fadeTimer_.cancel();
  }
  if (player_) player_->setVolume(fadeVolume_);
}

void VolumeController::disposeAudio(std::function<void()> done) {
  if (player_) {
    player_->release();
    player_.reset();
  }
  if (done) done();
}
