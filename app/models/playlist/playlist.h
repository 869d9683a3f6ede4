#pragma once

// The playlist records as the sound cards read them.

#include <QString>

#include <optional>
#include <vector>

#include "app/component_library/bci_sound.h"

// A language record; the cards read its ISO code.
struct Language {
  QString isoCode = {};
  QString name = {};
  bool operator==(const Language&) const = default;
};

// One translation of a playlist's texts.
struct TranslationLanguages {
  QString title = {};
  QString description = {};
  Language language = {};
  bool operator==(const TranslationLanguages&) const = default;
};

// One audio track: its name (the source of its cache key), its download address and,
// for tracks that come with the application, its asset path.
struct Track {
  QString name = {};
  QString url = {};
  std::optional<QString> assetPath = {};
  bool operator==(const Track&) const = default;
};

// One entry of a playlist.
struct PlaylistTracks {
  Track track = {};
  bool operator==(const PlaylistTracks&) const = default;
};

struct Playlist {
  QString name = {};
  std::optional<QString> sampleUrl = {};
  std::optional<QString> imageUrl = {};
  std::vector<PlaylistTracks> playlistTracks = {};
  std::vector<TranslationLanguages> translationLanguages = {};
  std::optional<BciSound> bciSound = {};
  bool operator==(const Playlist&) const = default;
};
