// The volume controller on the manual scheduler with a recording player: fade ticks, slow
// steps, single steps, release, and the per-controller fades.

#include <gtest/gtest.h>

#include "app/screens/trackings/utils/volume_slots.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/manual_scheduler.h"

namespace {

using lumaro::test::FakeAudioPlayer;
using lumaro::test::ManualScheduler;
using std::chrono::milliseconds;

struct Controlled {
  explicit Controlled(double volume) {
    auto owned = std::make_unique<FakeAudioPlayer>();
    player = owned.get();
    player->setVolume(volume);
    player->calls.clear();
    controller = std::make_unique<VolumeController>(std::move(owned));
  }
  FakeAudioPlayer* player;
  std::unique_ptr<VolumeController> controller;
};

// The tick at which a fade from `start` reaches 0 (0 when it does not within 100 ticks).
int ticksToSilence(ManualScheduler& scheduler, Controlled& c) {
  for (int tick = 1; tick <= 100; ++tick) {
    scheduler.advance(milliseconds(100));
    if (c.player->volume() == 0) return tick;
  }
  return 0;
}

TEST(VolumeController, AFadeFallsByOneStepPerTickAndEndsBelowTheEndLevel) {
  for (auto [start, ticks] : {std::pair{0.5, 27}, {1.0, 56}, {0.06, 1}}) {
    ManualScheduler scheduler;
    Controlled c(start);
    c.controller->decreaseVolumeGradually();
    EXPECT_TRUE(c.controller->isFading());
    EXPECT_EQ(ticksToSilence(scheduler, c), ticks) << start;
    EXPECT_FALSE(c.controller->isFading());
    EXPECT_EQ(scheduler.pendingTimers(), 0u);
    EXPECT_EQ(c.player->calls.filter(QStringLiteral("stop")).size(), 0);  // playback goes on
  }
}

// The tracking screen asks both its sounds to fade at every new value inside the
// thresholds: a silent one must not wake the UI thread for a tick that changes nothing.
TEST(VolumeController, AFadeOfASilentPlayerStartsNoTimer) {
  ManualScheduler scheduler;
  Controlled c(0.0);
  c.controller->decreaseVolumeGradually();
  EXPECT_FALSE(c.controller->isFading());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  EXPECT_EQ(c.player->volume(), 0.0);
}

TEST(VolumeController, ASlowChangeStepsEvery50MsAndCompletesAfterTheLastStep) {
  struct Row {
    double from, target;
    int steps;
    double end;
  };
  for (const Row& row :
       {Row{0.2, 0.5, 18, 0.506}, Row{0.3, 0.3, 1, 0.283}, Row{0.05, 0.0, 3, 0.0}, Row{0.99, 1.0, 1, 1.0}}) {
    SCOPED_TRACE(std::to_string(row.from) + " to " + std::to_string(row.target));
    ManualScheduler scheduler;
    Controlled c(row.from);
    bool done = false;
    c.controller->changeVolumeSlowly(row.target, [&] { done = true; });
    scheduler.advance(milliseconds(50 * row.steps - 1));
    EXPECT_FALSE(done);
    scheduler.advance(milliseconds(1));
    EXPECT_TRUE(done);
    EXPECT_EQ(c.player->calls.filter(QStringLiteral("setVolume")).size(), row.steps);
    EXPECT_NEAR(c.player->volume(), row.end, 1e-9);
  }
}

TEST(VolumeController, AReleasedControllerDoesNothing) {
  ManualScheduler scheduler;
  Controlled c(0.01);
  c.controller->reduceVolumeSlowlyOnce();
  EXPECT_EQ(c.player->volume(), 0.0);
  c.controller->changeVolume(0.4);
  c.controller->disposeAudio();
  EXPECT_EQ(c.controller->audioPlayer(), nullptr);
  c.controller->playAudio(AudioAssetSource{QStringLiteral("audio/signal.mp3")});
  c.controller->changeVolume(0.9);
  c.controller->reduceVolumeSlowlyOnce();
  c.controller->decreaseVolumeGradually();
  scheduler.advance(milliseconds(100));
  EXPECT_FALSE(c.controller->isFading());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(VolumeController, EachControllerKeepsItsOwnFade) {
  ManualScheduler scheduler;
  Controlled a(0.5), b(1.0);
  a.controller->decreaseVolumeGradually();
  b.controller->decreaseVolumeGradually();
  // Before, both followed one shared level: both fell from 1.0 by two steps a tick and
  // fell silent together.
  scheduler.advance(milliseconds(100));
  EXPECT_NEAR(a.player->volume(), 0.483, 1e-9);
  EXPECT_NEAR(b.player->volume(), 0.983, 1e-9);
  EXPECT_EQ(ticksToSilence(scheduler, a) + 1, 27);
  EXPECT_GT(b.player->volume(), 0.5);
}

TEST(VolumeController, AFadeAskedForWhileFadingKeepsTheRunningFade) {
  ManualScheduler scheduler;
  Controlled c(0.5);
  c.controller->decreaseVolumeGradually();
  scheduler.advance(milliseconds(1000));
  c.controller->decreaseVolumeGradually();
  // Before, a second timer started and the level fell twice as fast.
  EXPECT_EQ(ticksToSilence(scheduler, c) + 10, 27);
}

TEST(VolumeController, ChangeVolumeEndsTheFade) {
  ManualScheduler scheduler;
  Controlled c(0.5);
  c.controller->decreaseVolumeGradually();
  scheduler.advance(milliseconds(500));
  c.controller->changeVolume(0.8);
  // Before, the next tick set the player back to the fade's level.
  scheduler.advance(milliseconds(1000));
  EXPECT_EQ(c.player->volume(), 0.8);
  EXPECT_FALSE(c.controller->isFading());
}

TEST(VolumeController, PlayReplacesTheSource) {
  ManualScheduler scheduler;
  Controlled c(1);
  bool accepted = false;
  c.controller->playAudio(AudioFileSource{QStringLiteral("/tmp/a.mp3")}, [&] { accepted = true; });
  EXPECT_TRUE(accepted);
  EXPECT_EQ(c.player->calls, (QStringList{QStringLiteral("setSource"), QStringLiteral("play")}));
  ASSERT_TRUE(c.player->current);
  EXPECT_EQ(std::get<AudioFileSource>(*c.player->current).path, QStringLiteral("/tmp/a.mp3"));
}

}  // namespace
