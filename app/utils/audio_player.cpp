#include "app/utils/audio_player.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <cstdint>

namespace {

// Qt Multimedia's FFmpeg back end decodes the bundled sounds itself (libavcodec) and reads
// a source's duration without opening a sound device, so loading works on machines
// without a sound server; GStreamer needs a running sink for that. A back end chosen
// by the user's environment stays. It must be chosen before the first media object of
// the process is made.
void chooseMediaBackend() {
  if (qEnvironmentVariableIsEmpty("QT_MEDIA_BACKEND")) qputenv("QT_MEDIA_BACKEND", "ffmpeg");
}

}  // namespace

QtAudioPlayer::QtAudioPlayer(QObject* parent) : QObject(parent) {
  chooseMediaBackend();
  player_ = new QMediaPlayer(this);
  connect(player_, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
    switch (status) {
      case QMediaPlayer::LoadedMedia:
      case QMediaPlayer::BufferedMedia:
        if (player_->duration() > 0) reportLoad(duration());
        break;
      case QMediaPlayer::InvalidMedia: reportLoad(std::nullopt); break;
      case QMediaPlayer::EndOfMedia:
        if (!looping_) notifyComplete();
        break;
      default: break;
    }
  });
  connect(player_, &QMediaPlayer::durationChanged, this, [this](qint64 duration) {
    if (duration > 0) reportLoad(Milliseconds(duration));
  });
  connect(player_, &QMediaPlayer::errorOccurred, this,
          [this](QMediaPlayer::Error, const QString&) { reportLoad(std::nullopt); });
}

QtAudioPlayer::~QtAudioPlayer() { player_->stop(); }

void QtAudioPlayer::settleLoad(std::optional<Milliseconds> duration) {
  if (auto loaded = std::exchange(pendingLoaded_, {})) loaded(duration);
}

void QtAudioPlayer::reportLoad(std::optional<Milliseconds> duration) {
  // The FFmpeg back end opens a local file inside QMediaPlayer::setSource and signals its
  // duration and status from there: a report run at once could set the next source from
  // inside the back end's own source change, which it does not survive. The report runs
  // on the next turn, for the load it belongs to only.
  if (!pendingLoaded_) return;
  QMetaObject::invokeMethod(
      this,
      [this, load = loads_, duration] {
        if (load == loads_) settleLoad(duration);
      },
      Qt::QueuedConnection);
}

void QtAudioPlayer::setSource(const AudioSource& source, Loaded loaded) {
  const QUrl url = std::visit(
      [](const auto& value) -> QUrl {
        using T = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<T, AudioAssetSource>) {
          return value.url();
        } else {
          return QUrl::fromLocalFile(value.path);
        }
      },
      source);
  settleLoad(std::nullopt);  // a source replaced before it loaded never reports
  pendingLoaded_ = std::move(loaded);
  const std::uint64_t load = ++loads_;
  player_->stop();
  if (url == player_->source()) {
    // Qt ignores the source it already has and reports nothing for it: a source that
    // had loaded (or failed to) reports that again on the next turn; one still loading
    // reports when it is done.
    const QMediaPlayer::MediaStatus status = player_->mediaStatus();
    const bool settled = status == QMediaPlayer::InvalidMedia || duration().has_value();
    if (settled)
      QMetaObject::invokeMethod(
          this,
          [this, load] {
            if (load == loads_)
              settleLoad(player_->mediaStatus() == QMediaPlayer::InvalidMedia ? std::nullopt : duration());
          },
          Qt::QueuedConnection);
    return;
  }
  player_->setSource(url);
}

void QtAudioPlayer::attachOutput() {
  // The output joins at the first play: loading a source needs no sound device. On a
  // machine without one the player runs without an output: the FFmpeg back end's
  // renderer would write to the sink it failed to open and crash.
  if (output_ || QMediaDevices::defaultAudioOutput().isNull()) return;
  output_ = new QAudioOutput(this);
  output_->setVolume(static_cast<float>(volume_));
  player_->setAudioOutput(output_);
}

void QtAudioPlayer::play() {
  attachOutput();
  player_->play();
}
void QtAudioPlayer::pause() { player_->pause(); }
void QtAudioPlayer::resume() { play(); }
void QtAudioPlayer::stop() { player_->stop(); }

void QtAudioPlayer::release() {
  settleLoad(std::nullopt);
  player_->stop();
  player_->setSource(QUrl());
}

void QtAudioPlayer::setVolume(double volume) {
  volume_ = std::clamp(volume, 0.0, 1.0);
  if (output_) output_->setVolume(static_cast<float>(volume_));
}

double QtAudioPlayer::volume() const { return volume_; }

void QtAudioPlayer::setLooping(bool looping) {
  looping_ = looping;
  player_->setLoops(looping ? QMediaPlayer::Infinite : QMediaPlayer::Once);
}

std::optional<AudioPlayer::Milliseconds> QtAudioPlayer::duration() const {
  const qint64 value = player_->duration();
  return value > 0 ? std::optional(Milliseconds(value)) : std::nullopt;
}

AudioPlayer::Milliseconds QtAudioPlayer::position() const { return Milliseconds(player_->position()); }

void QtAudioPlayer::seek(Milliseconds position) {
  player_->setPosition(position.count());
  // Qt applies a seek at once and gives no later signal for it; report it on the next turn.
  QMetaObject::invokeMethod(
      this, [this] { notifySeekComplete(); }, Qt::QueuedConnection);
}

std::unique_ptr<AudioPlayer> makeAudioPlayer() { return std::make_unique<QtAudioPlayer>(); }
