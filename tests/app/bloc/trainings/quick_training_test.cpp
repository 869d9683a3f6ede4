// The quick trainings' states and records, their settings holders and the set-up and
// reset of the quick-training holder.

#include <gtest/gtest.h>

#include <QSettings>

#include "app/bloc/course/course_settings_bloc.h"
#include "app/bloc/quick_training/quick_training_cubits.h"
#include "app/generated/l10n.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/fake_file_cache.h"
#include "app/support/manual_scheduler.h"
#include "app/support/scoped_language.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using namespace quick_training_state;
using lumaro::test::FakeAudioPlayer;
using lumaro::test::FakeFileCache;
using lumaro::test::TempDir;

// Whole-training durations print as h:mm:ss with six decimals, so 360s reads 0:06:00.000000, while
// a level inside the list prints its own duration as "40 seconds".
TEST(QuickTrainingStates, TextFormsNameTheVariantAndItsFieldsInOrder) {
  EXPECT_EQ(QuickTrainingState::noDevice().toString(), "QuickTrainingState.noDevice()");
  EXPECT_EQ(QuickTrainingState::trainingCanceled().toString(), "QuickTrainingState.trainingCanceled()");
  EXPECT_EQ(QuickTrainingState(TrainingReady{5, 360s}).toString(),
            "QuickTrainingState.trainingReady(countDown: 5, totalDuration: 0:06:00.000000)");
  // The level's last value, 100, has no place in the expected text, so two levels that differ only
  // there would read the same.
  EXPECT_EQ(QuickTrainingState(QuickTraining6mCompleted{65s, {{0.5, 1, 40s, 100}}}).toString(),
            "QuickTrainingState.quickTraining6mCompleted(elapsedTime: 0:01:05.000000, listTrainingLevelInfo: "
            "[TrainingLevelInfo(threshold: 0.5, level: 1, duration: 40 seconds)])");
  // Taking the section after "isMarked: " leaves just the tail of the text, so the printed time
  // need not be spelled out. An unset mark prints as false.
  EXPECT_EQ((ChartData{1.5, app::Instant{}, std::nullopt}.toString().section(QStringLiteral("isMarked: "), 1)),
            "false)");
  EXPECT_TRUE((ChartData{1.5, {}, true}.toString().startsWith("ChartData\n- value: 1.5, \n- time: ")));
  EXPECT_EQ((ColumnChartPreviousAfter{0.5, 0.75, FeedbackDataType::theta}).toString(),
            "ColumnChartPreviousAfter(before: 0.5, after: 0.75, feedbackDataType: FeedbackDataType.theta)");
}

TEST(QuickTrainingStates, EqualValuesAreEqualAndCopiesOfListsStayPut) {
  EXPECT_EQ(QuickTrainingState(ConcentrationTrainingGameCalibrating{0.6, 0.8, 1s}),
            QuickTrainingState(ConcentrationTrainingGameCalibrating{0.6, 0.8, 1s}));
  EXPECT_EQ(ConcentrationTrainingGameCalibrating{}.threshold, 0.8);
  EXPECT_EQ(QuickTrainingState(TrainingReady{5, 10s}), QuickTrainingState(TrainingReady{5, 10s}));
  EXPECT_NE(QuickTrainingState(TrainingReady{5, 10s}), QuickTrainingState(TrainingReady{5, 11s}));
  EXPECT_EQ(QuickTrainingState(TrainingReady{5, 10s}).hash(), QuickTrainingState(TrainingReady{5, 10s}).hash());
  EXPECT_NE(QuickTrainingState::noDevice(), QuickTrainingState::trainingLoading());

  // The state must own a copy of the list. The first placeholder level starts at 0 percent, and
  // raising the local one to 100 afterwards must not show through the state already built.
  std::vector<TrainingLevelInfo> levels = placeholderLevels();
  const QuickTrainingState kept = PulseTrainingCompleted{3s, 50, 1, levels};
  levels[0].percent = 100;  // the holder's next run rewrites its list
  EXPECT_EQ(kept.as<PulseTrainingCompleted>()->universalTrainingLevelsInfo[0].percent, 0);
}

TEST(QuickTrainingRecords, AveragesChartValuesAndPercentages) {
  // Values are averaged in groups of 12, and a short last group is divided by its own size. The 25
  // values form groups of 12, 12 and 1, giving 1, 1 and 7 rather than 7/12 for the last.
  std::vector<double> values(25, 1.0);
  values[24] = 7;
  EXPECT_EQ(calculateAverages(values), (std::vector<double>{1, 1, 7}));
  // Exactly 12 values make one group, with no empty group after it that would divide by zero.
  EXPECT_EQ(calculateAverages(std::vector<double>(12, 2.0)), std::vector<double>{2});
  EXPECT_TRUE(calculateAverages({}).empty());
  std::vector<double> thirteen(13, 1.0);
  thirteen[12] = 4;
  EXPECT_EQ(calculateAverages(thirteen), (std::vector<double>{1, 4}));

  const std::vector<ChartData> one = {{2.5, {}, {}}};
  EXPECT_EQ(getMaxValueInChartData(one), 2.5);
  EXPECT_EQ(getMinValueInChartData(one), 2.5);
  // Empty chart data yields 0 from all three helpers, so a caller cannot tell it from data whose
  // values are all 0.
  EXPECT_EQ(getMaxValueInChartData({}), 0);
  EXPECT_EQ(getMinValueInChartData({}), 0);
  EXPECT_EQ(getAvgValueInChartData({}), 0);
  EXPECT_EQ(getAvgValueInChartData({{1, {}, {}}, {2, {}, {}}}), 1.5);

  EXPECT_EQ((ColumnChartPreviousAfter{0.5, 0.75}).calculatePercentageDifference(), 50);
  EXPECT_EQ((ColumnChartPreviousAfter{0.5, 0.25}).calculatePercentageDifference(), -50);
  // In doubles 0.6 - 0.5 falls just under 0.1, so the change comes to about 19.9999 percent and
  // the cut to a whole number gives 19. The two cases above use values that are exact in binary
  // and so hit 50 and -50.
  EXPECT_EQ((ColumnChartPreviousAfter{0.5, 0.6}).calculatePercentageDifference(), 19);  // truncated
  // A before of 0 would be the divisor, so it must throw. The ADD_FAILURE is needed because a call
  // that returned normally would otherwise pass unnoticed.
  try {
    (void)ColumnChartPreviousAfter{0, 1}.calculatePercentageDifference();
    ADD_FAILURE() << "a before of 0 was taken";
  } catch (const std::invalid_argument& error) {
    EXPECT_STREQ(error.what(), "The \"before\" value cannot be zero for percentage calculation.");
  }
  // The language has to be set before S::current() is read, since the titles below are compared
  // with English texts.
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  const S& texts = S::current();
  EXPECT_EQ(TrainingFeedbackTitle::title(TrainingFeedback::iapfPower, texts), "IAPF Power");
  EXPECT_EQ(TrainingFeedbackTitle::title(TrainingFeedback::guideWithoutFeedback, texts), "-");
  EXPECT_EQ(TrainingFeedbackTitle::title(TrainingFeedback::alphaGravityScore, texts), "Alpha Gravity Score");
}

// Runs the quick and the course settings holders on one shared preferences file in a temporary
// folder. Both append the text of their states to a single list, so a test sees them in the order
// they were delivered. Members are destroyed in reverse order: the subscriptions go before the
// list they write to, and this fixture's hold on the preferences goes before the folder.
class TrainingSettingsTest : public ::testing::Test {
 protected:
  TempDir folder;
  std::shared_ptr<QSettings> preferences =
      std::make_shared<QSettings>(QString::fromStdString((folder / "preferences.ini").string()), QSettings::IniFormat);
  QuickTrainingSettingsBloc quick{preferences};
  CourseSettingsBloc course{preferences};
  std::vector<QString> states;
  Subscription quickStates = quick.onState([this](const auto& s) { states.push_back(s.toString()); });
  Subscription courseStates = course.onState([this](const auto& s) { states.push_back(s.toString()); });
};

// A key is the part of the address before the @, then the training type's index, then the setting.
// Reordering the enumeration would therefore make saved settings turn up under another type. An
// empty address is accepted and leaves a key starting with an underscore.
TEST_F(TrainingSettingsTest, KeysFollowTheUserAndTheTypesIndex) {
  EXPECT_EQ(QuickTrainingSettingsBloc::tracksPauseKey("anna@one.org", QuickTrainingType::guidedMeditation),
            "anna_quick_training_5_delay");
  EXPECT_EQ(QuickTrainingSettingsBloc::playlistKey("anna", QuickTrainingType::rest),
            "anna_quick_training_10_playlistName");
  EXPECT_EQ(QuickTrainingSettingsBloc::feedbackKey("", QuickTrainingType::unknown), "_quick_training_0_feedback");
  EXPECT_EQ(QuickTrainingSettingsBloc::difficultyKey("a@b", QuickTrainingType::slots_),
            "a_quick_training_9_difficulty");
  EXPECT_EQ(CourseSettingsBloc::playlistKey("anna@one.org", CourseType::threeTrainingsForTest),
            "anna_course_1_playlistName");
}

TEST_F(TrainingSettingsTest, AGetOfNothingSavedGivesTheDefaultsWhateverCameBefore) {
  quick.add(QuickTrainingSettingsEventSave{"anna@one.org", QuickTrainingType::universal6mTraining, "Rain",
                                           TrainingFeedback::iapfPower, TrainingDifficulty::easy, 30});
  // Another type is asked for right after a save, so the holder still has iapfPower, easy and 30
  // in its state. None of them may leak into the answer.
  quick.add(QuickTrainingSettingsEventGet{"anna@one.org", QuickTrainingType::guidedMeditation});
  EXPECT_EQ(states.back(),
            "QuickTrainingSettingsState.loaded(playlistName: null, feedback: TrainingFeedback.relaxValue, delay: 10, "
            "difficulty: TrainingDifficulty.hard)");
  // The loading state sent just before already carries the defaults, so the old values are gone
  // before the stored ones are read.
  EXPECT_EQ(states.at(states.size() - 2),
            "QuickTrainingSettingsState.loading(feedback: TrainingFeedback.relaxValue, difficulty: "
            "TrainingDifficulty.hard, delay: 10)");
  // The six-minute training's settings are its own, and shared by the same local part.
  quick.add(QuickTrainingSettingsEventGet{"anna@two.net", QuickTrainingType::universal6mTraining});
  EXPECT_EQ(quick.state().playlistName, "Rain");
  EXPECT_EQ(quick.state().feedback, TrainingFeedback::iapfPower);
  EXPECT_EQ(quick.state().difficulty, TrainingDifficulty::easy);
  EXPECT_EQ(quick.state().delay, 30);
}

TEST_F(TrainingSettingsTest, ADelayOnlySaveStoresOnlyTheDelay) {
  quick.add(QuickTrainingSettingsEventSave{"anna", QuickTrainingType::guidedMeditation, "Rain",
                                           TrainingFeedback::alphaGravityScore, TrainingDifficulty::medium, 15});
  // Dropping anna's states leaves only what bob's save delivers: one loaded state, with no loading
  // state ahead of it.
  states.clear();
  quick.add(
      QuickTrainingSettingsEventSave{.email = "bob", .trainingType = QuickTrainingType::guidedMeditation, .delay = 20});
  // Feedback and difficulty were not given, so the delivered state keeps those from anna's save,
  // still held in memory. The playlist name does not carry over and becomes null.
  EXPECT_EQ(states, (std::vector<QString>{
                        "QuickTrainingSettingsState.loaded(playlistName: null, feedback: "
                        "TrainingFeedback.alphaGravityScore, delay: 20, difficulty: TrainingDifficulty.medium)"}));
  // What is stored differs from the state above: only the delay is written under bob's name, and
  // the values carried over from anna are not.
  QStringList bobs;
  for (const auto& key : preferences->allKeys())
    if (key.startsWith("bob")) bobs << key;
  EXPECT_EQ(bobs, QStringList{"bob_quick_training_5_delay"});
}

TEST_F(TrainingSettingsTest, AStoredIndexOutsideItsEnumerationLeavesLoading) {
  // Written straight to the preferences, bypassing the holder, under the key a Get for the
  // six-minute training reads, whose type index is 1.
  preferences->setValue("anna_quick_training_1_feedback", 5);
  quick.add(QuickTrainingSettingsEventGet{"anna", QuickTrainingType::universal6mTraining});
  // The Get sends loading first and then stops at the bad index, so no loaded state replaces it.
  EXPECT_EQ(quick.state().kind, QuickTrainingSettingsState::Kind::loading);
}

TEST_F(TrainingSettingsTest, CourseSettingsLoadAndSaveTheCoursePlaylist) {
  course.add(CourseSettingsEventGet{"anna", CourseType::stressResistance});
  course.add(CourseSettingsEventSave{"anna", CourseType::stressResistance, std::nullopt});  // refused
  course.add(CourseSettingsEventSave{"anna", CourseType::stressResistance, "Rain"});
  course.add(CourseSettingsEventGet{"anna@x", CourseType::stressResistance});
  // Four events give five states: a Get delivers loading and loaded, an accepted save only loaded,
  // and the save without a name nothing at all.
  EXPECT_EQ(states,
            (std::vector<QString>{"CourseSettingsState.loading()", "CourseSettingsState.loaded(playlistName: null)",
                                  "CourseSettingsState.loaded(playlistName: Rain)", "CourseSettingsState.loading()",
                                  "CourseSettingsState.loaded(playlistName: Rain)"}));
  // The refused save left no key behind, and "anna" and "anna@x" share the single one there is.
  EXPECT_EQ(preferences->allKeys(), QStringList{"anna_course_0_playlistName"});
}

// Exposes the reset the runs use.
class OpenQuickTrainingCubit : public QuickTrainingCubit {
 public:
  using QuickTrainingCubit::QuickTrainingCubit;
  using QuickTrainingCubit::resetTraining;
};

// Builds the holder with fake players and a fake cache. The factory hands ownership of a player to
// the holder and keeps a raw pointer, so the pointers are good only while the holder lives. The
// list must be declared before the holder, because the factory already fills it during
// construction.
class QuickTrainingCubitTest : public ::testing::Test {
 protected:
  lumaro::test::ManualScheduler scheduler;
  std::vector<FakeAudioPlayer*> players;
  OpenQuickTrainingCubit cubit{[this] {
                                 auto player = std::make_unique<FakeAudioPlayer>();
                                 players.push_back(player.get());
                                 return player;
                               },
                               std::make_shared<FakeFileCache>()};
};

TEST_F(QuickTrainingCubitTest, StartsWithoutADeviceAndNothingRunning) {
  EXPECT_EQ(cubit.state(), QuickTrainingState::noDevice());
  // All five players are made by the constructor, before any training is prepared.
  EXPECT_EQ(players.size(), 5u);
  EXPECT_EQ(cubit.timeLeft, app::Duration(0));
  EXPECT_EQ(cubit.currentSquarePosition, SquarePosition::position1);
  EXPECT_EQ(cubit.signalSource.path, "audio/signal.mp3");
  EXPECT_FALSE(cubit.currentTraining);
}

TEST_F(QuickTrainingCubitTest, BaselinesWaitWhileATrainingRunsAndComeInAfterACancel) {
  cubit.onBaselinesReceived(1, 2, 3, 4, 5, 6);
  // A set currentTraining is what marks a run as going on, so the second set of baselines is
  // dropped whole.
  cubit.currentTraining = QuickTraining{.duration = 6, .type = QuickTrainingType::universal6mTraining};
  cubit.onBaselinesReceived(10, 20, 30, 40, 50, 60);
  EXPECT_EQ((std::vector<double>{cubit.alphaGravityBaseline, cubit.alphaBaseline, cubit.betaBaseline,
                                 cubit.thetaBaseline, cubit.concentrationBaseline, cubit.relaxBaseline}),
            (std::vector<double>{1, 2, 3, 4, 5, 6}));
  // These fields get values that differ from their reset ones, so the checks after the cancel can
  // tell what was cleared from what was kept.
  cubit.sessionId = "session";
  cubit.stopRequested = true;
  cubit.customThreshold = 1.2;
  cubit.positiveVolume = 0.7;
  // With a 100ms period, the one-second advance further down would fire this timer several times
  // if the cancel left it running.
  cubit.mainTimer = scheduler.callEvery(100ms, [] { ADD_FAILURE() << "a timer outlived the reset"; });
  std::vector<QString> seen;
  auto watch = cubit.onState([&](const QuickTrainingState& s) { seen.push_back(s.variantName()); });
  bool done = false;
  cubit.trainingCancel([&](AsyncResult) { done = true; });
  // The callback has run by the time trainingCancel returns, without the scheduler being advanced.
  EXPECT_TRUE(done);
  EXPECT_EQ(seen, std::vector<QString>{"trainingCanceled"});
  // A reset leaves both durations at two minutes, not at the zero timeLeft has in a new holder.
  EXPECT_EQ(cubit.timeLeft, std::chrono::seconds(120));
  EXPECT_EQ(cubit.totalDuration, std::chrono::seconds(120));
  EXPECT_FALSE(cubit.currentTraining);
  EXPECT_FALSE(cubit.stopRequested);
  EXPECT_FALSE(cubit.customThreshold);
  EXPECT_EQ(cubit.positiveVolume, 0);
  // The session id and the baselines outlive the reset, so they remain available to the next
  // training.
  EXPECT_EQ(cubit.sessionId, "session");
  EXPECT_EQ(cubit.relaxBaseline, 6);
  for (auto* player : players) EXPECT_EQ(player->calls.back(), "release");
  scheduler.advance(1s);
  // The cancel emptied currentTraining, so the same values that were dropped before are now taken.
  cubit.onBaselinesReceived(10, 20, 30, 40, 50, 60);
  EXPECT_EQ(cubit.relaxBaseline, 60);
  EXPECT_EQ(cubit.alphaGravityBaseline, 10);
}

TEST_F(QuickTrainingCubitTest, ACalibrationWithoutASessionIdFailsAfterKeepingItsValue) {
  try {
    // The value is stored before the missing id is noticed, so a caller that catches the exception
    // finds 0.42 already in place and the session id still unset.
    cubit.onQuickCalibrationCompleted(std::nullopt, 0.42);
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "Session ID is null");
  }
  EXPECT_FALSE(cubit.sessionId);
  EXPECT_EQ(cubit.quickCalibrationValue, 0.42);
  cubit.onQuickCalibrationCompleted("abc", 0.5);
  EXPECT_EQ(cubit.sessionId, "abc");
}

}  // namespace
