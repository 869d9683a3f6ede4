// The tracking sounds: the volume table, the threshold checks, the fatigue sequence and
// its repeats, visibility and disposal, and the track paths through the file cache.

#include <gtest/gtest.h>

#include <QFile>

#include "app/trackings/tracking_sounds_fixture.h"

namespace lumaro::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

TEST(TrackingSoundsVolume, TheRampGrowsWithTheDistanceOutsideTheBandAndTheSettingCapsIt) {
  struct Row {
    double setting, value, lower, upper, volume;
  };
  // The distance outside is a percentage of the band's width. Up to 5 % gives 0.1, then the volume
  // climbs to 1.0 at 20 %, and the setting is the ceiling. For 31 in 40..100 it is 9 / 60 = 15 %,
  // so 0.1 + 10 / 15 * 0.9 = 0.7, cut to 0.5 by a setting of 50. Values on a threshold give 0. A
  // band of no width, 50..50, goes straight to the ceiling.
  const Row rows[] = {
      {50, 38, 40, 100, 0.1},  {50, 101, 40, 100, 0.1}, {50, 31, 40, 100, 0.5}, {100, 31, 40, 100, 0.7},
      {100, 30, 40, 100, 0.8}, {100, 40, 40, 100, 0},   {100, 100, 40, 100, 0}, {100, 10, 40, 100, 1.0},
      {60, 49, 50, 50, 0.6},   {60, 51, 50, 50, 0.6},   {5, 38, 40, 100, 0.05},
  };
  for (const auto& r : rows)
    EXPECT_NEAR(calculateThresholdVolume(r.setting / 100, r.value, r.lower, r.upper), r.volume, 1e-9)
        << r.setting << " " << r.value << " in " << r.lower << ".." << r.upper;
}

// Tests change the fakes inherited from the world and then read the players. The engine is built
// last in the constructor, when device, live value, playlists and settings are in place, because
// it matches its playlists from them at once.
class TrackingSoundsTest : public testing::Test, protected TrackingSoundsWorld {
 protected:
  TrackingSoundsTest() {
    resetTrackingPresetLists();
    device->device = true;
    live->values[TypeTracking::cognitive] = 70;  // inside 40..100
    playlists->set({slotsPlaylist(QStringLiteral("old birds"), QStringLiteral("bird negative"),
                                  QStringLiteral("audio/birds_negative.mp3")),
                    slotsPlaylist(QStringLiteral("sea"), QStringLiteral("Sea Waves"), std::nullopt)});
    settingsTo([](TrackingSettingsValues& v) {
      v.delayLowerThreshold = 2.7;  // whole seconds: 2
      v.delayUpperThreshold = 3;
      v.upperThresholdSound = QStringLiteral("sea");
      v.lowerThresholdSound = QStringLiteral("old birds");
      v.volumeRest = 40;
    });
    sounds = std::make_unique<TrackingSounds>(device, live, settings, playlists, cache, factory());
  }
  ~TrackingSoundsTest() override {
    // The engine goes first, while the holder, the fakes and the preset lists it works with are
    // still there.
    sounds.reset();
    resetTrackingPresetLists();
  }

  // Starts from the holder's current values, so successive calls add up: a test that changes one
  // delay keeps the sounds chosen in the constructor. The zero advance lets the change reach the
  // engine before the test goes on.
  void settingsTo(const std::function<void(TrackingSettingsValues&)>& change) {
    TrackingSettingsValues values = TrackingSettingsValues::of(settings->state());
    change(values);
    settings->setUserTrackingSetting(settings->state().selectedPresetModel, QStringLiteral("u@x"), values);
    scheduler.advance(milliseconds(0));
  }
  // These names hold for the first three players only. After the tab is hidden and shown again the
  // engine uses newer ones, which have to be fetched by number.
  FakeAudioPlayer& upper() { return player(0); }
  FakeAudioPlayer& lower() { return player(1); }
  FakeAudioPlayer& rest() { return player(2); }

  std::shared_ptr<TrackingSettingsCubit> settings =
      std::make_shared<TrackingSettingsCubit>(std::make_shared<FakePreferences>());
  std::unique_ptr<TrackingSounds> sounds;
};

TEST_F(TrackingSoundsTest, PlaylistsAreMatchedByNameAmongTheSlotsPlaylists) {
  ASSERT_TRUE(sounds->playlistUpper() && sounds->playlistLower());
  EXPECT_EQ(sounds->playlistUpper()->name, QStringLiteral("sea"));
  EXPECT_EQ(sounds->playlistLower()->name, QStringLiteral("old birds"));
  auto rest = slotsPlaylist(QStringLiteral("calm"), QStringLiteral("c"), std::nullopt);
  // The name fits the setting, but the type is not slots, so the playlist must not be taken even
  // though it is the only one on offer.
  rest.trainingType = QuickTrainingType::rest;
  playlists->set({rest});
  settingsTo([](TrackingSettingsValues& v) { v.upperThresholdSound = QStringLiteral("calm"); });
  EXPECT_EQ(sounds->playlistUpper()->name, QStringLiteral("sea"));  // no slots match: kept
}

TEST_F(TrackingSoundsTest, BelowTheBandTheLowerSoundStartsOnceAfterTheDelay) {
  setPinnedValue(38);
  // 2 of 60 is 3.3 % outside, below the 5 % where the ramp begins, so the volume is the lowest
  // step.
  EXPECT_NEAR(lower().volume(), 0.1, 1e-9);
  scheduler.advance(milliseconds(1999));
  EXPECT_EQ(plays(lower()), 0);
  scheduler.advance(milliseconds(1));
  EXPECT_EQ(plays(lower()), 1);
  EXPECT_EQ(source(lower()), QStringLiteral("asset:audio/birds_negative.mp3"));
  // Each pass brings a new state and lets more than the 2 s delay go by. A sound that is already
  // playing must not be started again by any of them.
  for (int i = 0; i < 100; ++i) {
    setPinnedValue(31);
    scheduler.advance(seconds(3));
  }
  EXPECT_EQ(plays(lower()), 1);
  // The ramp gives 0.7 for 31. The 0.5 is the ceiling from the preset's own lower volume, which
  // the fixture leaves alone.
  EXPECT_NEAR(lower().volume(), 0.5, 1e-9);

  setPinnedValue(40);  // on the threshold: inside, both fade
  EXPECT_TRUE(sounds->lower()->isFading() && sounds->upper()->isFading());
  // 27 ticks of 0.017 take 0.5 down to 0.041, where the fade cuts to 0. Only after that can the
  // lower sound be started a second time, as the next steps show.
  scheduler.advance(milliseconds(2700));
  EXPECT_EQ(lower().volume(), 0);
  setPinnedValue(38);
  scheduler.advance(seconds(2));
  EXPECT_EQ(plays(lower()), 2);
}

TEST_F(TrackingSoundsTest, AboveTheBandTheUpperCheckComparesTheCurrentValueWithTheUpperThreshold) {
  cache->put(QStringLiteral("sea_waves"), QStringLiteral("https://cdn.example/Sea Waves"), {}, "sea");
  setPinnedValue(105);
  // 105 is 8.33 % of the band's width above it, so the volume is 0.1 + 3.33 / 15 * 0.9 = 0.3.
  EXPECT_NEAR(upper().volume(), 0.1 + (105.0 / 60 * 100 - 100.0 / 60 * 100 - 5) / 15 * 0.9, 1e-9);
  // The value falls back without a new state; before, the check compared the value of
  // its own build (105) with the lower threshold and played.
  live->values[TypeTracking::cognitive] = 60;
  scheduler.advance(seconds(3));
  EXPECT_EQ(plays(upper()), 0);
  setPinnedValue(120);
  scheduler.advance(seconds(3));
  EXPECT_EQ(plays(upper()), 1);
  EXPECT_EQ(source(upper()), QStringLiteral("file:") + cache->entries.at(QStringLiteral("sea_waves")).filePath);
}

TEST_F(TrackingSoundsTest, OneThresholdSoundStartsWhileTracksAreFetched) {
  auto lowerList = slotsPlaylist(QStringLiteral("old birds"), QStringLiteral("Low"), std::nullopt);
  auto upperList = slotsPlaylist(QStringLiteral("sea"), QStringLiteral("High"), std::nullopt);
  // An update time far ahead makes both cached files count as old, so each side has to wait for a
  // download before it can play.
  lowerList.lastUpdate = upperList.lastUpdate = QStringLiteral("2099-01-01T00:00:00Z");
  cache->put(QStringLiteral("low"), {}, {}, "low");
  cache->put(QStringLiteral("high"), {}, {}, "high");
  playlists->set({lowerList, upperList});
  settingsTo([](TrackingSettingsValues&) {});
  setPinnedValue(30);
  scheduler.advance(seconds(2));
  setPinnedValue(120);
  scheduler.advance(seconds(3));
  // The lower check fired at 2 s and the upper one 3 s after its own state. Both are now waiting,
  // and nothing has played yet.
  ASSERT_EQ(cache->downloads.size(), 2u);  // both tracks are refreshed first
  cache->answerDownload();
  cache->answerDownload();
  // The playing flag is set with the first play request, so the second side stays silent.
  EXPECT_EQ(plays(lower()) + plays(upper()), 1);
}

TEST_F(TrackingSoundsTest, BackInTheBandOrWithoutADeviceCancelsThePendingChecks) {
  setPinnedValue(30);
  scheduler.advance(seconds(1));
  setPinnedValue(50);
  // The first check was due at 2 s and this one is due at 3 s. The clock stands at 2 s after the
  // next advance, so a play there could only come from the cancelled check.
  setPinnedValue(30);  // a new check, 2 s from now
  scheduler.advance(seconds(1));
  // Before, the first build's check fired here on its captured value.
  EXPECT_EQ(plays(lower()), 0);
  device->device = false;
  update();
  EXPECT_TRUE(sounds->lower()->isFading());
  scheduler.advance(seconds(5));
  EXPECT_EQ(plays(lower()), 0);
  // The count covers fade ticks as well as checks, so both fades must have run out within the time
  // advanced.
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(TrackingSoundsTest, ADelayOfZeroChecksRightAfterTheBuild) {
  settingsTo([](TrackingSettingsValues& v) { v.delayLowerThreshold = 0; });
  setPinnedValue(10);
  // Even without a delay the check goes through the scheduler, so it needs this zero advance to
  // run.
  scheduler.advance(milliseconds(0));
  EXPECT_EQ(plays(lower()), 1);
}

TEST_F(TrackingSoundsTest, FatigueSoundsPlayOncePerRiseAtTheRestVolume) {
  // A sound belongs to entering a band from below, and the bounds 3 and 6 are part of the band
  // above them. 4.0 and 7.0 stay within a band already announced, and 2.5 drops under 3 and arms
  // the slight sound again for 3.1. The clock never moves, so no repeat can mix into the count.
  const std::pair<double, const char*> steps[] = {{2.9, ""}, {3.0, "slight"}, {4.0, ""},      {6.0, "hard"},
                                                  {7.0, ""}, {2.5, ""},       {3.1, "slight"}};
  int expected = 0;
  for (const auto& [f, sound] : steps) {
    setFatigue(f);
    if (*sound) ++expected;
    EXPECT_EQ(plays(rest()), expected) << f;
    if (*sound) {
      EXPECT_EQ(source(rest()), QLatin1String(sound) == QLatin1String("slight")
                                    ? QStringLiteral("asset:audio/slight_fatigue.mp3")
                                    : QStringLiteral("asset:audio/hard_fatigue.mp3"));
      EXPECT_NEAR(rest().volume(), 0.4, 1e-9);
    }
  }
  // F ends at 3.1. normal is therefore the band that goes with the slight sound, not a state
  // without fatigue sounds.
  EXPECT_EQ(sounds->fatigueBand(), FatigueType::normal);
}

TEST_F(TrackingSoundsTest, ASlightSoundRepeatsWhileTheSessionsComparatorHoldsAndBelowSix) {
  setFatigue(4);
  ASSERT_EQ(plays(rest()), 1);
  scheduler.advance(minutes(6));
  EXPECT_EQ(plays(rest()), 2);
  scheduler.advance(minutes(6));
  EXPECT_EQ(plays(rest()), 3);
  // Only the fake's value changes here, so the engine has not yet seen the rise. That is why the
  // next state, 6.5, still counts as entering the hard band and plays.
  device->fatigue = 6;  // without a state: the repeat reads the current value and ends
  scheduler.advance(minutes(6));
  EXPECT_EQ(plays(rest()), 3);
  setFatigue(6.5);  // the hard sound, repeating while F stays at 6 or more
  EXPECT_EQ(plays(rest()), 4);
  scheduler.advance(minutes(6));
  EXPECT_EQ(plays(rest()), 5);
}

TEST_F(TrackingSoundsTest, ANewRepeatTimerReplacesThePreviousOne) {
  setFatigue(4);
  scheduler.advance(minutes(1));
  setFatigue(2);  // re-armed
  setFatigue(4);  // plays again and starts a new timer
  ASSERT_EQ(plays(rest()), 2);
  // Before, the first timer also fired at 6 min and both went on repeating.
  scheduler.advance(minutes(5));
  // The second sound started at 1 min, so its repeat is due at 7 min. The clock is at 6 min, when
  // the replaced timer would have fired.
  EXPECT_EQ(plays(rest()), 2);
  scheduler.advance(minutes(1));
  EXPECT_EQ(plays(rest()), 3);
  // Opening the rest offer stops the repeats: 30 minutes would have held five of them.
  sounds->restOfferOpened();
  scheduler.advance(minutes(30));
  EXPECT_EQ(plays(rest()), 3);
}

TEST_F(TrackingSoundsTest, ShownAgainTheTabGetsFreshThresholdPlayers) {
  setPinnedValue(38);
  scheduler.advance(seconds(2));
  ASSERT_EQ(plays(lower()), 1);
  sounds->setVisible(false);
  EXPECT_EQ(sounds->lower()->audioPlayer(), nullptr);
  EXPECT_NE(sounds->rest()->audioPlayer(), nullptr);
  sounds->setVisible(true);
  // Three players from the start plus two new threshold players. The rest player is kept, so the
  // new upper is number 3 and the new lower number 4.
  ASSERT_EQ(players.size(), 5u);
  // Before, the released players stayed and the playing flag stayed set: silent for good.
  setPinnedValue(38);
  scheduler.advance(seconds(2));
  EXPECT_EQ(plays(player(4)), 1);
}

TEST_F(TrackingSoundsTest, DisposalCancelsEveryTimerAndReleasesThePlayers) {
  setFatigue(4);
  setPinnedValue(10);
  setPinnedValue(10);
  ASSERT_GT(scheduler.pendingTimers(), 0u);
  sounds.reset();
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  // The fakes outlive the engine. A state and a long advance after its end must not reach it, and
  // getting through both is the check.
  setPinnedValue(120);
  scheduler.advance(minutes(30));
}

TEST(HandleUrlTrack, AssetsCachedFilesAndRefreshes) {
  ManualScheduler scheduler;
  FakeFileCache cache;
  // The outer optional tells whether the callback has run, the inner expected whether it brought a
  // path or an error.
  std::optional<std::expected<QString, QString>> got;
  auto take = [&](std::expected<QString, QString> result) { got = std::move(result); };
  Playlist playlist;
  const Track asset{.name = QStringLiteral("bird"), .assetPath = QStringLiteral("audio/birds_positive.mp3")};
  handleUrlTrack(cache, asset, playlist, take);
  ASSERT_TRUE(got && got->has_value());
  EXPECT_EQ(**got, QStringLiteral("audio/birds_positive.mp3"));

  // The key made from this name is rain_drops_x: small letters, with each run of spaces, dots and
  // slashes turned into one underscore.
  const Track remote{.name = QStringLiteral("Rain  Drops/../x"), .url = QStringLiteral("https://cdn.example/rain.mp3")};
  handleUrlTrack(cache, remote, playlist, take);
  EXPECT_FALSE(got->has_value());  // not cached

  const auto entry = cache.put(QStringLiteral("rain_drops_x"), remote.url, {}, "old");
  handleUrlTrack(cache, remote, playlist, take);
  ASSERT_TRUE(got->has_value());
  EXPECT_EQ(**got, entry.filePath);

  playlist.lastUpdate = QStringLiteral("2099-01-01T00:00:00.000Z");
  got.reset();
  handleUrlTrack(cache, remote, playlist, take);
  EXPECT_FALSE(got);
  // One download in total also shows that the two earlier calls, without an update time, did not
  // start any. A missing file was answered with an error instead.
  ASSERT_EQ(cache.downloads.size(), 1u);
  EXPECT_EQ(cache.downloads.front().key, QStringLiteral("rain_drops_x"));
  EXPECT_EQ(cache.downloads.front().url, remote.url);
  // The old file is removed when the refresh starts, before the new one has arrived.
  EXPECT_FALSE(QFile::exists(entry.filePath));
  cache.answerDownload("new");
  ASSERT_TRUE(got && got->has_value());
  EXPECT_NE(**got, entry.filePath);

  // The update time is still ahead of the file just fetched, so this call refreshes again. The
  // failure has to replace the path left in got by the call before.
  handleUrlTrack(cache, remote, playlist, take);
  cache.failDownload();
  EXPECT_FALSE(got->has_value());

  playlist.lastUpdate = QStringLiteral("2000-01-01T00:00:00Z");
  // The entry is put back because a refresh deletes the file it replaces. Its time is later than
  // the playlist's update, so it is used as it is.
  cache.put(QStringLiteral("rain_drops_x"), remote.url, {}, "old");
  handleUrlTrack(cache, remote, playlist, take);
  EXPECT_TRUE(got->has_value());
}

}  // namespace
}  // namespace lumaro::test
