#pragma once

// An audio player that records its calls and plays on the manual scheduler: a play ends
// (completion listeners called) after the source's duration of scheduler time, unless it
// loops; a seek completes on the next advance of the scheduler.

#include <QStringList>

#include <map>

#include "app/utils/audio_player.h"
#include "app/utils/scheduler.h"

namespace lumaro::test {

class FakeAudioPlayer final : public AudioPlayer {
 public:
  // The duration the fake gives every source.
  Milliseconds sourceDuration{3000};

  void setSource(const AudioSource& source, Loaded loaded = {}) override {
    calls << QStringLiteral("setSource");
    current = source;
    position_ = Milliseconds(0);
    playing_.cancel();
    if (loaded) loaded(sourceDuration);
  }
  void play() override {
    calls << QStringLiteral("play");
    startTimer();
  }
  void pause() override {
    calls << QStringLiteral("pause");
    playing_.cancel();
  }
  void resume() override {
    calls << QStringLiteral("resume");
    startTimer();
  }
  void stop() override {
    calls << QStringLiteral("stop");
    playing_.cancel();
    position_ = Milliseconds(0);
  }
  void release() override {
    calls << QStringLiteral("release");
    playing_.cancel();
    current.reset();
  }
  void setVolume(double volume) override {
    calls << QStringLiteral("setVolume");
    volume_ = std::clamp(volume, 0.0, 1.0);
    volumes.push_back(volume_);
  }
  double volume() const override { return volume_; }
  void setLooping(bool looping) override {
    calls << QStringLiteral("setLooping");
    looping_ = looping;
  }
  bool looping() const override { return looping_; }
  std::optional<Milliseconds> duration() const override {
    return current ? std::optional(sourceDuration) : std::nullopt;
  }
  Milliseconds position() const override { return position_; }
  void seek(Milliseconds position) override {
    calls << QStringLiteral("seek");
    position_ = position;
    seeking_ = appScheduler().callAfter(Milliseconds(0), [this] { notifySeekComplete(); });
  }

  QStringList calls;
  std::vector<double> volumes;  // every volume set, as applied
  std::optional<AudioSource> current;

 private:
  void startTimer() {
    if (!current || looping_) return;
    playing_ = appScheduler().callAfter(sourceDuration - position_, [this] {
      position_ = sourceDuration;
      notifyComplete();
    });
  }

  double volume_ = 1;
  bool looping_ = false;
  Milliseconds position_{0};
  Subscription playing_;
  Subscription seeking_;
};

}  // namespace lumaro::test
