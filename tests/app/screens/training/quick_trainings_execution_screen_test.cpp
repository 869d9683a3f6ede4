// The execution screen of the quick trainings over the real holder on the manual
// scheduler: the countdown, the start of each kind, the device values it lets through,
// cancelling and the way to the results.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/generated/l10n.h"
#include "app/gui/screen_factory.h"
#include "app/screens/main/main_screen.h"
#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/concentration_game_execution_screen.h"
#include "app/screens/training/quick_trainings_execution_screen.h"
#include "app/screens/training/results/training_results_frame.h"
#include "app/screens/training/widgets/pulse_training_screens.h"
#include "app/support/training_feeder.h"
#include "tests/app/screens/training/quick_training_screens_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using namespace quick_training_state;
using quick_trainings_execution::RegionView;
using Type = QuickTrainingType;

// Runs the execution screen against the shared holder. Time passes only when a test advances the
// scheduler, and the states the holder emits are collected in order, so a test can check both what
// happened and how often.
class ExecutionScreenTest : public QuickTrainingScreensTest {
 protected:
  // Passes the settings as they stand at this moment, so changes to them must come before the
  // call. The countdown is still at its first second on return.
  QuickTrainingsExecutionScreen* open(Type type, Playlist playlist = standardPlaylist()) {
    auto* screen = new QuickTrainingsExecutionScreen(training(type), std::move(playlist), settings->state());
    appRouter.goTo(screen);
    deliverCompletions();
    return screen;
  }
  // Opens the screen and lets the countdown run out.
  QuickTrainingsExecutionScreen* started(Type type) {
    Playlist playlist = standardPlaylist();
    // The guided meditation gets a guide track that the standard playlist is not relied on to
    // have. The other kinds run with the playlist as it is.
    if (type == Type::guidedMeditation) playlist.playlistTracks.push_back({3, assetTrack("guide", TrackType::guide)});
    auto* screen = open(type, playlist);
    // Small steps let timers started by other timers fire at their proper moments during the five
    // seconds.
    advance(5s, 100ms);
    settle();
    return screen;
  }
  // Counts the emitted states by variant name. Tests use it to show that something happened once
  // or not at all, which looking up the last state could not tell.
  std::size_t count(const QString& variant) const {
    return std::count_if(states.begin(), states.end(),
                         [&](const QuickTrainingState& s) { return s.variantName() == variant; });
  }
};

TEST_F(ExecutionScreenTest, CountsDownWithTheBreathingCuesAndStartsAfterFiveSeconds) {
  auto* screen = open(Type::quickTrainingPulse);
  ASSERT_NE(last<TrainingReady>(), nullptr);
  ASSERT_EQ(screen->regionView(), RegionView::countdown);
  const std::vector<std::pair<QString, QString>> expected = {
      {"5", "Breathe in"}, {"4", "Breathe in"}, {"3", "Breathe out"}, {"2", "Breathe out"}, {"1", "Go!"}};
  for (const auto& [counter, cue] : expected) {
    EXPECT_EQ(screen->counterText(), counter);
    EXPECT_EQ(screen->cueText(), cue);
    // Each pass stops 10 ms short of the next second, checks that nothing has started, and then
    // completes it. On the fifth pass the check falls at 4.99 s, and the training must exist at 5
    // s.
    advance(1s - 10ms);
    EXPECT_FALSE(cubit->currentTraining.has_value()) << "started before 5 s, at " << counter.toStdString();
    advance(10ms);
  }
  ASSERT_TRUE(cubit->currentTraining.has_value());
  EXPECT_EQ(cubit->currentTraining->type, Type::quickTrainingPulse);
  EXPECT_EQ(settings->state().kind, QuickTrainingSettingsState::Kind::loaded) << "the user's settings were read";
}

// Kinds with a screen of their own put it on top, and the screen below stays in its countdown
// view. The others keep this screen on top and switch its region, so both the route and the region
// are checked.
TEST_F(ExecutionScreenTest, StartsEachKindAndOpensItsOwnScreen) {
  struct Case {
    Type type;
    std::string topRoute;
    RegionView region;
  };
  const std::vector<Case> cases = {
      {Type::universal6mTraining, "QuickTraining6mExecutionScreen", RegionView::countdown},
      {Type::trainingForSleep, "QuickTrainingsExecutionScreen", RegionView::fullReboot},
      {Type::customRelaxTraining, "QuickTrainingsExecutionScreen", RegionView::lineGraph},
      {Type::skillTraining, "QuickTrainingsExecutionScreen", RegionView::lineGraph},
      {Type::guidedMeditation, "GuidedMeditationExecutionScreen", RegionView::countdown},
      {Type::quickTrainingPulse, "QuickTrainingsExecutionScreen", RegionView::pulse},
      {Type::concentrationGame, "ConcentrationGameExecutionScreen", RegionView::countdown},
      {Type::concentrationContinuously, "ConcentrationExecutionScreen", RegionView::countdown},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(quickTrainingTypeName(c.type).toStdString());
    auto* screen = started(c.type);
    // One more second lets the first step of the run arrive, which the region needs in order to
    // leave the countdown.
    advance(1s);
    ASSERT_TRUE(cubit->currentTraining.has_value());
    EXPECT_EQ(cubit->currentTraining->type, c.type);
    EXPECT_EQ(routeNames().back(), c.topRoute);
    EXPECT_EQ(screen->regionView(), c.region);
    // The holder is shared by all passes. The run is cancelled before its screens are removed, so
    // the next kind starts with no training in progress.
    cubit->trainingCancel();
    appRouter.goToRoot();
    settle();
  }
}

TEST_F(ExecutionScreenTest, TheRunningRegionKeepsItsPaddingOnceShown) {
  auto* screen = started(Type::trainingForSleep);
  advance(1s);
  ASSERT_EQ(screen->regionView(), RegionView::fullReboot);
  ASSERT_TRUE(screen->fullRebootLevelText().startsWith(QStringLiteral("Level")));
  // The label is found by its visible text, because the screen may hold hidden labels for other
  // regions. If several match, the last one is used.
  QLabel* level = nullptr;
  for (auto* label : screen->findChildren<QLabel*>())
    if (label->isVisible() && label->text() == screen->fullRebootLevelText()) level = label;
  ASSERT_NE(level, nullptr);
  // The label's position is relative to its parent, so it is mapped to the screen before the
  // paddings are compared.
  const QRect box(level->mapTo(screen, QPoint(0, 0)), level->size());
  EXPECT_GE(box.left(), 20) << "left padding";
  // QRect::right() is the last column inside the box, so the screen's own last column is width -
  // 1, and the 20 pixels are counted from there.
  EXPECT_LE(box.right(), screen->width() - 1 - 20) << "right padding";
  EXPECT_GE(box.top(), 80) << "top padding";
}

// The execution screen is gone from the routes and the pop-up lies over the start screen. Going to
// the root removes the pop-up before the next kind.
TEST_F(ExecutionScreenTest, AKindWithoutARunIsReportedAndTheScreenGoesBack) {
  for (Type type : {Type::unknown, Type::slots_, Type::rest}) {
    started(type);
    EXPECT_FALSE(cubit->currentTraining.has_value());
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen", "popUp"}));
    appRouter.goToRoot();
    settle();
  }
}

TEST_F(ExecutionScreenTest, TheFilterLetsThroughTheValuesOfTheKind) {
  using quick_trainings_execution::endsAtTheLostState;
  using quick_trainings_execution::followedReadings;
  // What a kind follows and whether the lost state ends it are two separate answers. The pulse
  // training is the one in this table that the lost state does not end.
  struct Case {
    Type type;
    ReadingSet readings;
    bool lost;
  };
  const std::vector<Case> cases = {
      {Type::quickTrainingPulse, {Reading::heartRate}, false},
      {Type::trainingForSleep, {Reading::training, Reading::feedback}, true},
      {Type::universal6mTraining, {Reading::training, Reading::productivity}, true},
      {Type::skillTraining, {Reading::training, Reading::productivity}, true},
      {Type::concentrationGame, {Reading::training, Reading::productivity}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(followedReadings(c.type), c.readings) << quickTrainingTypeName(c.type).toStdString();
    EXPECT_EQ(endsAtTheLostState(c.type), c.lost) << quickTrainingTypeName(c.type).toStdString();
  }
}

// Every reading a run follows reaches its holder with the samples it carries, and no other.
TEST_F(ExecutionScreenTest, EachReadingTheRunFollowsFeedsItsHolder) {
  struct Case {
    Type type;
    Reading reading;
    // Returns the length of the buffer that the reading should fill. A growing length is the proof
    // that the value got through the screen's filter.
    std::function<std::size_t()> fed;
  };
  const Case cases[] = {
      {Type::universal6mTraining, Reading::training, [this] { return cubit->productivityBuffer.length(); }},
      {Type::universal6mTraining, Reading::productivity, [this] { return cubit->alphaGravityScoreBuffer.length(); }},
      {Type::trainingForSleep, Reading::feedback, [this] { return cubit->alphaBuffer.length(); }},
      {Type::quickTrainingPulse, Reading::heartRate, [this] { return cubit->heartRateBuffer.length(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(quickTrainingTypeName(c.type).toStdString());
    started(c.type);
    // Taken after the start and compared as a difference, because a run may already have put
    // samples into the buffer.
    std::size_t before = c.fed();
    // All the other readings are sent first and must leave the buffer as it was. A filter that let
    // everything through would fail here and not at the wanted reading.
    for (std::size_t k = 0; k < kReadingCount; ++k) {
      if (static_cast<Reading>(k) == c.reading) continue;
      deviceTells(static_cast<Reading>(k));
    }
    EXPECT_EQ(c.fed(), before) << "another reading fed the holder";
    // One set of values serves all the cases: each reading finds the fields it needs, and the
    // buffer must grow by exactly one sample.
    deviceTells(c.reading, [](DeviceReadings& r) {
      r.trainingValue = 0.4;
      r.trainingRelaxValue = 0.6;
      r.gravityScore = 0.7;
      r.concentrationScore = 0.5;
      r.heartRate = 70;
      r.feedbackData = {{FeedbackDataType::alpha, 0.5}, {FeedbackDataType::beta, 0.3}, {FeedbackDataType::theta, 0.2}};
    });
    EXPECT_EQ(c.fed(), before + 1);
    appRouter.goToRoot();
    settle();
  }
}

TEST_F(ExecutionScreenTest, TheSleepTrainingGetsFeedbackValuesAndNoProductivity) {
  started(Type::trainingForSleep);
  const auto alphas = cubit->alphaBuffer.length();
  const auto gravity = cubit->alphaGravityScoreBuffer.length();
  deviceTells(Reading::feedback, [](DeviceReadings& r) {
    r.feedbackData = {{FeedbackDataType::alpha, 0.5}, {FeedbackDataType::beta, 0.3}, {FeedbackDataType::theta, 0.2}};
  });
  // The sleep training doesn't follow productivity, so the gravity buffer must keep its length
  // although the device sent a score.
  deviceTells(Reading::productivity, [](DeviceReadings& r) { r.gravityScore = 0.7; });
  EXPECT_EQ(cubit->alphaBuffer.length(), alphas + 1);
  EXPECT_EQ(cubit->alphaGravityScoreBuffer.length(), gravity);
}

TEST_F(ExecutionScreenTest, ALostConnectionCancelsOnce) {
  started(Type::universal6mTraining);
  ASSERT_EQ(routeNames().back(), "QuickTraining6mExecutionScreen");
  device->setConnectionState(0);
  // Several readings arrive after the loss. The first one may cancel the run, and the later ones
  // must find it already ended and not cancel it again.
  for (int i = 0; i < 3; ++i) deviceTells(Reading::training);
  settle();
  EXPECT_EQ(count("trainingCanceled"), 1u);
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
}

// A pulse run ignores the lost state itself, so no cancellation is counted after it. The next
// heart rate finds the connection gone and cancels the run.
TEST_F(ExecutionScreenTest, DuringAPulseRunOnlyTheNextHeartRateNoticesTheLoss) {
  started(Type::quickTrainingPulse);
  device->setConnectionState(0);
  deviceSends<DeviceNotConnectedState>();
  EXPECT_EQ(count("trainingCanceled"), 0u);
  deviceTells(Reading::heartRate, [](DeviceReadings& r) { r.heartRate = 70; });
  EXPECT_EQ(count("trainingCanceled"), 1u);
}

TEST_F(ExecutionScreenTest, TheCourseHoldersDeviceLossLeavesTheRunWithoutResults) {
  // The session reports the loss to the course holder first, then its lost connection.
  for (Type type : {Type::skillTraining, Type::trainingForSleep, Type::universal6mTraining}) {
    SCOPED_TRACE(quickTrainingTypeName(type).toStdString());
    started(type);
    // This order is what the test is about. The run has already ended without a device when the
    // lost connection is reported, so it must neither count as cancelled nor complete with
    // results.
    courseScreen->deviceDisconnected();
    device->setConnectionState(0);
    deviceSends<DeviceNotConnectedState>();
    settle();
    EXPECT_TRUE(states.back().is<NoDevice>()) << states.back().variantName().toStdString();
    EXPECT_EQ(routeNames(), (std::vector<std::string>{"StartScreen"}));
    EXPECT_EQ(last<TrainingCompleted>(), nullptr);
    EXPECT_EQ(count("trainingCanceled"), 0u);
    // Restores the connection and empties the collected states, so that the next kind can start
    // and its checks don't see this one's states.
    device->setConnectionState(1);
    states.clear();
  }
}

TEST_F(ExecutionScreenTest, CancellingTheGameDuringItsCalibrationEndsTheRunOnTheTrainingsTab) {
  courseScreen->setTrainingRelaxBaseline(0.7);  // a calibrated session: the tab offers no pop-up
  started(Type::concentrationGame);
  advance(1s);
  auto* game = top<ConcentrationGameExecutionScreen>();
  ASSERT_NE(game, nullptr);
  ASSERT_EQ(game->phase(), ConcentrationGameExecutionScreen::Phase::calibrating);
  // The cancel goes through the footer's real button, so the path from the click to the main
  // screen is covered, not just the holder's method.
  QTest::mouseClick(game->findChild<BciFooterButton*>()->primary(), Qt::LeftButton);
  settle();
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"MainScreen"}));
  // The leading colons choose the class in the global namespace, whatever the enclosing namespaces
  // declare under the same name.
  auto* main = top<::MainScreen>();
  ASSERT_NE(main, nullptr) << "the application's main screen";
  EXPECT_EQ(main->selectedTab(), 2);
  EXPECT_TRUE(states.back().is<TrainingCanceled>());
  EXPECT_FALSE(cubit->currentTraining.has_value());
  // The calibration's timer is gone: the game never starts and nothing more is emitted.
  const std::size_t emitted = states.size();
  // Ten seconds are enough for a forgotten timer to show itself. The number of states must not
  // change, and no state of the running game may appear.
  advance(10s, 100ms);
  settle();
  EXPECT_EQ(states.size(), emitted);
  EXPECT_EQ(count("concentrationTrainingGameInExecution"), 0u);
}

// The sleep training completes at once when cancelled, and its results replace the whole route
// stack, the start screen included.
TEST_F(ExecutionScreenTest, CancellingTheSleepTrainingShowsItsResults) {
  auto* screen = started(Type::trainingForSleep);
  screen->onCancel();
  settle();
  EXPECT_NE(last<TrainingCompleted>(), nullptr);
  EXPECT_EQ(routeNames(), (std::vector<std::string>{"TrainingForSleepResultsScreen"}));
}

// A cancelled skill training only ends at its next step, so right after the cancel its screen is
// still on top. The run was far too short, so the screen for too little data is laid over it and
// the routes below remain.
TEST_F(ExecutionScreenTest, CancellingASkillTrainingWaitsForItsCompletion) {
  auto* screen = started(Type::skillTraining);
  screen->onCancel();
  EXPECT_EQ(routeNames().back(), "QuickTrainingsExecutionScreen") << "the run ends at its next step";
  advance(1s);
  settle();
  ASSERT_NE(last<LineGraphTrainingCompleted>(), nullptr);
  EXPECT_EQ(routeNames(),
            (std::vector<std::string>{"StartScreen", "QuickTrainingsExecutionScreen", "NotEnoughDataResultsScreen"}));
}

TEST_F(ExecutionScreenTest, FiveWholeMinutesLeadToTheResults) {
  using quick_trainings_execution::isLongEnoughForResults;
  // The limit is five full minutes: one millisecond less is not enough, and exactly five is.
  EXPECT_FALSE(isLongEnoughForResults(4min + 59s));
  EXPECT_FALSE(isLongEnoughForResults(5min - 1ms));
  EXPECT_TRUE(isLongEnoughForResults(5min));

  // The results with a silent player (the product's maker comes back after the test).
  TrainingResultsFrame::defaultPlayerMaker() = [] { return std::make_unique<FakeAudioPlayer>(); };
  auto* screen = started(Type::customRelaxTraining);
  TrainingFeeder feeder(*cubit);
  // A constant value gives the run data all the way through, so it ends with real results and not
  // with the screen for too little data.
  feeder.relax(TrainingFeeder::constant(0.6));
  advance(5min, 100ms);
  screen->onCancel();
  // The cancel takes effect at the run's next step, so a second has to pass before the completed
  // state exists.
  advance(1s);
  settle();
  const auto* completed = last<LineGraphTrainingCompleted>();
  ASSERT_NE(completed, nullptr);
  EXPECT_GE(completed->executionTime, 5min);
  ASSERT_EQ(routeNames(), (std::vector<std::string>{"BciLineGraphResultsScreen"}));
  auto* results = top<BciLineGraphResultsScreen>();
  ASSERT_NE(results, nullptr);
  // The results screen must show the very state the holder emitted, with no values lost or
  // recomputed on the way.
  EXPECT_EQ(results->state(), *completed);
}

}  // namespace
}  // namespace lumaro::test
