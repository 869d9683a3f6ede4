// The trainings tab and the quick-training onboarding: the card lists, the header, the
// pop-up decided once, and the soundtrack check with its default save.

#include <gtest/gtest.h>

#include <QSettings>

#include "app/generated/l10n.h"
#include "app/screens/training/quick_training_onboarding_screen.h"
#include "app/screens/training/trainings_screen.h"
#include "app/screens/training/widgets/quick_training_onboarding_buttons.h"
#include "tests/app/screens/training/quick_training_screens_fixture.h"

namespace lumaro::test {
namespace {

using Type = QuickTrainingType;

// Checks the tab that lists courses and quick trainings, and the onboarding screen that decides
// whether a training can start. The tab's tests change the fake device or the baseline, send a
// state or a reading, let the app settle and then read what the tab shows. The onboarding tests
// work the other way round: playlists, stored choice and account are set first, because the
// soundtrack is chosen while the screen opens. Their outcome is read both from the screen and from
// the settings file. Routes are compared by name, so pop-ups and replaced screens show up in the
// list.
class TrainingsTabTest : public QuickTrainingScreensTest {
 protected:
  TrainingsScreen* openTab() {
    auto* tab = new TrainingsScreen;
    appRouter.goTo(tab);
    settle();
    return tab;
  }
  static std::vector<Type> types(const std::vector<QuickTraining>& trainings) {
    std::vector<Type> out;
    for (const auto& training : trainings) out.push_back(training.type);
    return out;
  }
};

TEST_F(TrainingsTabTest, ListsTheFiveBuiltInTrainingsAndThePulseOnlyWithAHeartRate) {
  auto* tab = openTab();
  // The order is part of the check, and another test opens a card by its index in this list.
  const std::vector<Type> builtIn = {Type::trainingForSleep, Type::customRelaxTraining, Type::skillTraining,
                                     Type::concentrationGame, Type::concentrationContinuously};
  EXPECT_TRUE(tab->shownCourses().empty());
  EXPECT_EQ(types(tab->shownQuickTrainings()), builtIn);
  EXPECT_EQ(tab->shownQuickTrainings()[0].duration, 25);
  EXPECT_EQ(tab->shownQuickTrainings()[4].duration, 10);
  // The rate is set first and announced second, as the tab has to read the new value when the
  // reading arrives. The pulse training then joins at the end of the list.
  device->setHeartRate(72);
  deviceTells(Reading::heartRate);
  auto withPulse = builtIn;
  withPulse.push_back(Type::quickTrainingPulse);
  EXPECT_EQ(types(tab->shownQuickTrainings()), withPulse);
  // A rate of 0 counts as no rate, so the pulse training leaves the list again.
  device->setHeartRate(0);
  deviceTells(Reading::heartRate);
  EXPECT_EQ(types(tab->shownQuickTrainings()), builtIn);
}

TEST_F(TrainingsTabTest, TheHeaderFollowsTheBaselineAndTheDevice) {
  // A baseline above 0 is enough, even with no device. Without one, a device means preparation and
  // no device means unavailable.
  EXPECT_EQ(trainingsAvailability(0.4, false), TrainingsAvailability::available);
  EXPECT_EQ(trainingsAvailability(0, true), TrainingsAvailability::preparing);
  EXPECT_EQ(trainingsAvailability(0, false), TrainingsAvailability::unavailable);
  device->device = false;
  auto* tab = openTab();
  EXPECT_EQ(tab->header()->title(), "Trainings are not available");
  EXPECT_EQ(tab->header()->description(), "Connect your device to continue");
  device->device = true;
  deviceSends<DeviceConnectionReceivedState>();
  EXPECT_EQ(tab->header()->title(), "Trainings - preparation");
  // The device state is sent again after the baseline changes, so the header is read only once the
  // tab has been told something new.
  courseScreen->setTrainingRelaxBaseline(0.7);
  deviceSends<DeviceConnectionReceivedState>();
  EXPECT_EQ(tab->header()->title(), "Trainings are available");
}

// After any run of the session's states and readings, the tab shows what a tab opened
// afresh on the same world shows.
TEST_F(TrainingsTabTest, AfterAnyRunOfStatesAndReadingsTheTabEqualsOneBuiltAfresh) {
  using Step = std::function<void()>;
  // All that is compared goes into one text, a line per item, so a failure prints both tabs in
  // full.
  const auto shownBy = [](const TrainingsScreen& tab) {
    QStringList out{tab.header()->title(), tab.header()->description(), QString::number(tab.shownCourses().size())};
    for (const QuickTraining& training : tab.shownQuickTrainings())
      out << quickTrainingTypeName(training.type) + QStringLiteral(" ") + QString::number(training.duration);
    return out.join(QLatin1Char('\n')).toStdString();
  };
  // A heart rate comes with its own reading only: another reading that happened to
  // rebuild the tab would hide a tab that does not follow it.
  const Step pulse = [this] {
    device->setHeartRate(72);
    deviceTells(Reading::heartRate);
  };
  const Step noPulse = [this] {
    device->setHeartRate(0);
    deviceTells(Reading::heartRate);
  };
  // Goes through each kind of reading, the heart rate included, with the values left as they are;
  // none of them may disturb what is shown.
  const Step readings = [this] {
    for (std::size_t k = 0; k < kReadingCount; ++k) deviceTells(static_cast<Reading>(k));
  };
  const Step reports = [this] {
    deviceSends<DataResistanceScreenState>();
    deviceSends<DeviceBatteryUpdatedState>();
  };
  const Step connected = [this] {
    device->device = true;
    deviceSends<DeviceConnectionReceivedState>();
  };
  const Step lost = [this] {
    device->device = false;
    deviceSends<DeviceNotConnectedState>();
  };
  // Sends no state or reading of its own, so in its row the new baseline is followed by steps
  // about other things.
  const Step calibrated = [this] { courseScreen->setTrainingRelaxBaseline(0.7); };
  struct Row {
    const char* name;
    std::vector<Step> steps;
  };
  const Row rows[] = {
      {"a heart rate", {connected, readings, pulse}},
      {"a heart rate and its end", {connected, pulse, readings, noPulse, reports}},
      {"a heart rate after the reports", {connected, reports, readings, pulse, reports}},
      {"calibrated and lost", {connected, calibrated, pulse, lost, readings, noPulse}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto* tab = openTab();
    // Settling after each step makes the tab live through the states in between; settling once at
    // the end could merge them into a single rebuild.
    for (const Step& step : row.steps) {
      step();
      settle();
    }
    // Taken before the second tab opens, so that opening it cannot alter what is compared.
    const std::string lived = shownBy(*tab);
    auto* fresh = openTab();
    EXPECT_EQ(lived, shownBy(*fresh));
    // Both tabs are left and the rate, the device and the baseline put back, so a row does not
    // start from what the one before it left behind.
    appRouter.goToRoot();
    settle();
    device->setHeartRate(0);
    device->device = false;
    courseScreen->setTrainingRelaxBaseline(0);
  }
}

TEST_F(TrainingsTabTest, ThePopUpIsDecidedOncePerCreation) {
  device->device = true;
  openTab();
  EXPECT_EQ(routeNames().back(), "popUp") << "a device without calibration";
  appRouter.goBack();
  settle();
  device->device = false;
  // The same tab gets a new device state. A pop-up decided on each state, and not once at
  // creation, could come back here.
  deviceSends<DeviceNotConnectedState>();
  settle();
  EXPECT_EQ(routeNames().back(), "TrainingsScreen") << "no second pop-up";
  // Going to the root and opening a new tab makes the decision afresh, this time with the baseline
  // already set.
  appRouter.goToRoot();
  settle();
  courseScreen->setTrainingRelaxBaseline(0.7);
  device->device = true;
  openTab();
  EXPECT_EQ(routeNames().back(), "TrainingsScreen") << "calibrated: no pop-up";
}

TEST_F(TrainingsTabTest, ACardOpensItsOnboarding) {
  courseScreen->setTrainingRelaxBaseline(0.7);
  auto* tab = openTab();
  // Index 3 is the fourth built-in training, the concentration game, which the onboarding must
  // then name as its own.
  tab->openQuickTraining(tab->shownQuickTrainings()[3]);
  settle();
  EXPECT_EQ(routeNames().back(), "QuickTrainingOnboardingScreen");
  auto* onboarding = top<QuickTrainingOnboardingScreen>();
  ASSERT_NE(onboarding, nullptr);
  EXPECT_EQ(onboarding->training().type, Type::concentrationGame);
  // An empty course will do, since only the route it leads to is checked.
  tab->openCourse(BciCourse{});
  settle();
  EXPECT_EQ(routeNames().back(), "CourseOnboardingScreen");
}

class OnboardingTest : public QuickTrainingScreensTest {
 protected:
  // Every test here starts calibrated, so what differs between them is the soundtrack, the
  // training type or the address.
  OnboardingTest() { courseScreen->setTrainingRelaxBaseline(0.7); }
  // Playlists and a stored choice have to be in place before this call: by the time it has
  // settled, the screen has made its choice and saved a default if it needed one.
  QuickTrainingOnboardingScreen* open(Type type = Type::universal6mTraining) {
    auto* screen = new QuickTrainingOnboardingScreen(training(type));
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // A soundtrack whose tracks come from the backend (none built in).
  static Playlist downloadable(const QString& name) {
    Track track{.name = name + "_bg", .settings = {TrackType::background}};
    return playlistOf(name, {track});
  }
  void storeChoice(const QString& name) {
    settings->add(QuickTrainingSettingsEventSave{
        .email = kEmail, .trainingType = Type::universal6mTraining, .playlistName = name});
  }
  // Reads the settings file directly and not through the bloc, so it shows what was really
  // written.
  QString storedChoice() const {
    QSettings stored(QString::fromStdString((folder / "settings.ini").string()), QSettings::IniFormat);
    return stored.value(QuickTrainingSettingsBloc::playlistKey(kEmail, Type::universal6mTraining)).toString();
  }
};

TEST_F(OnboardingTest, WithoutACandidateNothingCanStart) {
  auto* screen = open(Type::skillTraining);
  // Checked first, so that the empty results below mean that no playlist fits and not that loading
  // is still going on.
  ASSERT_TRUE(screen->isLoaded());
  EXPECT_TRUE(screen->candidates().empty());
  EXPECT_FALSE(screen->defaultPlaylist().has_value());
  EXPECT_FALSE(screen->isStartReady());
  EXPECT_EQ(screen->buttons()->rule().label, StartButtonRule::Label::chooseATune);
  EXPECT_FALSE(screen->buttons()->rule().enabled);
}

TEST_F(OnboardingTest, TheDefaultIsSavedThenReady) {
  // The stored choice names Sea, whose one track is not in the cache, so it cannot be played.
  // Forest, a standard playlist, becomes the default and also replaces Sea in the settings.
  playlists->set({downloadable("Sea"), standardPlaylist("Forest")});
  storeChoice("Sea");  // not downloaded
  auto* screen = open();
  EXPECT_EQ(screen->defaultPlaylist()->name, std::optional<QString>("Forest"));
  EXPECT_EQ(storedChoice(), "Forest");
  ASSERT_TRUE(screen->selected().has_value());
  EXPECT_EQ(screen->selected()->name, std::optional<QString>("Forest"));
  EXPECT_TRUE(screen->isStartReady());
  EXPECT_EQ(screen->buttons()->rule().label, StartButtonRule::Label::start);

  screen->onStart();
  settle();
  // The onboarding is gone from the list: the execution screen takes its place, so going back
  // leads to the start screen.
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "QuickTrainingsExecutionScreen"}));
}

TEST_F(OnboardingTest, ADownloadedChoiceStandsAndAPartlyDownloadedOneGivesWayToTheDefault) {
  Playlist sea = downloadable("Sea");
  // With this second track Sea needs two files, which makes a partly downloaded state possible.
  sea.playlistTracks.push_back({1, Track{.name = "Sea_pos", .settings = {TrackType::positive}}});
  struct Case {
    std::vector<QString> cached;  // track names in the file cache
    QString chosen;               // the stored choice afterwards, and the one selected
  };
  // With both files cached Sea stays the choice; with only the background track it gives way to
  // Forest, in the settings as well as on the screen.
  const std::vector<Case> cases = {{{"Sea_bg", "Sea_pos"}, "Sea"}, {{"Sea_bg"}, "Forest"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.chosen.toStdString());
    // States of the round before are dropped, so the search for a ready state further down cannot
    // find an old one.
    states.clear();
    // The first round caches both tracks. Left there, they would make Sea complete in the second
    // round too.
    for (const auto& entry : sea.playlistTracks) cache->removeFile(PlaylistCubit::trackKey(entry.track));
    for (const auto& name : c.cached)
      cache->put(PlaylistCubit::trackKey(Track{.name = name}), "https://example.org/" + name, {}, "ID3");
    playlists->set({sea, standardPlaylist("Forest")});
    storeChoice("Sea");
    auto* screen = open();
    EXPECT_EQ(storedChoice(), c.chosen);
    ASSERT_TRUE(screen->selected().has_value());
    EXPECT_EQ(screen->selected()->name, std::optional<QString>(c.chosen));
    EXPECT_TRUE(screen->isStartReady());
    EXPECT_EQ(screen->buttons()->rule().label, StartButtonRule::Label::start);
    screen->onStart();
    settle();
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "QuickTrainingsExecutionScreen"}));
    EXPECT_NE(last<quick_training_state::TrainingReady>(), nullptr) << "the run finds every track";
    // The run is ended before the app returns to the root, so it does not carry over into the next
    // round.
    cubit->trainingCancel();
    appRouter.goToRoot();
    settle();
  }
}

TEST_F(OnboardingTest, WithoutAnAddressTheDefaultIsNeverSaved) {
  // The choice is stored under the account's address. Without one there is nowhere to save the
  // default, so nothing is selected and the start stays closed even though Forest could be played.
  auth->profile.email.reset();
  playlists->set({standardPlaylist("Forest")});
  auto* screen = open();
  EXPECT_FALSE(screen->selected().has_value());
  EXPECT_FALSE(screen->isStartReady());
  EXPECT_TRUE(storedChoice().isEmpty());
  // A missing soundtrack blocks only the start; the training's description is still shown.
  EXPECT_FALSE(screen->markdownText().isEmpty());
  EXPECT_EQ(quickTrainingOnboardingPicture(Type::slots_), "assets/image/quickTrainingToResetAndDeStressOnBoarding.png");
  EXPECT_EQ(quickTrainingOnboardingPicture(Type::trainingForSleep), "assets/image/quick_training_full_reboot.png");
}

}  // namespace
}  // namespace lumaro::test
