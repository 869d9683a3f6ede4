// PlaylistCubit's file operations: the guide's length from probed sources, and the
// sample and cover fetched through the real file cache from a loopback HTTPS server
// (the test's own authority), also as the playlist card of the settings pages uses them.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QImage>

#include "app/bloc/playlist/playlist_cubit.h"
#include "app/component_library/sound_cards.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/kit_fixture.h"
#include "support/fake_collector.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;

// Builds a guide track whose address contains the name unchanged, blanks included. Without an
// asset path the track can be measured only after the file cache holds an entry for it, which is
// how the tests below make a guide unavailable.
Track guide(const QString& name, std::optional<QString> asset = std::nullopt) {
  return Track{.name = name,
               .settings = {TrackType::guide},
               .url = "https://files.example/" + name + ".mp3",
               .assetPath = std::move(asset)};
}

// Takes the vector by value so that each track can be moved into the playlist. The entries all get
// the same leading 0, so their sequence in the vector is the one thing that tells them apart.
Playlist withTracks(std::vector<Track> tracks) {
  Playlist playlist{.name = "Guide"};
  for (auto& track : tracks) playlist.playlistTracks.push_back({0, std::move(track)});
  return playlist;
}

class GuideLengthTest : public KitFixture {
 protected:
  // The callback writes into a local, so the cubit has to answer before getPlaylistDuration
  // returns; EXPECT_TRUE reports it when no answer came. The fallback of -1 ms matches no expected
  // length, so a missing answer can't pass for the valid result of zero.
  Ms length(const std::optional<Playlist>& playlist, std::optional<int> gap = std::nullopt) {
    std::optional<Ms> result;
    cubit.getPlaylistDuration(playlist, gap, [&](Ms total) { result = total; });
    EXPECT_TRUE(result);
    return result.value_or(Ms(-1));
  }

  // Declared before the cubit because members are initialised in declaration order and the cubit's
  // initialiser copies this pointer. The tests use it to add entries and to look at the downloads.
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  int playersMade = 0;
  // The factory counts its calls and hands out players that report 60 s for a source, so every
  // measured guide adds exactly one minute to the expected sums.
  PlaylistCubit cubit{std::make_shared<FailingApiService>(), cache, [this]() -> std::unique_ptr<AudioPlayer> {
                        ++playersMade;
                        auto player = std::make_unique<FakeAudioPlayer>();
                        player->sourceDuration = 60s;
                        return player;
                      }};
};

// The sum is 60 s per guide plus a gap between neighbours: 3 × 60 + 2 × 10 = 200 s. With the gap
// left out the result is 182 s, so the default gap is 1 s. A single guide has no neighbour and
// stays at 60 s despite the gap of 10, and the background track adds nothing.
TEST_F(GuideLengthTest, GuideTracksAreSummedWithOneGapBetweenMeasuredLengths) {
  const Track background{.name = "Rain", .settings = {TrackType::background}, .assetPath = "audio/sea_ct.mp3"};
  const std::vector<Track> three = {guide("One", "audio/a.mp3"), background, guide("Two", "audio/b.mp3"),
                                    guide("Three", "audio/c.mp3")};
  struct Case {
    const char* name;
    std::optional<Playlist> playlist;
    std::optional<int> gap;
    Ms expected;
  };
  const std::vector<Case> cases = {
      {"no playlist", std::nullopt, std::nullopt, 0s},
      {"no guide track", withTracks({background}), std::nullopt, 0s},
      {"one guide track, no gap", withTracks({guide("One", "audio/a.mp3")}), 10, 60s},
      {"three with a gap of 10 s", withTracks(three), 10, 200s},
      {"three with the gap left out", withTracks(three), std::nullopt, 182s},
  };
  for (const auto& c : cases) EXPECT_EQ(length(c.playlist, c.gap), c.expected) << c.name;
  // The two cases without guides make no player, the single guide makes one, and the two cases
  // with three guides make three each. The background track is not probed.
  EXPECT_EQ(playersMade, 1 + 3 + 3) << "a fresh player per probe";
}

// One guide that can't be measured voids the whole length instead of being skipped. No player is
// made although the first guide is built in, so availability is settled for the whole list before
// the first probe.
TEST_F(GuideLengthTest, AGuideTrackNeitherBuiltInNorCachedMakesTheLengthZero) {
  const auto playlist = withTracks({guide("One", "audio/a.mp3"), guide("Far Away"), guide("Two", "audio/b.mp3")});
  EXPECT_EQ(length(playlist), 0s);
  EXPECT_EQ(playersMade, 0);
  EXPECT_TRUE(cache->downloads.empty()) << "nothing is fetched";

  // The cache key is the track name in lower case with the blank turned into an underscore. With
  // this entry the same cubit measures all three guides, 3 × 60 + 2 × 1 = 182 s, so the earlier
  // zero was not remembered.
  const auto cached = cache->put("far_away", "https://files.example/Far Away.mp3", {}, "guide");
  EXPECT_EQ(length(playlist), 182s);
}

// The real cache over a loopback HTTPS server that answers from a script.
class PlaylistDownloadTest : public KitFixture {
 protected:
  // The server and the folder are declared ahead of the cache and the cubit, so both exist when
  // their paths are read here. The server's own authority has to be among the accepted
  // certificates, or the HTTPS handshake would fail before a scripted answer is sent.
  PlaylistDownloadTest() {
    QtFileCache::Options options;
    options.folder = QString::fromStdString(folder.path().string());
    options.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(server.CaFile().string()));
    cache = std::make_shared<QtFileCache>(options);
    cubit = std::make_shared<PlaylistCubit>(std::make_shared<FailingApiService>(), cache);
  }

  // The addresses are the same for every name, so when two playlists share a cached file, that can
  // come only from the key made of the name.
  Playlist playlist(const QString& name) const {
    return Playlist{.name = name,
                    .sampleUrl = QString::fromStdString(server.Url("/samples/1.mp3")),
                    .imageUrl = QString::fromStdString(server.Url("/covers/1.png"))};
  }
  // Turns a callback into a return value. Network replies arrive through the Qt event loop, so it
  // has to be pumped here; blocking would keep the answer from coming. After 20 s the wait gives
  // up, fails the test and returns an error result, so callers never read an empty optional.
  template <typename Result, typename Start>
  static Result wait(Start start) {
    std::optional<Result> result;
    start([&](Result r) { result = std::move(r); });
    const QDeadlineTimer deadline(20s);
    while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_TRUE(result) << "no answer";
    return result.value_or(Result(std::unexpected(QStringLiteral("no answer"))));
  }
  // The result has two layers: the outer one tells success from failure, the inner one is empty
  // when the playlist has no sample address. Tests therefore check both before they dereference
  // the path.
  PlaylistCubit::SampleResult sample(const Playlist& p) {
    return wait<PlaylistCubit::SampleResult>([&](auto done) { cubit->downloadSample(p, done); });
  }
  PlaylistCubit::CoverResult cover(const Playlist& p) {
    return wait<PlaylistCubit::CoverResult>([&](auto done) { cubit->downloadCover(p, done); });
  }
  static QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

  FakeCollector server;
  TempDir folder;
  std::shared_ptr<QtFileCache> cache;
  std::shared_ptr<PlaylistCubit> cubit;
};

TEST_F(PlaylistDownloadTest, SampleAndCoverAreFetchedOnceUnderKeysFromTheName) {
  // The answers are used up in order, so the sample has to be requested before the cover.
  server.Script({{.status = 200, .body = "sample bytes"}, {.status = 200, .body = "cover bytes"}});
  const auto rain = playlist("Night  Rain!");
  auto first = sample(rain);
  ASSERT_TRUE(first && *first) << (first ? "" : first.error().toStdString());
  EXPECT_EQ(contents(**first), "sample bytes");
  EXPECT_TRUE((*first)->endsWith(".mp3"));
  // The name is put in lower case and each run of blanks or punctuation becomes one underscore:
  // \"Night  Rain!\" gives night_rain_, with sample_ in front. The temporary entry has the same
  // key with _tmp added.
  EXPECT_EQ(cache->getFileFromCache("sample_night_rain_")->filePath, **first);
  EXPECT_FALSE(cache->getFileFromCache("sample_night_rain__tmp")) << "the temporary entry is removed";

  // A name that differs only in spaces, punctuation and case shares the key: no fetch.
  auto second = sample(playlist("night rain?"));
  ASSERT_TRUE(second && *second);
  EXPECT_EQ(**second, **first);
  EXPECT_EQ(server.Requests().size(), 1u);

  auto image = cover(rain);
  ASSERT_TRUE(image);
  EXPECT_EQ(contents(*image), "cover bytes");
  EXPECT_EQ(cache->getFileFromCache("cover_night_rain_")->filePath, *image);
  // The repeated call has to return the same path from the cache; the request count below stays at
  // two, one for the sample and one for the cover.
  EXPECT_EQ(cover(rain), image);
  EXPECT_EQ(server.Requests().size(), 2u);

  // The name changes along with the address, so the sample already cached for the first name can't
  // be what answers.
  Playlist silent = rain;
  silent.sampleUrl.reset();
  silent.name = "Silent";
  const auto none = sample(silent);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none) << "no sample address: none";
}

TEST_F(PlaylistDownloadTest, FailedFetchesComeBackAsFailuresAndLeaveNoEntry) {
  // Three kinds of failure in order: an error status with a body, a dropped connection and a
  // server error. The second sample call reaches the server again, so a failure is not remembered.
  server.Script({{.status = 404, .body = "missing"}, {.status = 200, .drop = true}, {.status = 500}});
  const auto rain = playlist("Rain");
  EXPECT_FALSE(sample(rain));
  EXPECT_FALSE(sample(rain));
  EXPECT_FALSE(cover(rain));
  for (const char* key : {"sample_rain", "sample_rain_tmp", "cover_rain"})
    EXPECT_FALSE(cache->getFileFromCache(key)) << key;

  Playlist plain = rain;
  plain.sampleUrl = "http://files.example/s.mp3";  // only https is fetched
  EXPECT_FALSE(sample(plain));
  EXPECT_EQ(server.Requests().size(), 3u);
}

TEST_F(PlaylistDownloadTest, APlaylistCardShowsTheFetchedCoverAndPreviewsTheFetchedSample) {
  QImage red(64, 64, QImage::Format_RGB32);
  red.fill(Qt::red);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  red.save(&buffer, "PNG");
  // The cover comes first in the script, so the card has to ask for it before the sample; in the
  // other order the picture bytes would land in the sample file.
  server.Script({{.status = 200, .body = png.toStdString()}, {.status = 200, .body = "sample bytes"}});
  QWidget screen;
  // The card gets its cubits through the widget it is created on, so both are provided before the
  // card is constructed.
  provide<PlaylistCubit>(&screen, [this] { return cubit; });
  provide<AuthCubit>(&screen, [] { return std::make_shared<FakeAuthCubit>(); });
  auto rain = playlist("Rain");
  rain.translationLanguages = {{"Rain", "Rain all night", std::nullopt, {"name", "en"}}};
  rain.playlistTracks = {{0, Track{.name = "Rain", .url = "https://files.example/rain.mp3"}}};
  std::vector<QString> previews;
  auto* card =
      new SettingsPlaylistCard({.playlist = rain,
                                .onPreview = [&](const QString& file, const Playlist&) { previews.push_back(file); },
                                .cache = cache},
                               &screen);
  card->resize(350, 85);
  const QDeadlineTimer deadline(20s);
  while ((!card->coverFile() || !card->sampleFile()) && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(card->coverFile() && card->sampleFile());
  card->show();
  const QImage shown = card->cover()->grab().toImage();
  const QColor middle = shown.pixelColor(shown.rect().center());
  // The bounds ask for a clearly red pixel, not for the pure 255, 0, 0 that was served.
  EXPECT_GT(middle.red(), 100) << "the cover shows the fetched (red) picture";
  EXPECT_LT(middle.green(), 40);
  EXPECT_LT(middle.blue(), 40);

  card->onCoverTapped();
  ASSERT_EQ(previews.size(), 1u);
  EXPECT_EQ(contents(previews.front()), "sample bytes");
}

}  // namespace
}  // namespace lumaro::test
