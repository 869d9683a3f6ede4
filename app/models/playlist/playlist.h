#pragma once

// The playlist records: what the sound cards show and what the playlists call reads.
// `Playlist::fromJson` reads one playlist object of the catalogue; a missing required
// key or a value of the wrong JSON type throws api::JsonTypeError, an unknown sound name
// std::invalid_argument.

#include <QString>
#include <optional>
#include <vector>

#include "app/component_library/bci_sound.h"
#include "app/models/network/json_record.h"
#include "app/models/training/quick_training.h"

// A language record: "name" and "isoCode", both required.
struct Language {
  QString isoCode = {};
  QString name = {};

  static Language fromJson(const api::OrderedJson& json);
  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("Language", toJson()); }
  bool operator==(const Language&) const = default;
};

// One translation of a playlist's texts; absent texts read as empty.
struct TranslationLanguages {
  QString title = {};
  QString description = {};
  Language language = {};
  std::optional<QString> content = {};

  static TranslationLanguages fromJson(const api::OrderedJson& json);
  bool operator==(const TranslationLanguages&) const = default;
};

// What a track does in a training, from its settings' "change".
enum class TrackRole { positive, negative, guide, background, positiveFast, unknown };

TrackRole trackRoleFromChange(const std::optional<QString>& change);

// One audio track: its name (the source of its cache key), its download address and,
// for tracks that come with the application, its asset path.
struct Track {
  QString name = {};
  QString url = {};
  std::optional<QString> assetPath = {};
  std::optional<QString> description = {};
  TrackRole role = TrackRole::unknown;
  std::vector<TranslationLanguages> translationLanguages = {};

  static Track fromJson(const api::OrderedJson& json);
  bool operator==(const Track&) const = default;
};

// One entry of a playlist.
struct PlaylistTracks {
  Track track = {};
  std::int64_t trackOrder = 0;

  static PlaylistTracks fromJson(const api::OrderedJson& json);
  bool operator==(const PlaylistTracks&) const = default;
};

struct Playlist {
  static constexpr const char* recordName = "Playlist";

  // Empty when the playlist has no name.
  QString name = {};
  std::optional<QString> sampleUrl = {};
  std::optional<QString> imageUrl = {};
  std::vector<PlaylistTracks> playlistTracks = {};
  std::vector<TranslationLanguages> translationLanguages = {};
  std::optional<BciSound> bciSound = {};
  std::optional<QString> description = {};
  std::optional<QString> lastUpdate = {};
  // From "trainingType"'s "name", else from "training_type"; unknown without either.
  QuickTrainingType type = QuickTrainingType::unknown;

  static Playlist fromJson(const api::OrderedJson& json);
  bool operator==(const Playlist&) const = default;
};
