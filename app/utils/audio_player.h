#pragma once

// The audio player that the device session, tracking and trainings use: one sound at a
// time from an asset of the bundle or a file (for instance one of the file cache). It
// plays, pauses, resumes, stops, is released, has a volume and a looping mode, reports
// the duration and position of its source, and tells when a seek has completed and
// when a play has reached its end (never while looping). UI thread only.

#include <QObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

#include "app/constants/sounds.h"
#include "app/core/listener_list.h"
#include "app/core/subscription.h"

class QAudioOutput;
class QMediaPlayer;

// A file on disk, by absolute path.
struct AudioFileSource {
  QString path;
  bool operator==(const AudioFileSource&) const = default;
};

using AudioSource = std::variant<AudioAssetSource, AudioFileSource>;

class AudioPlayer {
 public:
  using Milliseconds = std::chrono::milliseconds;
  // Runs once the source is loaded: its duration, or none when it cannot be read.
  using Loaded = std::function<void(std::optional<Milliseconds> duration)>;

  virtual ~AudioPlayer() = default;

  // Replaces the source (stopping what plays); `loaded` runs later on the UI thread, also
  // when the source is the one the player already has.
  virtual void setSource(const AudioSource& source, Loaded loaded = {}) = 0;
  // Plays from the current position; at the end of the source a play ends (and the
  // completion listeners hear of it) unless the player loops.
  virtual void play() = 0;
  virtual void pause() = 0;
  // Continues a paused play (or starts one).
  virtual void resume() = 0;
  // Stops and goes back to the start.
  virtual void stop() = 0;
  // Stops and lets go of the source; a later setSource makes the player usable again.
  virtual void release() = 0;
  // 0 to 1; values outside are clamped.
  virtual void setVolume(double volume) = 0;
  virtual double volume() const = 0;
  virtual void setLooping(bool looping) = 0;
  virtual bool looping() const = 0;
  // The duration of the loaded source; none before it is known.
  virtual std::optional<Milliseconds> duration() const = 0;
  virtual Milliseconds position() const = 0;
  // Moves to `position`; the seek-complete listeners hear of it once it has been applied.
  virtual void seek(Milliseconds position) = 0;

  [[nodiscard]] Subscription onSeekComplete(std::function<void()> listener) {
    return seekCompleted_.add([listener = std::move(listener)] { listener(); });
  }
  [[nodiscard]] Subscription onComplete(std::function<void()> listener) {
    return completed_.add([listener = std::move(listener)] { listener(); });
  }

 protected:
  void notifySeekComplete() { seekCompleted_.notify("AudioPlayer seek complete"); }
  void notifyComplete() { completed_.notify("AudioPlayer completion"); }

 private:
  ListenerList<> seekCompleted_;
  ListenerList<> completed_;
};

// The player over Qt Multimedia (QMediaPlayer with a QAudioOutput that joins at the first
// play). It selects Qt's FFmpeg back end unless QT_MEDIA_BACKEND names another.
class QtAudioPlayer final : public QObject, public AudioPlayer {
  Q_OBJECT

 public:
  explicit QtAudioPlayer(QObject* parent = nullptr);
  ~QtAudioPlayer() override;

  void setSource(const AudioSource& source, Loaded loaded = {}) override;
  void play() override;
  void pause() override;
  void resume() override;
  void stop() override;
  void release() override;
  void setVolume(double volume) override;
  double volume() const override;
  void setLooping(bool looping) override;
  bool looping() const override { return looping_; }
  std::optional<Milliseconds> duration() const override;
  Milliseconds position() const override;
  void seek(Milliseconds position) override;

 private:
  void settleLoad(std::optional<Milliseconds> duration);
  // Settles the current load on the next turn of the event loop.
  void reportLoad(std::optional<Milliseconds> duration);
  void attachOutput();

  QAudioOutput* output_ = nullptr;
  QMediaPlayer* player_ = nullptr;
  double volume_ = 1;
  bool looping_ = false;
  Loaded pendingLoaded_;
  std::uint64_t loads_ = 0;  // counts setSource calls, so a stale report is told apart
};

// A new player of the product's kind.
std::unique_ptr<AudioPlayer> makeAudioPlayer();
