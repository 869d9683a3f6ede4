// The tracking settings screen, the custom preset screen, the preset card and the colour
// picker: working copies and saving, the range sliders' steps, previews, the preset list's
// limits, metric switching and bands, edit mode and names already taken.

#include <gtest/gtest.h>

#include <QImage>

#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_text_input.h"
#include "app/di/get_it.h"
#include "app/screens/trackings/settings/custom_preset_screen.h"
#include "app/screens/trackings/settings/tracking_settings_screen.h"
#include "app/screens/trackings/widgets/preset_card_widget.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/fakes/fake_neighbours.h"
#include "app/trackings/tracking_screen_fixture.h"

#include <QLineEdit>

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using Group = TrackingSettingsScreen::SoundGroup;

// slotsPlaylist() marks its result as slots_, so the type is overwritten afterwards. All playlists
// made here share one asset, and two with the same name differ in the training type alone.
Playlist soundPlaylist(const QString& name, QuickTrainingType type) {
  Playlist p = slotsPlaylist(name, name + QStringLiteral(" track"), QStringLiteral("audio/birds_negative.mp3"));
  p.trainingType = type;
  return p;
}

// Opens the real screens through the router over the fixture's fakes, with the settings of one
// user already loaded. Tests act through the screens' own methods, call settle() so queued work
// and navigation finish, then read the result from the settings holder, the device session or the
// route names. A test that saves the settings screen must first call provideTheMainScreensWorld(),
// because the save opens the main screen.
class TrackingSettingsScreenTest : public TrackingScreenFixture {
 protected:
  TrackingSettingsScreenTest() {
    settings->getUserTrakingSettings(QStringLiteral("ann@example.com"));
    settle();
  }
  // getIt is shared by the whole process, so services registered by one test would otherwise still
  // be there for the next.
  ~TrackingSettingsScreenTest() override { getIt.resetForTesting(); }

  // A save returns to the main screen, which reads the rest of the application's
  // holders and services: fakes of them, as the root view provides them.
  void provideTheMainScreensWorld() {
    const StateHolderMakers made = holders.makers();
    provide<HelperCubit>(&window, made.helper);
    provide<CourseSettingsBloc>(&window, made.courseSettings);
    provide<QuickTrainingSettingsBloc>(&window, made.quickTrainingSettings);
    provide<ExperimentalBloc>(&window, made.experimental);
    provide<ChartScreenBloc>(&window, made.chart);
    provide<StatisticsCubit>(&window, made.statistics);
    provide<CourseScreenBloc>(&window, made.courseScreen);
    provide<ProductivityBloc>(&window, made.productivity);
    provide<CourseCubit>(&window, made.course);
    provide<QuickTrainingCubit>(&window, made.quickTraining);
    provide<ProdTimerBloc>(&window, made.prodTimer);
    provide<MonitoringGraphicCubit>(&window, made.monitoringGraphic);
    provide<MonitoringSettingsCubit>(&window, made.monitoringSettings);
    provide<PeriodicSendBloc>(&window, made.periodicSend);
    // Emptied before registering, so the signed-out services start from a clean registry whatever
    // was in it before.
    getIt.resetForTesting();
    registerSignedOutServices(unusedPreferences());
  }

  FakeHolders holders;
  TrackingSettingsScreen* openSettings() {
    auto* screen = new TrackingSettingsScreen({.makePlayer = playerFactory()});
    // The router takes the screen over, and the returned pointer is for use while the screen is
    // open. After a save has closed it, tests read the settings holder instead.
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  TrackingCustomPresetScreen* openCustom(CustomPresetArguments arguments = {}) {
    auto* screen = new TrackingCustomPresetScreen(std::move(arguments));
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  void addCustomPresets(int count) {
    for (int i = 0; i < count; ++i) {
      // The number keeps the names apart, since adding a name in use is refused. Settling after
      // each add lets it finish before the next, and the preset added last ends up selected.
      PresetModel preset{.name = QStringLiteral("Mine %1").arg(i), .trackings = readyPresets()[1].trackings};
      settings->addCustomPreset(QString(), preset, QStringLiteral("ann@example.com"));
      settle();
    }
  }
};

TEST_F(TrackingSettingsScreenTest, ReadyPresetHasNoEditNoDeleteAndNoPreviousArrow) {
  auto* screen = openSettings();
  EXPECT_FALSE(screen->isDeleteShown());
  EXPECT_FALSE(screen->presetCard()->hasEditAction());
  // Productivity is the first preset, so there is nothing to step back to. The arrows follow the
  // position in the list: both ends lose one, and the middle preset has both.
  EXPECT_FALSE(screen->presetCard()->previousArrow()->hasAction());
  EXPECT_TRUE(screen->presetCard()->nextArrow()->hasAction());
  EXPECT_EQ(screen->_presetInfo(), "Preset for monitoring productivity");
  screen->presetCard()->step(+1);
  settle();
  EXPECT_EQ(screen->selectedPresetModel().name, "Effectivity");
  EXPECT_TRUE(screen->presetCard()->previousArrow()->hasAction());
  // Changed through the holder and not through the card, so this also checks that the open screen
  // follows the holder's state.
  settings->changePresetSettings(2);
  settle();
  EXPECT_FALSE(screen->presetCard()->nextArrow()->hasAction());  // Education, no custom preset
}

TEST_F(TrackingSettingsScreenTest, EachRangeSliderStepsOnItsOwnScale) {
  provideTheMainScreensWorld();
  auto* screen = openSettings();
  settings->changePresetSettings(2);  // Education: cognitive, calmness, fatigue 0..10
  settle();
  // The third slider follows its tracking's scale, as the other two do.
  ASSERT_EQ(screen->workingTrackings()[2].endValue, 10);
  // A step of 5 on a scale of 0 to 10 would leave two positions to move to, while 0.2 gives 10 /
  // 0.2 = 50 steps. The step is chosen per slider, so the first keeps 5 next to a third with 0.2.
  EXPECT_EQ(screen->trackingStep(0), 5);
  EXPECT_EQ(screen->trackingStep(2), 0.2);
  screen->save();
  settle();  // the save closes the screen
  EXPECT_FALSE(settings->state().thirdTrackingIsProcent);
}

TEST_F(TrackingSettingsScreenTest, SaveStoresTheWorkingCopiesAndHandsTheLevelToTheDeviceSession) {
  provideTheMainScreensWorld();
  auto* screen = openSettings();
  // The level is given in tenths: 25 is saved as 25 / 10 = 2.5, which is the number both the
  // settings and the device session must show at the end.
  screen->setFatigueLevels(25, std::nullopt);
  screen->setBufferCapacity(TrackingsBufferCapacity::large);
  // This move is meant to be lost. Stepping to the next preset and back loads the thresholds
  // again, so the start is 40 and not 50, and the same move has to be repeated before saving.
  screen->moveTracking(0, 50, 90);
  screen->pickColor(0xFF9D53CE);
  screen->setNotificationPeriod(1);
  // Switching preset keeps the sound, fatigue and buffer changes but drops the thresholds.
  screen->presetCard()->step(+1);
  settle();
  screen->presetCard()->step(-1);
  settle();
  EXPECT_EQ(screen->workingTrackings()[0].selectedStartValue, 40);
  screen->moveTracking(0, 50, 90);
  screen->save();
  settle();
  EXPECT_EQ(settings->state().acFatigueComparatorY, 2.5);
  EXPECT_EQ(settings->state().bufferCapacity, TrackingsBufferCapacity::large);
  EXPECT_EQ(settings->state().selectedPresetModel.trackings[0].selectedStartValue, 50);
  EXPECT_EQ(settings->state().restDelayMin, 1);
  // The level and the buffer capacity must reach the running device session as well as the
  // preferences, so that a save takes effect at once.
  EXPECT_EQ(device->trackingComparator, 2.5);
  EXPECT_EQ(device->trackingCapacity, TrackingsBufferCapacity::large);
  // The whole list is compared, so the settings screen must be gone and not just covered by the
  // main screen.
  EXPECT_EQ(routeNames(), std::vector<std::string>{"MainScreen"});
}

TEST_F(TrackingSettingsScreenTest, PreviewsSwitchStopAndComeBackAfterHiding) {
  // "old birds" exists twice, once per training type. A lookup by name alone would find the slots_
  // entry first and give the rest group the wrong sound.
  playlists->set({soundPlaylist("old birds", QuickTrainingType::slots_),
                  soundPlaylist("sea", QuickTrainingType::slots_),
                  soundPlaylist("old birds", QuickTrainingType::rest)});
  auto* screen = openSettings();
  const Playlist a = soundPlaylist("old birds", QuickTrainingType::slots_);
  const Playlist b = soundPlaylist("sea", QuickTrainingType::slots_);
  // A name in both lists: the rest sound is the rest list's entry.
  EXPECT_EQ(screen->chosen(Group::rest)->trainingType, QuickTrainingType::rest);
  screen->listen(QStringLiteral("/tmp/a.mp3"), a);
  EXPECT_EQ(screen->playingPlaylist(), a);
  screen->listen(QStringLiteral("/tmp/b.mp3"), b);
  EXPECT_EQ(screen->playingPlaylist(), b);
  // Asking for the sound that is already playing stops it, whereas asking for another one switches
  // over, as the step before did.
  screen->listen(QStringLiteral("/tmp/b.mp3"), b);
  EXPECT_FALSE(screen->playingPlaylist());
  auto* fake = dynamic_cast<FakeAudioPlayer*>(screen->audioPlayer());
  ASSERT_TRUE(fake);
  fake->sourceDuration = 60s;
  screen->listen(QStringLiteral("/tmp/a.mp3"), a);
  // The source lasts 60 seconds but nothing plays after 30, so a preview is cut off before its
  // track ends.
  scheduler.advance(30s);
  EXPECT_FALSE(screen->playingPlaylist());
  // Fully hidden: the player goes; the next preview makes a new one.
  visibility.report(QStringLiteral("Tracking-screen-settings"), 0);
  // The screen lets go of its player, so the pointer in fake is not used from here on. The next
  // listen() has to make a player through the factory again.
  EXPECT_FALSE(screen->audioPlayer());
  screen->listen(QStringLiteral("/tmp/a.mp3"), a);
  ASSERT_TRUE(screen->audioPlayer());
  EXPECT_EQ(screen->playingPlaylist(), a);
}

TEST_F(TrackingSettingsScreenTest, GroupsWithoutPlaylistsKeepTheirNames) {
  auto* screen = openSettings();
  EXPECT_TRUE(screen->playlistCards(Group::upper).empty());
  // With no playlists loaded there is no card to choose from, yet the values still carry the
  // stored names. Saving in this situation therefore keeps the user's sounds.
  EXPECT_EQ(screen->values().upperThresholdSound, "old birds");
  EXPECT_EQ(screen->values().restSound, "old birds");
}

TEST_F(TrackingSettingsScreenTest, CreateIsDimmedAtSevenPresetsAndDeleteShowsForCustomOnes) {
  // Three ready presets and four custom ones reach the limit of 7. The last one added is selected,
  // which is why the edit and delete actions show.
  addCustomPresets(4);
  auto* screen = openSettings();
  EXPECT_FALSE(screen->isCreateEnabled());
  EXPECT_TRUE(screen->isDeleteShown());
  EXPECT_TRUE(screen->presetCard()->hasEditAction());
  EXPECT_EQ(screen->_presetInfo(), "Default description of several lines and a smaller font");
  // Called directly, past the dimmed button, so the limit is checked by the action itself: the
  // settings screen stays on top.
  screen->createPreset();
  settle();
  EXPECT_EQ(routeNames().back(), "TrackingSettingsScreen");
}

TEST_F(TrackingSettingsScreenTest, NewPresetKeepsTheOrderOfSwitchingAndRefusesAFourth) {
  // Set before the screen opens, because the pulse metric is offered only when there is a heart
  // rate.
  device->setHeartRate(72);
  auto* screen = openCustom();
  screen->toggle(TypeTracking::cognitive, true);
  screen->toggle(TypeTracking::pulse, true);
  screen->toggle(TypeTracking::fatigue, true);
  screen->toggle(TypeTracking::focus, true);
  settle();
  // The fourth metric, focus, was refused and the first three stay. Asserting the count first also
  // guards the three index accesses below.
  ASSERT_EQ(screen->selectedCount(), 3);
  const auto& t = screen->selectedTrackings();
  EXPECT_EQ(t[0].typeTracking, TypeTracking::cognitive);
  EXPECT_EQ(t[1].typeTracking, TypeTracking::pulse);
  EXPECT_EQ(t[2].typeTracking, TypeTracking::fatigue);
  EXPECT_FALSE(t[0].isPinned || t[1].isPinned || t[2].isPinned);
  EXPECT_EQ(t[1].startValue, 40);
  EXPECT_EQ(t[1].endValue, 150);
  // Switching pulse off frees one of the three places, so calmness can come in. It is appended at
  // the end and takes the band that was moved while it was off, 20 to 50.
  screen->toggle(TypeTracking::pulse, false);
  screen->moveBand(TypeTracking::calmness, 20, 50);  // while off
  screen->toggle(TypeTracking::calmness, true);
  settle();
  EXPECT_EQ(screen->selectedTrackings().back().typeTracking, TypeTracking::calmness);
  EXPECT_EQ(screen->selectedTrackings().back().selectedStartValue, 20);
  EXPECT_EQ(screen->selectedTrackings().back().selectedEndValue, 50);
  EXPECT_FALSE(screen->isPrimaryEnabled());  // no name yet
  screen->nameField()->controller()->setText(QStringLiteral("Evening"));
  EXPECT_TRUE(screen->isPrimaryEnabled());
  screen->onPrimary();
  settle();
  EXPECT_EQ(settings->state().selectedPresetModel.name, "Evening");
  EXPECT_EQ(settings->state().customDescs, QStringList{QString()});
  EXPECT_EQ(routeNames().back(), "StartScreen");
}

TEST_F(TrackingSettingsScreenTest, PulseRowOnlyWithAHeartRate) {
  auto* screen = openCustom();
  const auto shown = screen->shownMetrics();
  EXPECT_EQ(std::count(shown.begin(), shown.end(), TypeTracking::pulse), 0);
  EXPECT_EQ(shown.size(), 11u);
}

TEST_F(TrackingSettingsScreenTest, EditModeStartsWithTheBandsAndTheOwnColourAndRefusesATakenName) {
  addCustomPresets(1);  // "Mine 0"
  const std::vector<TrackingModel> trackings{
      {.endValue = 100, .selectedStartValue = 50, .selectedEndValue = 80, .typeTracking = TypeTracking::focus},
      {.endValue = 100, .selectedStartValue = 20, .selectedEndValue = 40, .typeTracking = TypeTracking::calmness},
      {.endValue = 10, .selectedStartValue = 3, .selectedEndValue = 6, .typeTracking = TypeTracking::concentration}};
  // Stored without a colour, while the screen is opened with one in its arguments. The colour
  // found after the change can thus only have come through the screen.
  settings->addCustomPreset(QString(), {.name = QStringLiteral("Work"), .trackings = trackings},
                            QStringLiteral("ann@example.com"));
  settle();
  auto* screen = openCustom({.name = QStringLiteral("Work"),
                             .description = QStringLiteral("d"),
                             .trackings = trackings,
                             .color = 0xFF9D53CE});
  EXPECT_TRUE(screen->_isActiveToggle(TypeTracking::focus));
  EXPECT_EQ(screen->band(TypeTracking::calmness), (std::pair<double, double>{20, 40}));
  // Cognitive is not part of this preset, so its band is the default one that would apply if it
  // were switched on.
  EXPECT_EQ(screen->band(TypeTracking::cognitive), (std::pair<double, double>{60, 80}));
  EXPECT_TRUE(screen->isPrimaryEnabled());
  // The preset keeps its own colour through "Change".
  EXPECT_EQ(screen->presetColor(), 0xFF9D53CEu);
  // Another preset's name (compared exactly) disables "Change".
  screen->nameField()->controller()->setText(QStringLiteral("Mine 0"));
  EXPECT_FALSE(screen->isPrimaryEnabled());
  screen->nameField()->controller()->setText(QStringLiteral("mine 0"));
  EXPECT_TRUE(screen->isPrimaryEnabled());
  // The preset's own name is in the list too but does not count as taken, so "Change" works
  // without renaming.
  screen->nameField()->controller()->setText(QStringLiteral("Work"));
  screen->onPrimary();
  settle();
  EXPECT_EQ(settings->state().selectedPresetModel.selectedColor, QColor::fromRgba(0xFF9D53CE));
}

TEST_F(TrackingSettingsScreenTest, ColourPickerMarksOnlyAListedColour) {
  std::vector<std::uint32_t> picked;
  ColorPickerWidget picker(0xFF000000, [&](std::uint32_t argb) { picked.push_back(argb); });
  EXPECT_EQ(picker.markedIndex(), -1);
  // Picking reports the colour through the callback and leaves the mark alone. The mark moves when
  // the owner calls setSelected(), so the picker cannot show a colour that its owner did not
  // accept.
  picker.pick(4);
  EXPECT_EQ(picked, std::vector<std::uint32_t>{0xFF71D086});
  EXPECT_EQ(picker.markedIndex(), -1);  // the owner passes the new value back
  picker.setSelected(0xFF71D086);
  EXPECT_EQ(picker.markedIndex(), 4);
  // Sixty wide letters cannot fit the title, so the shown text must be shortened with an ellipsis.
  PresetCardWidget card(QString(60, QLatin1Char('W')), QStringLiteral("d"), false, false, 1, nullptr, {});
  card.tapHeader();  // no edit action: nothing
  EXPECT_TRUE(card.titleText().endsWith(QStringLiteral("…")));
}

TEST_F(TrackingSettingsScreenTest, ThePresetCardsPictureCoversTheWholeCard) {
  auto* content = new QWidget;
  content->setFixedHeight(500);  // a card far taller than it is wide
  PresetCardWidget card(QStringLiteral("Focus"), QStringLiteral("d"), false, false, 1, content, {});
  card.resize(358, card.sizeHint().height());
  // Confirms that the tall content really stretched the card. On a low card the picture could
  // reach the bottom anyway and the check would prove nothing.
  ASSERT_GT(card.height(), 500);
  QImage drawn(card.size(), QImage::Format_RGB32);
  drawn.fill(Qt::white);
  card.render(&drawn, QPoint(), QRegion(), {});  // the card alone, without its children
  // Near the bottom, in the middle: the plain card colour (0x1D1D1F under black at 10 %)
  // shows only where the picture does not reach.
  const QColor bottom = drawn.pixelColor(card.width() / 2, card.height() - 40);
  // Black at 10 % leaves nine tenths of each channel: 0x1D is 29, giving 26.1, and 0x1F is 31,
  // giving 27.9, hence 26, 26 and 28.
  const QColor plain(26, 26, 28);
  // The differences of the three channels are added up, so a plain pixel gives 0. The margin of 8
  // absorbs rounding: a pixel of 30, 29, 30 gives 4 + 3 + 2 = 9 and counts as picture.
  EXPECT_GT(std::abs(bottom.red() - plain.red()) + std::abs(bottom.green() - plain.green()) +
                std::abs(bottom.blue() - plain.blue()),
            8)
      << "the picture stops above the card's bottom: " << bottom.name().toStdString();
}

}  // namespace
}  // namespace lumaro::test
