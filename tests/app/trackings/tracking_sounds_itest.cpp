// The tracking road: settings saved over QSettings and read back by a new run, the sounds
// engine with its real controllers on the manual scheduler, and the start-up handing the
// stored buffer capacity and comparator Y to the device session.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/support/start_fixture.h"
#include "app/trackings/tracking_sounds_fixture.h"

namespace lumaro::test {
namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

// Saves a user's settings through a holder over the preferences, as the settings screen does.
TrackingSettingsState saveSettings(ManualScheduler& scheduler, const std::shared_ptr<QSettings>& settings,
                                   const QString& email, const std::function<void(TrackingSettingsValues&)>& change) {
  // The preset lists are reset through a free function, so they are not tied to one holder.
  // Without the reset, values from an earlier run could stand in for what is read from the
  // preferences.
  resetTrackingPresetLists();
  TrackingSettingsCubit holder(std::make_shared<QSettingsPreferences>(settings));
  holder.getUserTrakingSettings(email);
  TrackingSettingsValues values = TrackingSettingsValues::of(holder.state());
  change(values);
  const auto productivity = holder.state().allPresets.front();
  // The flags are taken from the first preset's own trackings after change() has run, so a flag
  // set inside change() is overwritten here.
  const auto flags = std::array{productivity.trackings[0].isProcent(), productivity.trackings[1].isProcent(),
                                productivity.trackings[2].isProcent()};
  values.firstTrackingIsProcent = flags[0];
  values.secondTrackingIsProcent = flags[1];
  values.thirdTrackingIsProcent = flags[2];
  holder.setUserTrackingSetting(productivity, email, values);
  // A zero advance runs the work due now without moving the clock, so the state is read only after
  // the save has settled.
  scheduler.advance(milliseconds(0));
  auto saved = holder.state();
  // The test compares this state as a whole with one loaded by another holder, so the variant is
  // set to data to match a finished load.
  saved.variant = TrackingSettingsState::Variant::data;
  return saved;
}

TEST(TrackingRoad, StoredSettingsDriveTheThresholdAndFatigueSounds) {
  TrackingSoundsWorld world;
  QTemporaryDir folder;
  auto settings = std::make_shared<QSettings>(folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat);
  const QString email = QStringLiteral("eva@example.org");
  const auto saved = saveSettings(world.scheduler, settings, email, [](TrackingSettingsValues& v) {
    v.volumeLowerThreshold = 60;
    v.delayLowerThreshold = 5;
    v.lowerThresholdSound = QStringLiteral("rain");
    v.upperThresholdSound = QStringLiteral("rain");
    v.restDelayMin = 2;
    v.volumeRest = 30;
    v.acFatigueComparatorY = 3;
    v.acFatigueComparatorZ = 6;
    v.bufferCapacity = TrackingsBufferCapacity::large;
  });

  // A new run reads back the same state.
  resetTrackingPresetLists();
  // The second holder gets its own QSettings on the same path, so it shares nothing with the first
  // one but the stored preferences.
  auto holder = std::make_shared<TrackingSettingsCubit>(std::make_shared<QSettingsPreferences>(
      std::make_shared<QSettings>(folder.filePath(QStringLiteral("preferences.ini")), QSettings::IniFormat)));
  std::optional<AsyncResult> loaded;
  holder->getUserTrakingSettings(email, [&](AsyncResult result) { loaded = result; });
  // The scheduler is not advanced in between, so the callback must have run before the load call
  // returned. The first operand tells that an answer came, the second that it was a success.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(holder->state(), saved) << holder->state().toString().toStdString() << "\n"
                                    << saved.toString().toStdString();

  // The key is the track name in small letters with an underscore, "Rain Drops" to rain_drops. The
  // playlist below gives no asset path, so the sound has to come from this cached file.
  const auto track =
      world.cache->put(QStringLiteral("rain_drops"), QStringLiteral("https://cdn.example/rain.mp3"), {}, "rain");
  world.playlists->set({slotsPlaylist(QStringLiteral("rain"), QStringLiteral("Rain Drops"), std::nullopt)});
  world.device->device = true;
  world.device->trackingComparator = 3;
  world.live->values[TypeTracking::cognitive] = 70;
  TrackingSounds sounds(world.device, world.live, holder, world.playlists, world.cache, world.factory());
  // Players are numbered in the order the engine asks the factory for them: upper, lower, rest.
  auto& upper = world.player(0);
  auto& lower = world.player(1);
  auto& rest = world.player(2);

  // Below the lower threshold (40): 4 of 60 outside, 6.7 %: the ramp gives 0.2.
  world.setPinnedValue(36);
  // The ramp is 0.1 + (6.67 - 5) / 15 * 0.9 = 0.2, which stays under the 0.6 set as the lower
  // volume. It is applied before the sound starts.
  EXPECT_NEAR(lower.volume(), 0.2, 1e-9);
  world.scheduler.advance(milliseconds(4999));
  EXPECT_EQ(TrackingSoundsWorld::plays(lower), 0);
  world.scheduler.advance(milliseconds(1));
  ASSERT_EQ(TrackingSoundsWorld::plays(lower), 1);
  EXPECT_EQ(TrackingSoundsWorld::source(lower), QStringLiteral("file:") + track.filePath);
  EXPECT_NEAR(lower.volume(), 0.2, 1e-9);

  // Back in the band both sides fade out on the controllers' 100 ms ticks.
  world.setPinnedValue(70);
  world.scheduler.advance(milliseconds(800));
  // Eight ticks leave 0.2 - 0.136 = 0.064. A ninth would leave 0.047, but the volume is then
  // exactly 0, so the fade cuts to silence before its steps get there.
  EXPECT_NEAR(lower.volume(), 0.2 - 8 * 0.017, 1e-9);
  world.scheduler.advance(milliseconds(100));
  EXPECT_EQ(lower.volume(), 0);
  EXPECT_GT(upper.volume(), 0);
  world.scheduler.advance(milliseconds(4700));
  // By now 5600 ms have passed, which is 56 ticks. From a full volume of 1 that leaves 1 - 0.952 =
  // 0.048, again low enough to be cut to 0.
  EXPECT_EQ(upper.volume(), 0);

  // F passes Y, then Z: the slight, then the hard sound at the rest volume, repeating.
  world.setFatigue(3.2);
  ASSERT_EQ(TrackingSoundsWorld::plays(rest), 1);
  EXPECT_EQ(TrackingSoundsWorld::source(rest), QStringLiteral("asset:audio/slight_fatigue.mp3"));
  EXPECT_NEAR(rest.volume(), 0.3, 1e-9);
  world.setFatigue(6.4);
  ASSERT_EQ(TrackingSoundsWorld::plays(rest), 2);
  EXPECT_EQ(TrackingSoundsWorld::source(rest), QStringLiteral("asset:audio/hard_fatigue.mp3"));
  // The stored rest delay is 2 minutes. Each pass stops 1 ms short and then steps onto the due
  // time, so an early, a missing or a doubled repeat would show. The plays go from 2 to 5.
  for (int repeat = 1; repeat <= 3; ++repeat) {
    world.scheduler.advance(minutes(2) - milliseconds(1));
    EXPECT_EQ(TrackingSoundsWorld::plays(rest), 1 + repeat);
    world.scheduler.advance(milliseconds(1));
    EXPECT_EQ(TrackingSoundsWorld::plays(rest), 2 + repeat);
    EXPECT_EQ(TrackingSoundsWorld::source(rest), QStringLiteral("asset:audio/hard_fatigue.mp3"));
  }
  EXPECT_EQ(sounds.fatigueBand(), FatigueType::hard);
}

class TrackingStartupTest : public StartFixture {};

TEST_F(TrackingStartupTest, TheStartHandsTheStoredCapacityAndComparatorToTheDeviceSession) {
  // Settings are stored per email, so the address here has to equal the one in the signed-in
  // profile below.
  saveSettings(scheduler, preferences, QStringLiteral("ada@example.com"), [](TrackingSettingsValues& v) {
    v.bufferCapacity = TrackingsBufferCapacity::small;
    v.acFatigueComparatorY = 4.5;
  });
  // Clears what the save left in the preset lists, so the start has to take the values from the
  // preferences.
  resetTrackingPresetLists();
  storeTokens();
  holders.setUpAuth = [](FakeAuthCubit& auth) {
    auth.loginAnswer = AuthStatus::checkLoginStatusSuccess;
    auth.profile.email = QStringLiteral("ada@example.com");
  };
  StartEnvironment env = environment();
  auto prefs = preferences;
  // Puts a real settings holder over the same preferences into the start-up. The lambda keeps its
  // own shared pointer to them.
  env.holders.trackingSettings = [prefs] {
    return std::make_shared<TrackingSettingsCubit>(std::make_shared<QSettingsPreferences>(prefs));
  };
  start(env);
  ASSERT_FALSE(holders.devices.empty());
  const auto& device = *holders.devices.front();
  EXPECT_EQ(device.trackingCapacity, TrackingsBufferCapacity::small);
  EXPECT_EQ(device.trackingComparator, 4.5);
  resetTrackingPresetLists();
}

}  // namespace
}  // namespace lumaro::test
