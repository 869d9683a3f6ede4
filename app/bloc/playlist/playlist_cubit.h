#pragma once

// PlaylistCubit: the application-wide holder of the sound playlists that trainings,
// courses, tracking and rest play. It loads them from the backend, puts the built-in
// playlists first, keeps those offered in the user's language and answers questions
// about them. Audio files of tracks, samples and covers live in the file cache under
// keys made from names:
//   a track          toUnderscore(track name)
//   a sample         "sample_" + toUnderscore(playlist name)
//   a cover          "cover_" + toUnderscore(playlist name)
// Fetches go only through the file cache (https only, size cap, temporary file moved
// into place, generated file names). UI thread only.

#include <QString>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/models/playlist/playlist.h"
#include "app/utils/audio_player.h"
#include "app/utils/file_cache.h"

class BaseApiService;
class QIODevice;

// The one form, initial, with the playlists.
struct PlaylistState {
  std::vector<Playlist> playlists;

  // "PlaylistState.initial(playlists: [...])".
  QString toString() const;
  bool operator==(const PlaylistState&) const = default;
};

class PlaylistCubit : public StateHolder<PlaylistState> {
 public:
  // A cached file's absolute path, or the failure's text.
  using CoverResult = std::expected<QString, QString>;
  // The sample's file, none when the playlist has no sample address, or the failure.
  using SampleResult = std::expected<std::optional<QString>, QString>;
  using Milliseconds = std::chrono::milliseconds;
  // Makes the audio player of one duration probe.
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  // The languages the application speaks; any other code wants English.
  static inline const QStringList kSupportedLanguages = {QStringLiteral("en"), QStringLiteral("es"),
                                                         QStringLiteral("ru")};

  PlaylistCubit(std::shared_ptr<BaseApiService> api, std::shared_ptr<FileCache> cache,
                PlayerMaker makePlayer = makeAudioPlayer);
  ~PlaylistCubit() override;

  // The cache keys of a track, a playlist's sample and its cover.
  static QString trackKey(const Track& track);
  static QString sampleKey(const Playlist& playlist);
  static QString coverKey(const Playlist& playlist);

  // The three built-in playlists, of types universal6mTraining, slots and rest.
  static std::vector<Playlist> builtInPlaylists();

  // Fetches the playlists, keeps the backend's complete ones (a name, a known type, a
  // sample, a cover, at least one entry and one translation) after the built-in ones,
  // and of those the ones translated into the language (empty: English; unsupported:
  // English); emits them. A failed request or a malformed playlist ends with an error
  // and leaves the state as it was. `done` runs later on the UI thread.
  virtual void getPlaylists(const QString& languageCode, AsyncDone done);
  // The current playlists that fit a training type (a new list).
  std::vector<Playlist> getFilterPlaylist(QuickTrainingType type) const;
  // The translation in `languageCode`, else the English one; none for no playlist.
  static std::optional<TranslationLanguages> getPlaylistTranslation(const std::optional<Playlist>& playlist,
                                                                    const QString& languageCode);
  // True when the playlist has entries and every track is in the cache.
  bool checkIsPlaylistDownloaded(const std::optional<Playlist>& playlist) const;
  // The first playlist that checkIsDefaultPlaylist accepts.
  static std::optional<Playlist> getDefaultPlaylist(const std::vector<Playlist>& playlists);
  // The playlist when it has tracks and all of them are packaged with the application.
  static std::optional<Playlist> checkIsDefaultPlaylist(const Playlist& playlist);

  // The length of the playlist's spoken guide: the guide tracks in list order, each
  // probed from its asset or its cached file, summed with `gap` (1 s when none) between
  // each two measured lengths. A track that cannot be measured adds nothing; a guide
  // track that is neither built in nor cached makes the whole length 0 (nothing is
  // fetched). No playlist: 0. `done` runs on the UI thread.
  void getPlaylistDuration(const std::optional<Playlist>& playlist, std::optional<int> gapSeconds,
                           std::function<void(Milliseconds)> done);
  // The length of one source, read by a player made for this probe alone; none when
  // the player cannot tell. `done` runs on the UI thread, never after the holder is gone.
  void checkSourceDuration(const AudioSource& source, std::function<void(std::optional<Milliseconds>)> done);

  // The cover cached under the cover key, fetched from imageUrl when missing. Fails
  // when nothing is cached and there is no imageUrl, or the fetch fails.
  virtual void downloadCover(const Playlist& playlist, std::function<void(CoverResult)> done);
  // The sample cached under the sample key; when missing it is fetched into key + "_tmp"
  // and stored as an audio file under the key. None without a sampleUrl; a failed
  // fetch fails. Whatever fails, nothing is left under the sample or temporary key.
  virtual void downloadSample(const Playlist& playlist, std::function<void(SampleResult)> done);
  // Stores the bytes of `stream` as an audio file under `key` (see FileCache).
  FileCacheResult putFileStream(const QString& url, QIODevice& stream, const QString& key);

 protected:
  // For test doubles that override the operations they use.
  PlaylistCubit() : StateHolder(PlaylistState{}) {}

 private:
  std::shared_ptr<BaseApiService> api_;
  std::shared_ptr<FileCache> cache_;
  PlayerMaker makePlayer_;
  // The players of the probes under way; each goes once its probe has answered.
  std::vector<std::shared_ptr<AudioPlayer>> probes_;
};
