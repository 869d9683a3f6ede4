/*
 * Holds the playlists the user can choose from and prepares their sounds and pictures.
 * getPlaylists joins the built-in playlists with the fetched ones, keeps those with a translation
 * into the wanted language and emits them as the state, which getFilterPlaylist then narrows by
 * training type. Covers, samples and tracks are found in the file cache by keys made from names,
 * so storing and looking up must use the same key methods. The length of a playlist's guide tracks
 * is measured by loading them one by one into short-lived players held in probes_.
 */
#include "app/bloc/playlist/playlist_cubit.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFile>

#include <algorithm>

#include "app/api/service/base_api_service.h"
#include "app/utils/logic_utils.h"

namespace {

// Where the built-in playlist's sample lives; the cards show the packaged sound's cover
// and sample for a playlist with a built-in sound, so it is not fetched for them.
const QString kBuiltInSampleUrl = QStringLiteral("https://storage.lumaro.app/audio/birds_sample.mp3");

// The title goes through fromUtf8 because it may hold letters outside Latin-1, as the Russian and
// Spanish ones do.
TranslationLanguages placeholderTranslation(const char* isoCode, const char* title) {
  return {QString::fromUtf8(title), QStringLiteral("Birds"), QStringLiteral("Birds"),
          Language{QStringLiteral("name"), QLatin1String(isoCode)}};
}

std::vector<TranslationLanguages> placeholderTranslations() {
  // "es" too: without it a Spanish user would have no soundtrack that needs no download.
  return {placeholderTranslation("en", "Birds"), placeholderTranslation("ru", "Птицы"),
          placeholderTranslation("es", "Pájaros")};
}

// The asset path marks the track as packaged: checkIsDefaultPlaylist looks for it, and
// getPlaylistDuration uses it instead of the cache. The address stays empty because nothing is to
// be fetched.
Track builtInTrack(const char* name, TrackType type, const char* asset) {
  Track track;
  track.name = QString::fromLatin1(name);
  track.settings.change = type;
  track.url = QString();
  track.assetPath = QString::fromLatin1(asset);
  track.translationLanguages = placeholderTranslations();
  return track;
}

bool hasTrackOfType(const Playlist& playlist, TrackType type) {
  return std::any_of(playlist.playlistTracks.begin(), playlist.playlistTracks.end(),
                     [type](const PlaylistTracks& entry) { return entry.track.settings.change == type; });
}

// Applied to fetched playlists only. The optional fields need only be set, while the lists of
// tracks and translations must hold something.
bool isComplete(const Playlist& playlist) {
  return playlist.name && playlist.trainingType != QuickTrainingType::unknown && playlist.sampleUrl &&
         playlist.imageUrl && !playlist.playlistTracks.empty() && !playlist.translationLanguages.empty();
}

bool translatedInto(const Playlist& playlist, const QString& code) {
  return std::any_of(playlist.translationLanguages.begin(), playlist.translationLanguages.end(),
                     [&](const TranslationLanguages& t) { return t.language.isoCode == code; });
}

// A line of the developer log under `name`.
void trace(const char* name, const QString& text) { qDebug().noquote() << name << text; }

QString quoted(const QString& key) { return QLatin1Char('"') + key + QLatin1Char('"'); }

// The walk over a playlist's guide tracks of getPlaylistDuration.
struct GuideWalk {
  std::vector<AudioSource> sources;
  // Holds only the lengths that were found, so it can be shorter than sources.
  std::vector<std::chrono::milliseconds> measured;
  // Index of the next source to probe; equal to the number of sources once all have answered.
  std::size_t next = 0;
  std::chrono::milliseconds gap{0};
  std::function<void(std::chrono::milliseconds)> finish;
};

// Probes the walk's sources one after the other; after the last answer it sums them up,
// with one gap between each two measured lengths.
void probeNext(PlaylistCubit& cubit, const std::shared_ptr<GuideWalk>& walk) {
  if (walk->next == walk->sources.size()) {
    std::chrono::milliseconds total(0);
    for (auto length : walk->measured) total += length;
    // Gaps lie between measured lengths only: 10000, 20000 and 30000 ms with a gap of 1000 ms give
    // 62000 ms, and if one length is unknown only one gap is added. The test also keeps the
    // unsigned size from wrapping below zero when nothing was measured.
    if (walk->measured.size() > 1) total += walk->gap * static_cast<int>(walk->measured.size() - 1);
    return walk->finish(total);
  }
  // The index moves on before the probe starts, because checkSourceDuration answers at once when
  // there is no player and so re-enters this function.
  const AudioSource source = walk->sources[walk->next++];
  // The probe never answers after the holder is gone, so the reference stays good.
  cubit.checkSourceDuration(source, [&cubit, walk](std::optional<std::chrono::milliseconds> length) {
    if (length) walk->measured.push_back(*length);
    probeNext(cubit, walk);
  });
}

}  // namespace

QString PlaylistState::toString() const {
  return QStringLiteral("PlaylistState.initial(playlists: ") + api::json_record::show(playlists) + QLatin1Char(')');
}

// An empty makePlayer is allowed: each probe then answers without a length. The cache may be null
// for the duration and downloaded checks, but covers, samples and putFileStream need one.
PlaylistCubit::PlaylistCubit(std::shared_ptr<BaseApiService> api, std::shared_ptr<FileCache> cache,
                             PlayerMaker makePlayer)
    : StateHolder(PlaylistState{}),
      api_(std::move(api)),
      cache_(std::move(cache)),
      makePlayer_(std::move(makePlayer)) {}

PlaylistCubit::~PlaylistCubit() = default;

// The key comes from the name alone, so two tracks whose names convert to the same text share one
// cache entry.
QString PlaylistCubit::trackKey(const Track& track) { return app::StringToUnderscore::toUnderscore(track.name); }

QString PlaylistCubit::sampleKey(const Playlist& playlist) {
  // The prefix keeps a playlist's sample apart from its cover and from a track of the same name.
  return QStringLiteral("sample_") + app::StringToUnderscore::toUnderscore(playlist.name.value_or(QString()));
}

QString PlaylistCubit::coverKey(const Playlist& playlist) {
  return QStringLiteral("cover_") + app::StringToUnderscore::toUnderscore(playlist.name.value_or(QString()));
}

std::vector<Playlist> PlaylistCubit::builtInPlaylists() {
  Playlist birds;
  birds.name = QStringLiteral("old birds");
  birds.sampleUrl = kBuiltInSampleUrl;
  birds.imageUrl = kBuiltInSampleUrl;
  birds.playlistTracks = {{0, builtInTrack("bird positive", TrackType::positive, "audio/birds_positive.mp3")},
                          {0, builtInTrack("bird negative", TrackType::negative, "audio/birds_negative.mp3")}};
  birds.translationLanguages = placeholderTranslations();
  birds.bciSound = BciSound::birds;
  std::vector<Playlist> out;
  // One playlist is copied three times with only the training type changed, so that each of these
  // types has a choice that needs no fetched playlist.
  for (auto type : {QuickTrainingType::universal6mTraining, QuickTrainingType::slots_, QuickTrainingType::rest}) {
    birds.trainingType = type;
    out.push_back(birds);
  }
  return out;
}

// On a failed request `done` gets the error and the state keeps its earlier playlists, so the
// built-in ones are not emitted either. If the cubit is gone when the answer comes, `done` is not
// called.
void PlaylistCubit::getPlaylists(const QString& languageCode, AsyncDone done) {
  api_->getPlaylists([this, alive = aliveToken(), languageCode,
                      done = std::move(done)](api::ApiResult<api::SortResponse<Playlist>> result) {
    if (!alive.alive()) return;
    if (!result) return complete(done, std::unexpected(result.error().toString()));
    // The built-in playlists come first, which also puts them ahead for getDefaultPlaylist, as it
    // takes the first match.
    std::vector<Playlist> all = builtInPlaylists();
    for (auto& playlist : result->list)
      if (isComplete(playlist)) all.push_back(std::move(playlist));
    const QString code = languageCode.isEmpty() ? QStringLiteral("en") : languageCode;
    // An empty or unsupported language code falls back to English, so the filter below is not run
    // with a language the app does not offer.
    const QString wanted = kSupportedLanguages.contains(code) ? code : QStringLiteral("en");
    std::vector<Playlist> kept;
    for (auto& playlist : all)
      if (translatedInto(playlist, wanted)) kept.push_back(std::move(playlist));
    // Emitted before `done` runs, so the caller already finds the new playlists in the state.
    emitState(PlaylistState{std::move(kept)});
    complete(done);
  });
}

std::vector<Playlist> PlaylistCubit::getFilterPlaylist(QuickTrainingType type) const {
  std::vector<Playlist> out;
  for (const auto& playlist : state().playlists) {
    bool fits = false;
    switch (type) {
      // These four types have no playlists of their own here and share those of the universal
      // training.
      case QuickTrainingType::customRelaxTraining:
      case QuickTrainingType::skillTraining:
      case QuickTrainingType::quickTrainingPulse:
      case QuickTrainingType::concentrationContinuously:
        fits = playlist.trainingType == QuickTrainingType::universal6mTraining;
        break;
      case QuickTrainingType::concentrationGame:
        // The game goes by the tracks and not by the training type, except that sleep playlists
        // are left out. The built-in playlists have a positive and a negative track but no
        // background one, so they do not fit.
        fits = hasTrackOfType(playlist, TrackType::positive) && hasTrackOfType(playlist, TrackType::background) &&
               playlist.trainingType != QuickTrainingType::trainingForSleep;
        break;
      default: fits = playlist.trainingType == type;
    }
    if (fits) out.push_back(playlist);
  }
  return out;
}

std::optional<TranslationLanguages> PlaylistCubit::getPlaylistTranslation(const std::optional<Playlist>& playlist,
                                                                          const QString& languageCode) {
  if (!playlist) return std::nullopt;
  // The whole list is searched for the wanted language before English is tried, so an English
  // entry that stands earlier does not win.
  for (const auto& translation : playlist->translationLanguages)
    if (translation.language.isoCode == languageCode) return translation;
  for (const auto& translation : playlist->translationLanguages)
    if (translation.language.isoCode == QLatin1String("en")) return translation;
  return std::nullopt;
}

bool PlaylistCubit::checkIsPlaylistDownloaded(const std::optional<Playlist>& playlist) const {
  // all_of is true for an empty list, so a playlist without tracks must be turned away first.
  if (!playlist || playlist->playlistTracks.empty()) return false;
  return std::all_of(playlist->playlistTracks.begin(), playlist->playlistTracks.end(),
                     [this](const PlaylistTracks& entry) {
                       return cache_ && cache_->getFileFromCache(trackKey(entry.track)).has_value();
                     });
}

std::optional<Playlist> PlaylistCubit::getDefaultPlaylist(const std::vector<Playlist>& playlists) {
  for (const auto& playlist : playlists)
    if (checkIsDefaultPlaylist(playlist)) return playlist;
  return std::nullopt;
}

std::optional<Playlist> PlaylistCubit::checkIsDefaultPlaylist(const Playlist& playlist) {
  if (playlist.playlistTracks.empty()) return std::nullopt;
  // One track without an asset path is enough to make the playlist not a default one.
  const bool packaged = std::all_of(playlist.playlistTracks.begin(), playlist.playlistTracks.end(),
                                    [](const PlaylistTracks& entry) { return entry.track.assetPath.has_value(); });
  return packaged ? std::optional(playlist) : std::nullopt;
}

void PlaylistCubit::getPlaylistDuration(const std::optional<Playlist>& playlist, std::optional<int> gapSeconds,
                                        std::function<void(Milliseconds)> done) {
  // Without a given gap, one second is counted between tracks.
  const Milliseconds gap = std::chrono::seconds(gapSeconds.value_or(1));
  auto finish = [done](Milliseconds total) {
    trace("🎵", QStringLiteral("🚨 TRAINING DURATION: %1 ms").arg(total.count()));
    done(total);
  };
  if (!playlist) return finish(Milliseconds(0));
  auto walk = std::make_shared<GuideWalk>();
  for (const auto& entry : playlist->playlistTracks) {
    const Track& track = entry.track;
    // Only guide tracks count towards the duration; a playlist without them leaves the walk empty
    // and gives 0.
    if (track.settings.change != TrackType::guide) continue;
    if (track.assetPath) {
      trace("🎵", QStringLiteral("TRACK SOURCE -> ASSET"));
      walk->sources.push_back(AudioAssetSource{*track.assetPath});
      continue;
    }
    trace("🎵", QStringLiteral("TRACK SOURCE -> URL"));
    const auto cached = cache_ ? cache_->getFileFromCache(trackKey(track)) : std::nullopt;
    // One guide track missing from the cache makes the whole answer 0 instead of a sum that leaves
    // it out. No probe has started yet, so nothing has to be stopped.
    if (!cached) return finish(Milliseconds(0));
    trace("🎵", QStringLiteral("✅TRACK DOWNLOADED..."));
    walk->sources.push_back(AudioFileSource{cached->filePath});
  }
  // The walk takes over `finish` only after the loop, since the early return inside it still needs
  // the callback. From here the shared walk lives on in the probe callbacks.
  walk->gap = gap;
  walk->finish = std::move(finish);
  probeNext(*this, walk);
}

void PlaylistCubit::checkSourceDuration(const AudioSource& source,
                                        std::function<void(std::optional<Milliseconds>)> done) {
  std::shared_ptr<AudioPlayer> probe = makePlayer_ ? std::shared_ptr<AudioPlayer>(makePlayer_()) : nullptr;
  if (!probe) return done(std::nullopt);
  // probes_ becomes the only owner once the local pointer is reset. The callback keeps a bare
  // pointer, used just to find the entry, because a shared one would let the player own itself
  // through its own callback.
  probes_.push_back(probe);
  AudioPlayer* player = probe.get();
  probe.reset();
  player->setSource(source, [this, alive = aliveToken(), player,
                             done = std::move(done)](std::optional<Milliseconds> length) {
    if (!alive.alive()) return;
    // The player is let go after this callback has returned, never inside its own signal.
    auto it = std::find_if(probes_.begin(), probes_.end(), [player](const auto& held) { return held.get() == player; });
    // The last reference moves into a queued empty call, so the player is destroyed when the event
    // loop drops that call. Without an application object there is no queue, and the player stays
    // in probes_.
    if (auto* app = QCoreApplication::instance(); app && it != probes_.end()) {
      QMetaObject::invokeMethod(
          app, [finished = std::move(*it)] {}, Qt::QueuedConnection);
      // The emptied entry goes before `done` runs, as `done` may start the next probe, which adds
      // to probes_ and could invalidate the iterator.
      probes_.erase(it);
    }
    if (length) trace("🎵", QStringLiteral("AUDIO DURATION: %1 ms").arg(length->count()));
    done(length);
  });
}

void PlaylistCubit::downloadCover(const Playlist& playlist, std::function<void(CoverResult)> done) {
  const QString key = coverKey(playlist);
  // The cache is asked before the address is checked, so a cover stored earlier is still found for
  // a playlist that has no image address.
  if (auto entry = cache_->getFileFromCache(key)) {
    trace("🎵", QStringLiteral("Cover ") + quoted(key) + QStringLiteral(" already downloaded ✅"));
    return done(entry->filePath);
  }
  if (!playlist.imageUrl) return done(std::unexpected(QStringLiteral("The playlist has no cover")));
  // The callback does not capture the cubit, so it can still answer after the cubit is gone.
  cache_->downloadFile(*playlist.imageUrl, key, [key, done = std::move(done)](FileCacheResult fetched) {
    if (!fetched) return done(std::unexpected(fetched.error()));
    trace("🎵", QStringLiteral("✅ Cover ") + quoted(key) + QStringLiteral(" successfully downloaded"));
    done(fetched->filePath);
  });
}

void PlaylistCubit::downloadSample(const Playlist& playlist, std::function<void(SampleResult)> done) {
  // A missing sample address is not an error: the answer is a success with an empty optional,
  // unlike a missing cover address.
  if (!playlist.sampleUrl) return done(std::optional<QString>());
  const QString key = sampleKey(playlist);
  if (auto entry = cache_->getFileFromCache(key)) {
    trace("🎵", QStringLiteral("Sample ") + quoted(key) + QStringLiteral(" downloaded ✅"));
    return done(std::optional(entry->filePath));
  }
  trace("🎵", QStringLiteral("❌ ") + quoted(key) + QStringLiteral(" not downloaded. Downloading..."));
  // The download goes under a temporary key and is then stored under the final one, so a lookup by
  // the final key does not find a sample that is still being fetched.
  const QString tmpKey = key + QStringLiteral("_tmp");
  cache_->downloadFile(
      *playlist.sampleUrl, tmpKey,
      [cache = cache_, key, tmpKey, url = *playlist.sampleUrl, done = std::move(done)](FileCacheResult fetched) {
        if (!fetched) return done(std::unexpected(fetched.error()));
        QFile file(fetched->filePath);
        if (!file.open(QIODevice::ReadOnly)) {
          cache->removeFile(tmpKey);
          return done(std::unexpected(QStringLiteral("The downloaded sample cannot be read")));
        }
        FileCacheResult stored = cache->storeTrackFile(url, file, key);
        // Closed before the temporary entry is removed, since some systems do not delete a file
        // that is open.
        file.close();
        // Removed whether or not the storing worked, so a failed attempt leaves no temporary entry
        // and the next call starts afresh.
        cache->removeFile(tmpKey);
        if (!stored) return done(std::unexpected(stored.error()));
        trace("🎵",
              quoted(key) + QStringLiteral("  Successfully downloaded! ") + fetched->filePath + QStringLiteral(" ✅"));
        done(std::optional(stored->filePath));
      });
}

FileCacheResult PlaylistCubit::putFileStream(const QString& url, QIODevice& stream, const QString& key) {
  // The same storing step that downloadSample ends with, for callers that already have the data as
  // a stream. A later lookup finds the file only if `key` comes from the matching key method.
  return cache_->storeTrackFile(url, stream, key);
}
