/*
 * Checks the list of sounds and the two kinds of sound card, first through plain functions and
 * then through live widgets. Status texts and badges are compared with tables, without a card. The
 * playlist flow then drives a real card over a fake file cache, whose pending downloads a test
 * answers or fails by hand, so the state between two tracks can be looked at. The fixture records
 * the card's callbacks, and the tests play the part of the screen by handing the card new flags
 * afterwards.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <cmath>

#include "app/component_library/bci_sound.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/fakes/fake_playlist_cubit.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

TEST(BciSoundTest, OrderNamesAndFallbacks) {
  // Pins the enumerator's number, so adding or moving a sound before it fails here.
  EXPECT_EQ(static_cast<int>(BciSound::tick), 7);
  EXPECT_EQ(toString(BciSound::clock3Nb), "BciSound.clock3Nb");
  EXPECT_EQ(bciSoundFromName("sea"), BciSound::sea);
  // An unknown name gives an empty optional, not a default sound.
  EXPECT_EQ(bciSoundFromName("rain"), std::nullopt);
  EXPECT_EQ(BciSoundExtension::getAudioSource(BciSound::tick).path, "audio/ticking_clock.mp3");
  // Compares addresses, not contents: both calls must return a reference to the same object.
  EXPECT_EQ(&BciSoundExtension::getAudioSource(BciSound::harp), &BciSoundExtension::getAudioSource(BciSound::harp));
  EXPECT_EQ(BciSoundExtension::getNoiseMixedAudioSample(BciSound::clock1).path, "audio/birds_sample_birds.mp3");
  EXPECT_EQ(BciSoundExtension::getNoiseMixedCoverImage(BciSound::sea).path(), "assets/image/soundSeeAndPort.png");
  // The sea has a mixed cover of its own, while the ticking sound falls back to the birds' cover,
  // just as `clock1` falls back to the birds' sample.
  EXPECT_EQ(BciSoundExtension::getNoiseMixedCoverImage(BciSound::tick).path(), "assets/image/sound_birds.png");
}

// A calibration track's cover keeps its middle free of strokes: the card draws its play or
// check mark there. Near-white pixels in the middle disc are the picture's own strokes.
TEST(BciSoundTest, CalibrationCoversLeaveTheMarksPlaceEmpty) {
  for (BciSound sound : {BciSound::tick, BciSound::clock1, BciSound::clock2, BciSound::clock3, BciSound::clock3Nb}) {
    SCOPED_TRACE(toString(sound).toStdString());
    const QImage cover = BciSoundExtension::getCoverImage(sound).provider().toImage();
    // A null image has width 0, so the loops would count no strokes and the test would pass on a
    // cover that failed to load.
    ASSERT_FALSE(cover.isNull());
    const QPointF centre(cover.width() / 2.0, cover.height() / 2.0);
    // On a cover 100 pixels wide the disc reaches 18 pixels from the centre.
    const double radius = 0.18 * cover.width();
    int strokes = 0;
    for (int y = 0; y < cover.height(); ++y)
      for (int x = 0; x < cover.width(); ++x) {
        // The added 0.5 measures from the middle of the pixel. At width 100 the centre is 50.0, so
        // columns 49 and 50 are both 0.5 away; without it the disc would sit half a pixel off.
        if (std::hypot(x + 0.5 - centre.x(), y + 0.5 - centre.y()) > radius) continue;
        const QColor c = cover.pixelColor(x, y);
        // The darkest channel decides, so only near-white counts: (200, 210, 255) is a stroke,
        // (255, 255, 190) is not.
        strokes += std::min({c.red(), c.green(), c.blue()}) >= 200 ? 1 : 0;
      }
    EXPECT_EQ(strokes, 0);
  }
}

class SoundCardTest : public KitFixture {};

TEST_F(SoundCardTest, AudioCardFirstMatchTables) {
  const S& t = S::current();
  struct Case {
    bool selected, playing;
    QString status;
    CardBadge badge;
  };
  // All four combinations, because text and badge rank the flags differently: with both set,
  // playing wins the text and selected wins the badge.
  const Case cases[] = {{true, true, t.audio_playing(), CardBadge::check},
                        {false, true, t.audio_playing(), CardBadge::pause},
                        {true, false, t.audio_selected(), CardBadge::check},
                        {false, false, t.audio_choose(), CardBadge::play}};
  for (const auto& c : cases) {
    EXPECT_EQ(audioCardStatusText(c.selected, c.playing, t), c.status);
    EXPECT_EQ(audioCardBadge(c.selected, c.playing), c.badge);
  }
  std::vector<BciSound> selected, previewed;
  SettingsAudioCard card({.title = "Track No. 1",
                          .sound = BciSound::tick,
                          .selectedSound = BciSound::tick,
                          .playingSound = BciSound::tick,
                          .onSelected = [&](BciSound s) { selected.push_back(s); },
                          .onPreview = [&](BciSound s) { previewed.push_back(s); }});
  card.resize(350, 85);
  card.show();
  EXPECT_EQ(card.statusText(), t.audio_playing());
  EXPECT_EQ(card.badge(), CardBadge::check);
  // Click positions are relative to the widget clicked. The panel must report only a selection and
  // the cover only a preview, so each list ends with exactly one entry.
  QTest::mouseClick(card.panel(), Qt::LeftButton, {}, QPoint(300, 40));
  QTest::mouseClick(card.cover(), Qt::LeftButton, {}, QPoint(30, 40));
  EXPECT_EQ(selected, std::vector<BciSound>{BciSound::tick});
  EXPECT_EQ(previewed, std::vector<BciSound>{BciSound::tick});
}

TEST_F(SoundCardTest, PlaylistCardFirstMatchTables) {
  const S& t = S::current();
  struct Case {
    PlaylistCardFlags flags;
    QString status;
    CardBadge badge;
  };
  // Text and badge follow separate rules. A playing playlist shows pause once its tracks are
  // stored, but a playing and listened one without them still shows download. A selected default
  // playlist shows play, where a downloaded one shows the check.
  const Case cases[] = {
      {{.isPlaying = true, .isSelected = true, .allDownloaded = true}, t.audio_playing(), CardBadge::pause},
      {{.isSelected = true, .allDownloaded = true}, t.audio_selected(), CardBadge::check},
      {{.isSelected = true, .isDefault = true}, t.audio_selected(), CardBadge::play},
      {{.isListened = true, .isLoading = true}, t.audio_downloading(), CardBadge::progress},
      {{.isDefault = true}, t.audio_choose(), CardBadge::play},
      {{.isListened = true}, t.audio_download_to_choose(), CardBadge::download},
      {{.isPlaying = true, .isListened = true}, t.audio_playing(), CardBadge::download},
      {{}, t.audio_listen_to_download(), CardBadge::play},
  };
  // The index is added to the failure message, as the rows have no names.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(playlistCardStatusText(cases[i].flags, t), cases[i].status) << i;
    EXPECT_EQ(playlistCardBadge(cases[i].flags), cases[i].badge) << i;
  }
}

TEST_F(SoundCardTest, TranslationFallsBackToEnglishThenToNone) {
  // The English entry stands second on purpose: a fallback to the first entry would return
  // "Lluvia" for "ru" and fail.
  Playlist playlist{.name = "Rain",
                    .translationLanguages = {{"Lluvia", "es", std::nullopt, {"name", "es"}},
                                             {"Rain", "en", std::nullopt, {"name", "en"}}}};
  EXPECT_EQ(playlistTranslation(playlist, "es")->title, "Lluvia");
  EXPECT_EQ(playlistTranslation(playlist, "ru")->title, "Rain");
  // Leaves only the Spanish entry, which must not be offered to a Russian reader.
  playlist.translationLanguages.pop_back();
  EXPECT_EQ(playlistTranslation(playlist, "ru"), std::nullopt);
}

class PlaylistCardFlow : public KitFixture {
 protected:
  // The providers hand out the fixture's own shared fakes, so what a test changes or reads is what
  // the card uses.
  PlaylistCardFlow() {
    provide<PlaylistCubit>(&screen, [this] { return playlists; });
    provide<AuthCubit>(&screen, [this] { return auth; });
  }
  // A download a test leaves unanswered holds its caller's state, and that the cache.
  ~PlaylistCardFlow() override { cache->downloads.clear(); }

  // The playlist's name is fixed because the cache keys used here, such as "sample_deep_rain", are
  // spelled out to match it. The sample is stored beforehand; the cover and the tracks are not.
  Playlist downloadable(std::vector<QString> trackNames) {
    Playlist playlist{.name = "Deep Rain",
                      .sampleUrl = "https://files.example/s.mp3",
                      .imageUrl = "https://files.example/c.png",
                      .translationLanguages = {{"Deep rain", "Rain all night", std::nullopt, {"name", "en"}}}};
    for (const auto& name : trackNames)
      playlist.playlistTracks.push_back({0, Track{.name = name, .url = "https://files.example/" + name + ".mp3"}});
    cache->put("sample_deep_rain", *playlist.sampleUrl, {}, "sample");
    return playlist;
  }
  // The card belongs to `screen`, so tests never delete it. `cache` must hold whatever the card
  // should find at its start before this is called.
  SettingsPlaylistCard* makeCard(const Playlist& playlist) {
    auto* card = new SettingsPlaylistCard(
        {.playlist = playlist,
         .onSelected = [this](const Playlist& p) { selected.push_back(p.name.value_or(QString())); },
         .onPreview = [this](const QString& file, const Playlist&) { previews.push_back(file); },
         .onStopAudio = [this] { ++stops; },
         .cache = cache},
        &screen);
    card->resize(350, 85);
    // The start is queued rather than run in the constructor. Delivering the queued calls here
    // means that callers get a card that has already looked into the cache.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the start sequence
    return card;
  }

  QWidget screen;
  std::shared_ptr<FakeFileCache> cache = std::make_shared<FakeFileCache>();
  // Has to stay below `cache`: members are initialised in the order of declaration, and this one
  // is built from it.
  std::shared_ptr<FakePlaylistCubit> playlists = std::make_shared<FakePlaylistCubit>(cache);
  std::shared_ptr<FakeAuthCubit> auth = std::make_shared<FakeAuthCubit>();
  std::vector<QString> selected;
  std::vector<QString> previews;
  int stops = 0;
};

TEST_F(PlaylistCardFlow, ListenThenDownloadThenSelected) {
  const S& t = S::current();
  cache->put("cover_deep_rain", "https://files.example/c.png", {}, "png");
  auto* card = makeCard(downloadable({"Rain", "Thunder"}));
  EXPECT_EQ(card->shownTitle(), "Deep rain");
  EXPECT_EQ(card->statusText(), t.audio_listen_to_download());
  ASSERT_TRUE(card->sampleFile());
  // Until the tracks are stored the panel is off, and the cover is the way forward.
  EXPECT_FALSE(card->panelEnabled());

  card->onCoverTapped();  // previews the sample; the screen marks the playlist as listened
  ASSERT_EQ(previews.size(), 1u);
  // The second argument marks the playlist as selected and the third as listened; these tests
  // leave the other two false.
  card->setFlags(false, false, true, false);
  EXPECT_EQ(card->statusText(), t.audio_download_to_choose());
  EXPECT_EQ(card->badge(), CardBadge::download);

  // The same tap now downloads instead of previewing, because the playlist counts as listened. It
  // also stops the audio once.
  card->onCoverTapped();
  EXPECT_EQ(card->statusText(), t.audio_downloading());
  EXPECT_EQ(card->badge(), CardBadge::progress);
  EXPECT_EQ(stops, 1);
  card->onCoverTapped();  // a tap during the pass starts no second pass
  EXPECT_EQ(cache->downloads.size(), 1u);
  EXPECT_EQ(cache->downloads.front().key, "tmp_rain");
  // Tracks are fetched one at a time: answering the first request is what brings up the second, so
  // the queue holds one entry again.
  cache->answerDownload();
  ASSERT_EQ(cache->downloads.size(), 1u);
  EXPECT_EQ(cache->downloads.front().key, "tmp_thunder");
  cache->answerDownload();

  EXPECT_FALSE(card->isLoading());
  // A track is requested under a "tmp_" key and ends up under its plain key, with nothing left
  // under the temporary one.
  EXPECT_TRUE(cache->getFileFromCache("rain"));
  EXPECT_TRUE(cache->getFileFromCache("thunder")->filePath.endsWith(".mp3"));
  EXPECT_FALSE(cache->getFileFromCache("tmp_rain"));
  // The end of the last download selects the playlist without a further tap.
  EXPECT_EQ(selected, std::vector<QString>{"Deep Rain"});
  card->setFlags(false, true, true, false);
  EXPECT_EQ(card->statusText(), t.audio_selected());
  EXPECT_EQ(card->badge(), CardBadge::check);
  EXPECT_FALSE(card->panelEnabled());
}

TEST_F(PlaylistCardFlow, FailedDownloadReturnsToDownloadToChoose) {
  auto* card = makeCard(downloadable({"Rain", "Thunder"}));
  card->setFlags(false, false, true, false);
  card->onCoverTapped();
  // The first track fails and the second succeeds: a failure doesn't end the pass, but it does
  // prevent the selection.
  cache->failDownload();
  cache->answerDownload();
  EXPECT_FALSE(card->isLoading());
  EXPECT_EQ(card->downloadedTrackCount(), 1);
  EXPECT_EQ(card->statusText(), S::current().audio_download_to_choose());
  EXPECT_TRUE(selected.empty());
  card->onCoverTapped();  // a later tap tries again, only for the missing track
  ASSERT_EQ(cache->downloads.size(), 1u);
  EXPECT_EQ(cache->downloads.front().key, "tmp_rain");
}

TEST_F(PlaylistCardFlow, TracksSharingAKeyCountOnceEach) {
  // Both names give the same key, so a single answered download serves two tracks. The count is of
  // tracks, not of files; otherwise it would stop at 1 of 2 and the playlist would never become
  // available.
  auto* card = makeCard(downloadable({"Rain  Drops", "rain-drops"}));
  card->setFlags(false, false, true, false);
  card->onCoverTapped();
  cache->answerDownload();  // the second track then finds its key stored
  EXPECT_EQ(card->downloadedTrackCount(), 2);
  EXPECT_TRUE(card->flags().available());
}

TEST_F(PlaylistCardFlow, BuiltInAndEmptyPlaylistsAreAvailableAtOnce) {
  Playlist builtIn{.name = "old birds",
                   .playlistTracks = {{0, Track{.name = "bird positive", .assetPath = "audio/birds_positive.mp3"}}},
                   .bciSound = BciSound::birds};
  auto* card = makeCard(builtIn);
  EXPECT_EQ(card->statusText(), S::current().audio_choose());
  // The title comes from the built-in sound's text, not from the name "old birds".
  EXPECT_EQ(card->shownTitle(), S::current().expSettings_slots_soundBirds());
  EXPECT_TRUE(card->panelEnabled());
  card->onPanelTapped();
  EXPECT_EQ(selected.size(), 1u);
  card->setFlags(false, true, false, false);
  EXPECT_EQ(card->badge(), CardBadge::play);
  card->onPanelTapped();  // a selected playlist's panel does nothing
  EXPECT_EQ(selected.size(), 1u);
  EXPECT_TRUE(cache->downloads.empty());

  // With no tracks there is nothing to wait for, so the playlist is available.
  auto* empty = makeCard(Playlist{.name = "Nothing"});
  EXPECT_TRUE(empty->flags().available());
}

TEST_F(PlaylistCardFlow, InfoButtonOnlyWithACallbackAndItReportsTheDescription) {
  auto* plain = makeCard(downloadable({"Rain"}));
  EXPECT_EQ(plain->infoButton(), nullptr);
  std::optional<QString> described;
  auto* card =
      new SettingsPlaylistCard({.playlist = downloadable({"Rain"}),
                                .onInfo = [&](const Playlist&, double, std::optional<QString> d) { described = d; },
                                .cache = cache},
                               &screen);
  // This card is made without `makeCard`, which passes no info callback, so its queued start has
  // to be delivered here.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  ASSERT_NE(card->infoButton(), nullptr);
  card->onInfoTapped();
  EXPECT_EQ(described, "Rain all night");
}

}  // namespace
}  // namespace lumaro::test
