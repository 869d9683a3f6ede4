#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <functional>

#include "app/support/fakes/fake_audio_player.h"
#include "app/support/manual_scheduler.h"
#include "app/utils/audio_player.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

TEST(QtAudioPlayerTest, LoadsABundledSoundHeadlessAndReportsItsDuration) {
  QtAudioPlayer player;
  std::optional<std::optional<AudioPlayer::Milliseconds>> loaded;
  player.setSource(Images::audioTick, [&](auto duration) { loaded = duration; });
  const QDeadlineTimer deadline(20s);
  while (!loaded && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  ASSERT_TRUE(loaded) << "the source never loaded";
  ASSERT_TRUE(*loaded) << "the source's duration could not be read";
  EXPECT_GT(**loaded, 500ms);
  EXPECT_EQ(player.duration(), *loaded);
  player.setVolume(1.5);
  EXPECT_DOUBLE_EQ(player.volume(), 1.0);
  player.setLooping(true);
  EXPECT_TRUE(player.looping());
  player.release();
  EXPECT_EQ(player.duration(), std::nullopt);
}

TEST(QtAudioPlayerTest, ReportsTheSourceItAlreadyHasWhenItIsSetAgain) {
  // The device session sets the tick sound again on its long-lived player at every load
  // of the user's data, also after the tick has played; Qt reports nothing for a source
  // it already has.
  QtAudioPlayer player;
  std::vector<std::optional<AudioPlayer::Milliseconds>> loads;
  const auto until = [&](const std::function<bool()>& done) {
    const QDeadlineTimer deadline(20s);
    while (!done() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  };
  const auto record = [&](std::optional<AudioPlayer::Milliseconds> duration) { loads.push_back(duration); };
  player.setSource(Images::audioTick, record);
  ASSERT_TRUE(until([&] { return loads.size() == 1; }));
  ASSERT_TRUE(loads[0]);
  player.play();
  ASSERT_TRUE(until([&] { return player.position() > 0ms; })) << "the tick never played";
  player.setSource(Images::audioTick, record);
  ASSERT_TRUE(until([&] { return loads.size() == 2; })) << "the same source set again never reported";
  EXPECT_EQ(loads[1], loads[0]);
  // Set again while it still loads, the source reports once, for the later call.
  player.release();
  int replaced = 0;
  player.setSource(Images::audioTick, [&](auto) { ++replaced; });
  player.setSource(Images::audioTick, record);
  ASSERT_TRUE(until([&] { return loads.size() == 3; }));
  EXPECT_EQ(loads[2], loads[0]);
  EXPECT_EQ(replaced, 1) << "the replaced call reports none, once";
}

TEST(QtAudioPlayerTest, ReportsALoadOnlyAfterSetSourceReturnedSoTheReportMaySetTheNextSource) {
  // A training's preparation reads its tracks one by one on one player: each report
  // sets the next track. Qt's back end reports a local file's duration from inside its
  // own source change, and a source set from there re-enters it.
  QtAudioPlayer player;
  const std::vector<AudioSource> tracks = {Images::audioTick, Images::audioSignal, Images::audioMetronome,
                                           Images::audioTick, Images::sourceBirdsPos};
  std::vector<std::optional<AudioPlayer::Milliseconds>> loads;
  int depth = 0;
  bool reportedInside = false;
  std::function<void(std::size_t)> load = [&](std::size_t index) {
    ++depth;
    player.setSource(tracks[index], [&, index](std::optional<AudioPlayer::Milliseconds> duration) {
      reportedInside = reportedInside || depth > 0;
      loads.push_back(duration);
      if (index + 1 < tracks.size()) load(index + 1);
    });
    --depth;
  };
  load(0);
  EXPECT_TRUE(loads.empty()) << "reported inside setSource";
  const QDeadlineTimer deadline(20s);
  while (loads.size() < tracks.size() && !deadline.hasExpired())
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  ASSERT_EQ(loads.size(), tracks.size());
  EXPECT_FALSE(reportedInside);
  for (const auto& duration : loads) EXPECT_TRUE(duration) << "a track's duration could not be read";
  EXPECT_EQ(player.duration(), loads.back());
}

TEST(FakeAudioPlayerTest, EndsItsPlaysOnTheManualScheduler) {
  ManualScheduler scheduler;
  FakeAudioPlayer player;
  int completions = 0, seeks = 0;
  auto completed = player.onComplete([&] { ++completions; });
  auto sought = player.onSeekComplete([&] { ++seeks; });
  player.setSource(AudioFileSource{"/tmp/sample.mp3"});
  player.play();
  scheduler.advance(2999ms);
  EXPECT_EQ(completions, 0);
  scheduler.advance(1ms);
  EXPECT_EQ(completions, 1);
  player.setLooping(true);
  player.play();
  scheduler.advance(10s);
  EXPECT_EQ(completions, 1);
  player.seek(500ms);
  scheduler.advance(0ms);
  EXPECT_EQ(seeks, 1);
  EXPECT_EQ(player.calls, (QStringList{"setSource", "play", "setLooping", "play", "seek"}));
}

}  // namespace
}  // namespace lumaro::test
