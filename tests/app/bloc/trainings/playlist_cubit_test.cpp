// PlaylistCubit: which playlists reach the state, what fits a training, translations,
// downloads and the cache keys.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>

#include "app/bloc/playlist/playlist_cubit.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_file_cache.h"

namespace {

using lumaro::test::FailingApiService;
using lumaro::test::FakeFileCache;

// Answers the playlist list with the playlists it is given.
class PlaylistsApi final : public FailingApiService {
 public:
  // Answers at once with a copy of the whole list. The call carries no language, so any choice by
  // language has to happen in the cubit.
  void getPlaylists(api::ApiCallback<api::SortResponse<Playlist>> done) override {
    if (fail) return done(unavailable());
    done(api::SortResponse<Playlist>{std::nullopt, playlists, true});
  }
  std::vector<Playlist> playlists;
  bool fail = false;
};

// The code ends up as language.isoCode, the field by which translations are looked up; the other
// texts are fillers.
TranslationLanguages translation(const char* code) { return {"t", std::nullopt, std::nullopt, {"name", code}}; }

// Builds a playlist that is complete by default, with name, sample, cover and one background
// track, so that a test can take away a single part and see what that part is needed for. All
// tracks share one url, hence only their names tell them apart in the cache.
Playlist backend(const char* name, QuickTrainingType type, std::vector<const char*> languages,
                 std::vector<std::pair<const char*, TrackType>> tracks = {{"Rain", TrackType::background}}) {
  Playlist p{.name = name, .sampleUrl = "https://files.example/s.mp3", .imageUrl = "https://files.example/c.png"};
  for (auto code : languages) p.translationLanguages.push_back(translation(code));
  for (auto [track, kind] : tracks)
    p.playlistTracks.push_back({0, Track{.name = track, .settings = {kind}, .url = "https://files.example/t.mp3"}});
  p.trainingType = type;
  return p;
}

// The cubit is built from the api and the cache, so both are declared before it. Tests keep their
// own pointers to change the answers or fill the cache after the cubit exists.
class PlaylistCubitTest : public ::testing::Test {
 protected:
  std::shared_ptr<PlaylistsApi> api = std::make_shared<PlaylistsApi>();
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  PlaylistCubit cubit{api, cache};

  // Requires a successful load, since done is set from the result and not just from the call. Each
  // entry is written as name/type because the built-in playlists share one name and only the type
  // tells them apart.
  std::vector<QString> load(const QString& language) {
    bool done = false;
    cubit.getPlaylists(language, [&](AsyncResult result) { done = result.has_value(); });
    EXPECT_TRUE(done);
    std::vector<QString> names;
    for (const auto& p : cubit.state().playlists)
      names.push_back(p.name.value_or("-") + "/" + quickTrainingTypeName(p.trainingType));
    return names;
  }
};

// Each rejected playlist fails for one reason: an unknown type, no language, no tracks, no name or
// no sample. Only "Rain" and "Wind" are complete, and the language decides between them.
TEST_F(PlaylistCubitTest, TheLanguageChoosesAmongTheBuiltInAndCompleteBackendPlaylists) {
  auto unnamed = backend("x", QuickTrainingType::rest, {"en"});
  unnamed.name.reset();
  auto noSample = backend("y", QuickTrainingType::rest, {"en"});
  noSample.sampleUrl.reset();
  api->playlists = {backend("Rain", QuickTrainingType::guidedMeditation, {"es"}),
                    backend("Wind", QuickTrainingType::trainingForSleep, {"en", "ru"}),
                    backend("Unknown", QuickTrainingType::unknown, {"en"}),
                    backend("Silent", QuickTrainingType::rest, {}),
                    backend("Empty", QuickTrainingType::rest, {"en"}, {}),
                    unnamed,
                    noSample};
  // Expected ahead of the backend's playlists in every language, in this order.
  const std::vector<QString> builtIn = {"old birds/universal6mTraining", "old birds/slots", "old birds/rest"};
  auto with = [&](std::vector<QString> more) {
    auto all = builtIn;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(load("ru"), with({"Wind/trainingForSleep"}));
  // "Wind" shows up because it has an English translation; the empty language below falls back the
  // same way.
  EXPECT_EQ(load("de"), with({"Wind/trainingForSleep"}));  // unsupported: English
  EXPECT_EQ(load(""), with({"Wind/trainingForSleep"}));
  // Spanish keeps the built-in soundtrack, which needs no download.
  EXPECT_EQ(load("es"), with({"Rain/guidedMeditation"}));
}

TEST_F(PlaylistCubitTest, AFailedLoadLeavesTheState) {
  api->playlists = {backend("Wind", QuickTrainingType::trainingForSleep, {"en"})};
  load("en");
  // A copy, so the later comparison is against the state as it was before the failure.
  const auto before = cubit.state();
  api->fail = true;
  std::optional<AsyncResult> result;
  cubit.getPlaylists("en", [&](AsyncResult r) { result = r; });
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->has_value());
  EXPECT_EQ(cubit.state(), before);
}

// The filter is more than a comparison of types. Skill training takes the universal6mTraining
// playlists, built-in and backend alike. The concentration game takes "Game", whose type is rest,
// but not "Sleep" with the very same tracks, so the tracks alone do not decide.
TEST_F(PlaylistCubitTest, FiltersFitTheTrainingType) {
  api->playlists = {
      backend("Game", QuickTrainingType::rest, {"en"}, {{"a", TrackType::positive}, {"b", TrackType::background}}),
      backend("Sleep", QuickTrainingType::trainingForSleep, {"en"},
              {{"a", TrackType::positive}, {"b", TrackType::background}}),
      backend("Six", QuickTrainingType::universal6mTraining, {"en"})};
  load("en");
  auto names = [](const std::vector<Playlist>& list) {
    std::vector<QString> out;
    for (const auto& p : list) out.push_back(*p.name);
    return out;
  };
  EXPECT_EQ(names(cubit.getFilterPlaylist(QuickTrainingType::skillTraining)),
            (std::vector<QString>{"old birds", "Six"}));
  EXPECT_EQ(names(cubit.getFilterPlaylist(QuickTrainingType::concentrationGame)), std::vector<QString>{"Game"});
  EXPECT_EQ(names(cubit.getFilterPlaylist(QuickTrainingType::trainingForSleep)), std::vector<QString>{"Sleep"});
  EXPECT_EQ(names(cubit.getFilterPlaylist(QuickTrainingType::rest)), (std::vector<QString>{"old birds", "Game"}));
}

// A translation is looked up in the wanted language, then in English, and is missing if neither
// exists. A playlist counts as downloaded only when every track is cached, and one without tracks
// does not count, although "all of none" would be true.
TEST_F(PlaylistCubitTest, TranslationsDownloadsAndDefaults) {
  const auto p = backend("Rain", QuickTrainingType::rest, {"ru", "en"});
  EXPECT_EQ(PlaylistCubit::getPlaylistTranslation(p, "ru")->language.isoCode, "ru");
  EXPECT_EQ(PlaylistCubit::getPlaylistTranslation(p, "es")->language.isoCode, "en");
  EXPECT_FALSE(PlaylistCubit::getPlaylistTranslation(backend("R", QuickTrainingType::rest, {"ru"}), "es"));
  EXPECT_FALSE(PlaylistCubit::getPlaylistTranslation(std::nullopt, "en"));

  EXPECT_FALSE(cubit.checkIsPlaylistDownloaded(backend("E", QuickTrainingType::rest, {"en"}, {})));
  EXPECT_FALSE(cubit.checkIsPlaylistDownloaded(std::nullopt));
  const auto two =
      backend("T", QuickTrainingType::rest, {"en"}, {{"Rain  Drops", TrackType::guide}, {"Wind", TrackType::guide}});
  // The first of two tracks: one cached track must not be enough.
  cache->put("rain_drops", "https://files.example/t.mp3", {}, "x");
  EXPECT_FALSE(cubit.checkIsPlaylistDownloaded(two));
  cache->put("wind", "https://files.example/t.mp3", {}, "x");
  EXPECT_TRUE(cubit.checkIsPlaylistDownloaded(two));

  EXPECT_FALSE(PlaylistCubit::checkIsDefaultPlaylist(backend("E", QuickTrainingType::rest, {"en"}, {})));
  // The built-in playlist is picked although another one stands before it, so position does not
  // decide.
  EXPECT_EQ(PlaylistCubit::getDefaultPlaylist({two, PlaylistCubit::builtInPlaylists()[1]})->trainingType,
            QuickTrainingType::slots_);
}

// Names are lowered, and a run of blanks or a hyphen becomes one underscore. Different spellings
// can therefore meet in one key, as the first two do. The prefixes keep a playlist's sample and
// cover apart from each other and from a track of the same name.
TEST_F(PlaylistCubitTest, KeysComeFromNames) {
  EXPECT_EQ(PlaylistCubit::trackKey(Track{.name = "Rain  Drops"}), "rain_drops");
  EXPECT_EQ(PlaylistCubit::trackKey(Track{.name = "rain-drops"}), "rain_drops");
  EXPECT_EQ(PlaylistCubit::sampleKey(Playlist{.name = "Deep Rain"}), "sample_deep_rain");
  EXPECT_EQ(PlaylistCubit::coverKey(Playlist{.name = "Deep Rain"}), "cover_deep_rain");
}

// The fake cache holds a download until the test answers it, which makes the temporary key
// visible. Once the bytes arrive they must be readable under a name ending in .mp3, and the
// temporary entry must be gone.
TEST_F(PlaylistCubitTest, ASampleIsFetchedIntoATemporaryEntryAndStoredUnderItsKey) {
  const auto p = backend("Deep Rain", QuickTrainingType::rest, {"en"});
  std::optional<PlaylistCubit::SampleResult> sample;
  cubit.downloadSample(p, [&](PlaylistCubit::SampleResult r) { sample = r; });
  ASSERT_EQ(cache->downloads.size(), 1u);
  EXPECT_EQ(cache->downloads.front().key, "sample_deep_rain_tmp");
  cache->answerDownload("sample bytes");
  // Three layers are checked in turn: the callback has run, it brought no error, and there is a
  // path inside. Only then may the path be read with three dereferences.
  ASSERT_TRUE(sample && sample->has_value() && **sample);
  QFile file(***sample);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), "sample bytes");
  EXPECT_TRUE(file.fileName().endsWith(".mp3"));
  EXPECT_FALSE(cache->getFileFromCache("sample_deep_rain_tmp"));
  // Cached now: no second fetch.
  cubit.downloadSample(p, [&](PlaylistCubit::SampleResult r) { sample = r; });
  // An empty list also shows that answering the first download took it off the queue.
  EXPECT_TRUE(cache->downloads.empty());

  std::optional<PlaylistCubit::CoverResult> cover;
  cubit.downloadCover(p, [&](PlaylistCubit::CoverResult r) { cover = r; });
  // The refusal must reach the callback as an error, not leave it uncalled.
  cache->failDownload("refused");
  ASSERT_TRUE(cover);
  EXPECT_FALSE(cover->has_value());
}

}  // namespace
