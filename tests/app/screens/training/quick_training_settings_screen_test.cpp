// The quick-training settings screen over the real settings holder: the blocks by kind,
// the previews, the delay and its total, and what "Save" stores.

#include <gtest/gtest.h>

#include "app/component_library/settings_slider.h"
#include "app/component_library/sound_cards.h"
#include "app/generated/l10n.h"
#include "app/screens/training/guided_meditation_settings_screen.h"
#include "app/utils/date_time_formats.h"
#include "tests/app/screens/training/quick_training_screens_fixture.h"

namespace lumaro::test {
namespace {

using Type = QuickTrainingType;

// Each test gets a screen whose audio player is a FakeAudioPlayer. The screen owns the player, and
// the fixture keeps a plain pointer so that a test can read the recorded calls.
class SettingsScreenTest : public QuickTrainingScreensTest {
 protected:
  // Navigates to the screen and settles pending work, so a test starts from a screen that is
  // already loaded. What the screen reads on opening, such as the playlists or the profile, has to
  // be set before this call.
  GuidedMeditationSettingsScreen* open(Type type) {
    auto* screen = new GuidedMeditationSettingsScreen(training(type), [this] {
      auto player = std::make_unique<FakeAudioPlayer>();
      // The address is taken before the return moves the unique_ptr out. Until the screen asks for
      // a player, preview stays null.
      preview = player.get();
      return player;
    });
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // There is no guide track on purpose: with three entries and no guides, the total duration is
  // just two gaps of the chosen delay.
  static Playlist meditation(const QString& name) {
    return playlistOf(name,
                      {assetTrack("a", TrackType::background), assetTrack("b", TrackType::positive),
                       assetTrack("c", TrackType::negative)},
                      Type::guidedMeditation);
  }
  FakeAudioPlayer* preview = nullptr;
};

TEST_F(SettingsScreenTest, AnUnknownKindShowsOnlyTheHeaderAndStillSaves) {
  auto* screen = open(Type::unknown);
  ASSERT_TRUE(screen->isLoaded());
  EXPECT_TRUE(screen->playlistCards().empty());
  EXPECT_EQ(screen->delaySlider(), nullptr);
  screen->save();
  settle();
  EXPECT_EQ(settings->state().kind, QuickTrainingSettingsState::Kind::loaded);
  EXPECT_EQ(settings->state().playlistName, std::nullopt);
  EXPECT_EQ(settings->state().delay, 10);
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
}

// The same edits that are stored elsewhere, a delay and a save, must leave the settings file
// without a single key when the profile has no email. The screen still closes.
TEST_F(SettingsScreenTest, WithoutAnAddressNothingIsRequestedOrSaved) {
  auth->profile.email.reset();
  playlists->set({meditation("Calm"), meditation("Rain")});
  QSettings stored(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
  auto* screen = open(Type::guidedMeditation);
  EXPECT_EQ(screen->selected(), std::nullopt);
  screen->setDelay(45);
  screen->save();
  settle();
  // Reloads the file, so that the key check sees what other QSettings objects have written since
  // this one was opened.
  stored.sync();
  EXPECT_TRUE(stored.allKeys().isEmpty());
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
}

TEST_F(SettingsScreenTest, APreviewTapStopsTheSameSoundtrackAndSwitchesToAnother) {
  playlists->set({meditation("Calm"), meditation("Rain")});
  auto* screen = open(Type::guidedMeditation);
  // Copies, not references, so they stay valid whatever the screen does to its candidate list
  // during the taps.
  const Playlist calm = screen->candidates()[0], rain = screen->candidates()[1];
  screen->previewClicked(QStringLiteral("/tmp/calm.mp3"), calm);
  ASSERT_TRUE(screen->playing().has_value());
  EXPECT_EQ(screen->playing()->name, calm.name);
  EXPECT_EQ(preview->calls.back(), "play");
  screen->previewClicked(QStringLiteral("/tmp/calm.mp3"), calm);
  EXPECT_FALSE(screen->playing().has_value());
  EXPECT_EQ(preview->calls.back(), "stop");
  // Both taps carry the same path and differ only in the playlist. The second one must switch and
  // not stop, so the playlist decides what counts as the same soundtrack, not the file.
  screen->previewClicked(QStringLiteral("/tmp/rain.mp3"), calm);
  screen->previewClicked(QStringLiteral("/tmp/rain.mp3"), rain);
  EXPECT_EQ(screen->playing()->name, rain.name);
  screen->select(calm);
  EXPECT_FALSE(screen->playing().has_value()) << "choosing a soundtrack stops the preview";
}

TEST_F(SettingsScreenTest, TheDelayMovesInStepsOfFiveAndRedrawsTheTotal) {
  playlists->set({meditation("Calm")});
  auto* screen = open(Type::guidedMeditation);
  ASSERT_NE(screen->delaySlider(), nullptr);
  ASSERT_TRUE(screen->selected().has_value()) << "the default soundtrack";
  // The values go up and then down, so the total has to be recomputed each time: 35 gives 70 s,
  // 120 gives 240 s. The last one, 60, is the delay expected in the settings after the save.
  for (int expected : {5, 35, 120, 60}) {
    screen->setDelay(expected);
    EXPECT_EQ(screen->editedDelay(), expected);
    // No guide tracks: the total is the gaps between the three entries.
    EXPECT_EQ(screen->totalDuration(), std::chrono::seconds(2 * expected));
    EXPECT_TRUE(
        screen->delayDescription().contains(app::DurationExtensions::toMMSS(std::chrono::seconds(2 * expected))))
        << screen->delayDescription().toStdString();
  }
  screen->save();
  settle();
  EXPECT_EQ(settings->state().delay, 60);
  EXPECT_EQ(settings->state().playlistName, std::optional<QString>("Calm"));
}

// No playlists are set, so there is nothing to select. The save must still store the other edits,
// here the difficulty, and leave the name empty.
TEST_F(SettingsScreenTest, SavingWithoutASoundtrackSendsNoName) {
  auto* screen = open(Type::trainingForSleep);
  ASSERT_TRUE(screen->candidates().empty());
  screen->setDifficulty(TrainingDifficulty::easy);
  screen->save();
  settle();
  EXPECT_EQ(settings->state().playlistName, std::nullopt);
  EXPECT_EQ(settings->state().difficulty, TrainingDifficulty::easy);
}

TEST_F(SettingsScreenTest, TheDifficultyTitlesAndDescriptions) {
  const S& texts = S::current();
  EXPECT_EQ(TrainingDifficultyExtension::getTitle(TrainingDifficulty::easy, texts), "Beginer level");
  EXPECT_EQ(TrainingDifficultyExtension::getTitle(TrainingDifficulty::hard, texts), "Hard level");
  EXPECT_EQ(TrainingDifficultyExtension::getDescription(TrainingDifficulty::medium, texts),
            texts.full_reboot_difficulty_medium_desc());
}

}  // namespace
}  // namespace lumaro::test
