#pragma once

// The playlist records: a playlist of training sounds from the backend or built in,
// with its entries, tracks and translations. Each reads from one JSON object of the
// catalogue and writes its keys in field order, leaving absent optional fields out. A
// missing required key or a value of the wrong JSON type throws api::JsonTypeError, an
// unknown "bciSound" std::invalid_argument naming the value.

#include <QString>
#include <optional>
#include <vector>

#include "app/models/network/json_record.h"
#include "app/models/sound/bci_sound.h"
#include "app/models/training/quick_training.h"

// A language: "name" and "isoCode", both required.
struct Language {
  QString name = {};
  QString isoCode = {};

  static Language fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("Language", toJson()); }
  bool operator==(const Language&) const = default;
};

// One translation of a playlist's or a track's texts.
struct TranslationLanguages {
  QString title = {};
  std::optional<QString> description = {};
  std::optional<QString> content = {};
  Language language = {};

  static TranslationLanguages fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("TranslationLanguages", toJson()); }
  bool operator==(const TranslationLanguages&) const = default;
};

// What a track does in a training; stored and compared by name only.
enum class TrackType { background, guide, negative, positive, positiveFast, unknown };

// The name ("positive"); "TrackType." and the name.
QString trackTypeName(TrackType type);
QString toString(TrackType type);
// The backend's text of a track's "change", compared exactly: "positive_feedback",
// "negative_feedback", "guide", "background", "positive_feedback_fast"; any other text
// gives unknown.
TrackType trackTypeFromString(const QString& text);

// A track's settings: "change" read through trackTypeFromString (absent or null:
// unknown), written as the value's name, which that reader does not map back.
struct TrackSettings {
  TrackType change = TrackType::unknown;

  static TrackSettings fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("TrackSettings", toJson()); }
  bool operator==(const TrackSettings&) const = default;
};

// One audio track: its name (the source of its cache key), its download address and,
// for tracks that come with the application, its asset path.
struct Track {
  QString name = {};
  std::optional<QString> description = {};
  TrackSettings settings = {};
  QString url = {};
  std::optional<QString> assetPath = {};
  std::vector<TranslationLanguages> translationLanguages = {};

  static Track fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("Track", toJson()); }
  bool operator==(const Track&) const = default;
};

// One entry of a playlist.
struct PlaylistTracks {
  std::int64_t trackOrder = 0;
  Track track = {};

  static PlaylistTracks fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("PlaylistTracks", toJson()); }
  bool operator==(const PlaylistTracks&) const = default;
};

struct Playlist {
  static constexpr const char* recordName = "Playlist";

  std::optional<QString> name = {};
  std::optional<QString> description = {};
  // Date-time of the last change of the playlist's files.
  std::optional<QString> lastUpdate = {};
  std::optional<QString> sampleUrl = {};
  std::optional<QString> imageUrl = {};
  std::vector<PlaylistTracks> playlistTracks = {};
  std::vector<TranslationLanguages> translationLanguages = {};
  std::optional<BciSound> bciSound = {};
  // Read from customReader's text through typeFromName; written as "training_type" with
  // the value's name (which that reader does not map back).
  QuickTrainingType trainingType = QuickTrainingType::unknown;

  static Playlist fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash(recordName, toJson()); }
  bool operator==(const Playlist&) const = default;
};
