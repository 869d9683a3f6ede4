#pragma once

// What the sound cards use of the playlists' state holder: the playlist's cover and its
// preview sample from the file cache. The trainings implement it; the cards find it in
// the state-holder tree. UI thread only.

#include <QString>

#include <expected>
#include <functional>
#include <optional>
#include <vector>

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"
#include "app/models/playlist/playlist.h"

struct PlaylistState {
  std::vector<Playlist> playlists;
  bool operator==(const PlaylistState&) const = default;
};

class PlaylistCubit : public StateHolder<PlaylistState> {
 public:
  // A cached file's absolute path, or the failure's text.
  using CoverResult = std::expected<QString, QString>;
  // The sample's file, none when the playlist has no sample address, or the failure.
  using SampleResult = std::expected<std::optional<QString>, QString>;

  PlaylistCubit() : StateHolder(PlaylistState{}) {}

  // The cover cached under "cover_" + toUnderscore(name), fetched from imageUrl when
  // missing. Fails when nothing is cached and there is no imageUrl, or the fetch fails.
  // `done` runs later on the UI thread.
  virtual void downloadCover(const Playlist& playlist, std::function<void(CoverResult)> done) = 0;
  // The sample cached under "sample_" + toUnderscore(name), fetched from sampleUrl and
  // stored as an audio file when missing; none without a sampleUrl; a failed fetch fails.
  virtual void downloadSample(const Playlist& playlist, std::function<void(SampleResult)> done) = 0;
  // Fetches the playlists, adds the built-in ones, keeps those offered in the language
  // (English when empty) and emits them; a failed request ends with an error.
  virtual void getPlaylists(const QString& languageCode, AsyncDone done) = 0;

  // The playlists of the current state that fit a kind of training, in their order (a
  // new list): those of exactly that kind.
  std::vector<Playlist> getFilterPlaylist(QuickTrainingType type) const {
    std::vector<Playlist> out;
    for (const auto& playlist : state().playlists)
      if (playlist.type == type) out.push_back(playlist);
    return out;
  }
};
