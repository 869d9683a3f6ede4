#pragma once

// The catalogue's sounds (the pictures are in images.h): every sound is reached through
// the static members of `Images`, so that no holder or screen spells a sound's path of
// its own. A member is either a source that the audio player opens or a plain path; the
// paths begin with "audio/" and the audio player puts "assets/" before them. Plain values
// without widgets, for holders and models as much as for screens.

#include <QString>
#include <QUrl>

// A sound as the audio player opens it.
struct AudioAssetSource {
  QString path;  // "audio/..."
  // The file below the bundle's "assets/" folder.
  QString filePath() const;
  QUrl url() const;
};

class Images {
 public:
  static inline const AudioAssetSource sourceBirdsPos{QStringLiteral("audio/birds_positive.mp3")};
  static inline const QString pathBirdsPos = QStringLiteral("audio/birds_positive.mp3");
  static inline const QString pathBirdsNeg = QStringLiteral("audio/birds_negative.mp3");
  static inline const AudioAssetSource harpPos{QStringLiteral("audio/harp_ct.mp3")};
  static inline const AudioAssetSource seaPos{QStringLiteral("audio/sea_ct.mp3")};
  static inline const AudioAssetSource audioClock1{QStringLiteral("audio/clock_music01.mp3")};
  static inline const AudioAssetSource audioClock2{QStringLiteral("audio/clock_music02.mp3")};
  static inline const AudioAssetSource audioClock3{QStringLiteral("audio/clock_music03.mp3")};
  static inline const AudioAssetSource audioClock3NoBeat{QStringLiteral("audio/clock_music03_nobeat.mp3")};
  static inline const AudioAssetSource audioTick{QStringLiteral("audio/ticking_clock.mp3")};
  static inline const AudioAssetSource birdsSamplePosNeg{
      QStringLiteral("audio/birds_sample_positive_and_negative.mp3")};
  static inline const QString pathSampleBirdsPosNeg = QStringLiteral("audio/birds_sample_positive_and_negative.mp3");
  static inline const AudioAssetSource birdsSamplePos{QStringLiteral("audio/birds_sample_birds.mp3")};
  static inline const QString pathSampleBirdsPos = QStringLiteral("audio/birds_sample_birds.mp3");
  static inline const AudioAssetSource harpSamplePosNeg{QStringLiteral("audio/sample_harpAndCrowd.mp3")};
  static inline const AudioAssetSource seaSamplePosNeg{QStringLiteral("audio/sample_seaAndPort.mp3")};
  static inline const AudioAssetSource audioSignal{QStringLiteral("audio/signal.mp3")};
  static inline const AudioAssetSource audioMetronome{QStringLiteral("audio/metronome.mp3")};
  static inline const AudioAssetSource lightFatigue{QStringLiteral("audio/slight_fatigue.mp3")};
  static inline const AudioAssetSource hardFatigue{QStringLiteral("audio/hard_fatigue.mp3")};
};
