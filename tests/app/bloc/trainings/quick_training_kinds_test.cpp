// Simulations of every quick-training kind on the manual scheduler, fed by the scripted
// feeder and heard through the fake players.

#include "app/bloc/quick_training/quick_training_rules.h"
#include "tests/app/bloc/trainings/quick_training_run_fixture.h"

using namespace std::chrono_literals;
using namespace quick_training_state;

namespace lumaro::test {
namespace {

using FeedTime = Scheduler::Duration;
// Converts to fractional seconds, so the rising feeds below grow from sample to sample instead of
// in steps of a whole second.
double secondsOf(FeedTime t) { return std::chrono::duration<double>(t).count(); }

// --- Concentration ----------------------------------------------------------------------

class ConcentrationTest : public QuickTrainingRunTest {
 protected:
  // The playlist is prepared before the start, as every run here needs its sources and total
  // duration first. Both calls get the same training, so kind and length agree.
  void startContinuous(std::int64_t minutes = 6) {
    prepare(training(QuickTrainingType::concentrationContinuously, minutes));
    cubit.startQuickTrainingForConcentration(training(QuickTrainingType::concentrationContinuously, minutes));
  }
  void startGame(std::int64_t minutes = 6) {
    prepare(training(QuickTrainingType::concentrationGame, minutes));
    cubit.startConcentrationGameTraining(training(QuickTrainingType::concentrationGame, minutes));
  }
};

// The first threshold is 0.4 for a baseline of 0.5. Later thresholds follow the scores reached and
// lie above 0.5, so a constant feed might not pass them; the slow rise keeps the score ahead.
// Three levels of at most 60.5 s take 181.5 s, which fits into the 200 s.
TEST_F(ConcentrationTest, AScoreAlwaysAboveTheThresholdWinsALevelEveryMinute) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0.5, 0);  // threshold 0.4
  feeder.concentration([](FeedTime t) { return 0.5 + 0.001 * secondsOf(t); });
  startContinuous();
  scheduler.advance(200s);
  const auto* completed = last<ConcentrationTrainingCompleted>();
  ASSERT_TRUE(completed);
  ASSERT_EQ(completed->universalTrainingLevelsInfo.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    const auto& level = completed->universalTrainingLevelsInfo[i];
    EXPECT_EQ(level.percent, 100);
    EXPECT_EQ(level.level, static_cast<std::int64_t>(i) + 1);
    // A level takes a full minute at best; the half second above it leaves room for the ticks at
    // which levels are evaluated.
    EXPECT_GE(level.duration, 60s);
    EXPECT_LE(level.duration, 60500ms);
  }
  EXPECT_EQ(completed->universalTrainingLevelsInfo[0].threshold, 0.4);
  EXPECT_GT(completed->universalTrainingLevelsInfo[1].threshold, 0.5);
  EXPECT_EQ(variants(), (QStringList{"trainingLoading", "trainingReady", "concentrationTrainingInExecution",
                                     "concentrationTrainingCompleted"}));
  // The signal sounds once for each level won.
  EXPECT_EQ(std::count(signal().calls.begin(), signal().calls.end(), "play"), 3);
  EXPECT_EQ(toastBodies(), QStringList{"Training for Concentration completed!"});
}

// The feed collapses at 20 s. While the positive sound is still audible the counter neither rises
// nor falls; its descent begins after the volume has reached 0.
TEST_F(ConcentrationTest, TheCounterHoldsWhileThePositiveSoundFadesThenFallsByOnePerTick) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0.5, 0);
  feeder.concentration([](FeedTime t) { return t < 20s ? 0.9 : 0.1; });
  startContinuous();
  scheduler.advance(21s);
  // The number is copied, because later states are published while the clock advances and the
  // comparison needs the old value.
  const auto held = last<ConcentrationTrainingInExecution>()->score;
  EXPECT_GT(held, 30);
  EXPECT_GT(cubit.positiveVolume, 0.3);
  scheduler.advance(4s);  // 25 s: the sound is still audible
  EXPECT_GT(cubit.positiveVolume, 0);
  EXPECT_EQ(last<ConcentrationTrainingInExecution>()->score, held);
  scheduler.advance(5s);  // 30 s: silent for a while, the counter goes down
  EXPECT_EQ(cubit.positiveVolume, 0);
  const auto lower = last<ConcentrationTrainingInExecution>()->score;
  EXPECT_LT(lower, held);
  // In the 5 s since the last check at most 5000 / 600 = 8.3 points can be lost, hence the limit
  // of 9.
  EXPECT_GE(lower, held - 9);  // one count per 30 ms is one point per 600 ms
}

TEST_F(ConcentrationTest, TheLevelEndedByTimeGetsItsBestCounterAsPercent) {
  startContinuous(1);
  // Level and best counter are set by hand to reach the end in the second level without playing
  // the first.
  cubit.currentLevel = 1;
  cubit.maxLevelScore = 1234;
  scheduler.advance(61s);
  const auto* completed = last<ConcentrationTrainingCompleted>();
  ASSERT_TRUE(completed);
  // Twenty counts make one percent: 1234 / 20 = 61.7, rounded to 62. The entry shows level 2
  // because it holds the index plus one, and its duration is the whole minute since no earlier
  // level was recorded.
  EXPECT_EQ(completed->universalTrainingLevelsInfo[1].percent, 62);
  EXPECT_EQ(completed->universalTrainingLevelsInfo[1].level, 2);
  EXPECT_EQ(completed->universalTrainingLevelsInfo[1].duration, 60s);
}

// A score equal to the limit does not count as below it, so the calibration clock must stay at
// zero. After that 0.5 is fed from 5 s on and the clock may run.
TEST_F(ConcentrationTest, AScoreOfExactlyPointEightKeepsTheCalibrationAtZero) {
  // Four samples of 0.8 average to exactly 0.8 (seven would not, in binary).
  feeder.concentration(TrainingFeeder::constant(0.8), {.to = 450ms});
  feeder.concentration(TrainingFeeder::constant(0.5), {.from = 5s, .to = 9s});
  prepare(training(QuickTrainingType::concentrationGame));
  cubit.startConcentrationCalibration(training(QuickTrainingType::concentrationGame));
  scheduler.advance(5s);
  const auto calibrating = all<ConcentrationTrainingGameCalibrating>();
  // Without this check the loop below would pass on an empty list.
  ASSERT_FALSE(calibrating.empty());  // equal states are delivered once
  for (const auto& state : calibrating) {
    EXPECT_EQ(state.elapsedTime, app::Duration(0));
    EXPECT_EQ(state.threshold, 0.8);
  }
  scheduler.advance(5s);
  const auto names = variants();
  EXPECT_EQ(names.mid(names.size() - 2),
            (QStringList{"concentrationTrainingGameCalibrating", "concentrationTrainingGameInExecution"}));
  const auto* lastCalibrating = last<ConcentrationTrainingGameCalibrating>();
  // The last calibrating state comes shortly before the change to the game, so the calibration
  // takes roughly 4 s of scores below the limit.
  EXPECT_GE(lastCalibrating->elapsedTime, 3800ms);
  EXPECT_LT(lastCalibrating->elapsedTime, 3920ms);
  // The first state of the game is wanted, not the latest: its clock starts again at zero and its
  // thresholds are still those of level 0.
  const auto started = std::find_if(states.begin(), states.end(), [](const QuickTrainingState& s) {
    return s.is<ConcentrationTrainingGameInExecution>();
  });
  ASSERT_NE(started, states.end());
  EXPECT_EQ(started->toString().toStdString(),
            "QuickTrainingState.concentrationTrainingGameInExecution(elapsedTime: 0:00:00.000000, feedback: 0.5, "
            "thresholdConcentration: 0.8, thresholdRelaxation: 0.8, levelIndex: 0)");
}

TEST_F(ConcentrationTest, TheGameEndedByTimeCountsThePassedCheckpoints) {
  startGame(1);
  // The position is set by hand, so the result depends on the reached checkpoint alone and not on
  // a feed.
  cubit.currentSquarePosition = SquarePosition::position9;
  scheduler.advance(61s);
  const auto* completed = last<ConcentrationTrainingGameCompleted>();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->universalTrainingLevelsInfo[0].percent, 50);
  EXPECT_EQ(toastBodies(), QStringList{"A maze game for concentration completed!"});

  struct Case {
    std::int64_t level;
    SquarePosition reached;
    std::int64_t percent;
  } cases[] = {
      {0, SquarePosition::position9, 50},   {0, SquarePosition::position1, 0},   {0, SquarePosition::position2, 12},
      {0, SquarePosition::position17, 100}, {1, SquarePosition::position1, 100}, {1, SquarePosition::position9, 50},
      {1, SquarePosition::position16, 0},   {2, SquarePosition::position1, 0},
  };
  // The first level is counted upwards, from 0 percent at position1 to 100 at position17. The
  // second runs the other way: position1 is its goal with 100, and position16 still gives 0. In
  // the third, position1 gives 0 again. The percent does not grow by a sixteenth per position,
  // since position2 already gives 12.
  for (const auto& c : cases)
    EXPECT_EQ(quick_training_rules::gameLevelPercent(c.level, c.reached), c.percent)
        << c.level << " " << static_cast<int>(c.reached);
}

TEST_F(ConcentrationTest, TheGameClimbsThenDescendsAndEndsAfterTwoLevels) {
  feeder.concentration(TrainingFeeder::constant(0.5));
  startGame();
  scheduler.advance(10s);
  // Position17 is the goal of the climbing first level; the next tick, within 100 ms, moves the
  // game to the second level and sets the new threshold to the 0.5 that was fed.
  cubit.currentSquarePosition = SquarePosition::position17;
  scheduler.advance(100ms);
  EXPECT_EQ(cubit.currentLevel, 1);
  EXPECT_EQ(last<ConcentrationTrainingGameInExecution>()->thresholdConcentration, 0.5);
  scheduler.advance(10s);
  // On the way down position1 is the goal. Reaching it ends the game, although a third entry
  // exists.
  cubit.currentSquarePosition = SquarePosition::position1;
  scheduler.advance(1s);
  const auto* completed = last<ConcentrationTrainingGameCompleted>();
  ASSERT_TRUE(completed);
  const auto& levels = completed->universalTrainingLevelsInfo;
  EXPECT_EQ((std::vector<std::int64_t>{levels[0].percent, levels[1].percent, levels[2].percent}),
            (std::vector<std::int64_t>{100, 100, 0}));
  // The third entry is filled at the end with 0 percent and hardly any time, as no play took place
  // in it.
  EXPECT_LT(levels[2].duration, 1s);
  EXPECT_EQ(states.back().variantName(), "concentrationTrainingGameCompleted");
}

TEST_F(ConcentrationTest, AStopIsAnnouncedForTheGameOnly) {
  struct Case {
    QuickTrainingType type;
    QStringList toasts;
  } cases[] = {{QuickTrainingType::concentrationGame, {"A maze game for concentration completed!"}},
               {QuickTrainingType::concentrationContinuously, {}}};
  for (const auto& c : cases) {
    toasts->shown.clear();
    c.type == QuickTrainingType::concentrationGame ? startGame() : startContinuous();
    scheduler.advance(5s);
    // The flag is only a request that the running tick picks up, so the clock has to advance
    // before the completed state can appear.
    cubit.stopRequested = true;
    scheduler.advance(1s);
    EXPECT_TRUE(states.back().variantName().endsWith("Completed")) << states.back().toString().toStdString();
    // The continuous training does announce an end it reaches by itself, as the test with three
    // won levels shows; here its list stays empty because it was stopped.
    EXPECT_EQ(toastBodies(), c.toasts);
  }
}

// --- Pulse ------------------------------------------------------------------------------

class PulseTest : public QuickTrainingRunTest {
 protected:
  void start(std::int64_t minutes = 6) {
    prepare(training(QuickTrainingType::quickTrainingPulse, minutes));
    cubit.startPulseTraining(training(QuickTrainingType::quickTrainingPulse, minutes));
  }
};

// Five seconds at 70 calibrate the threshold to 69, one beat below. The feed then changes to 68,
// which lies under the threshold and so earns progress.
TEST_F(PulseTest, ASteadySeventyGivesSixtyNineAndASixtyEightFillsALevelInThirtySeconds) {
  feeder.heartRate([](FeedTime t) { return t <= 5s ? 70 : 68; });
  start();
  // Stops 10 ms short of the fifth second to see the last calibrating states; the next step lands
  // exactly on the tick that ends the calibration.
  scheduler.advance(4990ms);
  for (const auto& state : all<PulseTrainingInExecution>()) EXPECT_TRUE(state.isCalibrating);
  scheduler.advance(10ms);
  EXPECT_EQ(states.back().toString().toStdString(),
            "QuickTrainingState.pulseTrainingInExecution(elapsedTime: 0:00:05.000000, isCalibrating: false, "
            "feedback: 70.0, threshold: 69.0, progressScore: 0, level: 0)");
  scheduler.advance(29s);
  EXPECT_EQ(cubit.currentLevel, 0);
  scheduler.advance(2s);
  EXPECT_EQ(cubit.currentLevel, 1);
  const auto& first = cubit.levelsInfo[0];
  EXPECT_EQ(first.percent, 100);
  EXPECT_EQ(first.threshold, 69);
  // The first level's duration includes the 5 s of calibration before the 30 s of filling, which
  // is why it is not near 30 s.
  EXPECT_GE(first.duration, 35s);
  EXPECT_LE(first.duration, 36s);
  EXPECT_EQ(std::count(signal().calls.begin(), signal().calls.end(), "play"), 1);
}

// A tenth of the list is averaged, at most 50 values. 400 rates give the lowest 40, so 1 to 40
// with a mean of 20.5; 1000 would give 100, but the limit leaves 1 to 50 and 25.5. A tenth of 9 is
// no whole value, so there is no mean.
TEST_F(PulseTest, TheNextBaselineIsTheMeanOfTheLowestTenthUpToFifty) {
  struct Case {
    int count;
    std::optional<double> mean;
  } cases[] = {{400, 20.5}, {1000, 25.5}, {10, 1.0}, {9, std::nullopt}};
  for (const auto& c : cases) {
    std::vector<double> rates;
    // The rates are added from high to low, so taking the first values without looking for the
    // lowest would give a wrong mean.
    for (int i = c.count; i >= 1; --i) rates.push_back(i);
    EXPECT_EQ(quick_training_rules::lowestHeartRatesMean(rates), c.mean) << c.count;
  }
}

TEST_F(PulseTest, AHeartRateAroundTheThresholdStillFillsTheScore) {
  // After the calibration the rate swings between 60 and 80, on both sides of the threshold of 69,
  // so progress is won and lost in turns.
  feeder.heartRate([](FeedTime t) { return t < 5s ? 70 : (t.count() / 600) % 2 == 0 ? 60 : 80; });
  start();
  scheduler.advance(200s);
  std::vector<std::int64_t> progress;
  // Calibrating states and later levels are left out, since a reset of the score at a change of
  // level would look like a fall.
  for (const auto& state : all<PulseTrainingInExecution>())
    if (!state.isCalibrating && state.level == 0) progress.push_back(state.progressScore);
  bool rose = false, fell = false;
  for (std::size_t i = 1; i < progress.size(); ++i) {
    rose = rose || progress[i] > progress[i - 1];
    fell = fell || progress[i] < progress[i - 1];
  }
  EXPECT_TRUE(rose && fell);
  EXPECT_GE(cubit.levelsInfo[0].percent, 100);
}

TEST_F(PulseTest, AnEndInTheSecondLevelKeepsTheBestProgress) {
  // 75 stays above the threshold, so the run earns nothing by itself and the values set below are
  // the whole result.
  feeder.heartRate([](FeedTime t) { return t < 5s ? 70 : 75; });
  start(1);
  // Waits until the calibration is over at 5 s before level and best score are set by hand.
  scheduler.advance(5200ms);
  cubit.currentLevel = 1;
  cubit.maxLevelScore = 80;
  scheduler.advance(60s);
  const auto* completed = last<PulseTrainingCompleted>();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->achievedLevel, 1);
  EXPECT_EQ(completed->trainingScore, 0);
  // The best score is taken as percent directly, 80 for 80, unlike the concentration counter,
  // where twenty counts make one percent.
  EXPECT_EQ(completed->universalTrainingLevelsInfo[1].percent, 80);
  EXPECT_EQ(toastBodies(), QStringList{"Quick Training for Pulse completed!"});
}

// The first rate comes at 8 s. At 7 s the usual 5 s of calibration have passed without one, so it
// must still be running; at 9 s it has ended with 70 − 1 = 69.
TEST_F(PulseTest, TheCalibrationWaitsForAHeartRate) {
  feeder.heartRate(TrainingFeeder::constant(70), {.from = 8s});
  start();
  scheduler.advance(7s);
  EXPECT_TRUE(last<PulseTrainingInExecution>()->isCalibrating);
  scheduler.advance(2s);
  EXPECT_FALSE(last<PulseTrainingInExecution>()->isCalibrating);
  EXPECT_EQ(last<PulseTrainingInExecution>()->threshold, 69);
}

// The first run is cancelled at 2 s, but its calibration would have ended at 5 s. The second
// starts at 3 s and is checked at 6 s: were the old timer alive, it would have ended the new
// calibration too early.
TEST_F(PulseTest, NothingOfACalibrationOutlivesItsReset) {
  feeder.heartRate(TrainingFeeder::constant(70));
  start();
  scheduler.advance(2s);
  cubit.trainingCancel();
  scheduler.advance(1s);
  start();  // at 3 s; its calibration ends at 8 s
  scheduler.advance(3s);
  EXPECT_TRUE(last<PulseTrainingInExecution>()->isCalibrating);
  scheduler.advance(2s);
  const auto ended = all<PulseTrainingInExecution>();
  // Exactly one state may mark the end of a calibration at 5 s of elapsed time; a second timer
  // would bring another.
  EXPECT_EQ(
      std::count_if(ended.begin(), ended.end(),
                    [](const auto& s) { return !s.isCalibrating && s.progressScore == 0 && s.elapsedTime == 5s; }),
      1);
  cubit.trainingCancel();
  scheduler.advance(60s);
  EXPECT_EQ(states.back(), QuickTrainingState::trainingCanceled());
}

// --- Guided meditation and line-graph trainings -------------------------------------------

class LineGraphTest : public QuickTrainingRunTest {
 protected:
  // Adds one positive track after the guides. With a count of 0 the playlist is therefore not
  // empty but still has no guide, which the test of the immediate end uses.
  static Playlist guides(int count) {
    std::vector<Track> tracks;
    for (int i = 1; i <= count; ++i) tracks.push_back(assetTrack("guide" + QString::number(i), TrackType::guide));
    tracks.push_back(assetTrack("pos", TrackType::positive));
    return playlistOf(tracks);
  }
};

// The threshold moves up by a fifth of the baseline's size, also for negative values: −0.5 + 0.1 =
// −0.4. Multiplying by 1.2 would give −0.6, a goal that is easier than the baseline.
TEST_F(LineGraphTest, TheMeditationThresholdIsTwentyPercentBeyondTheBaseline) {
  struct Case {
    double baseline, threshold;
  } cases[] = {{-0.5, -0.4}, {0, 0}, {1, 1.2}};
  for (const auto& c : cases) {
    cubit.onBaselinesReceived(0, 0, 0, 0, 0, c.baseline);
    prepare(training(QuickTrainingType::guidedMeditation), guides(1), 1s);
    cubit.startMeditation(1s, training(QuickTrainingType::guidedMeditation), TrainingFeedback::relaxValue);
    EXPECT_NEAR(last<GuidedMeditationInExecution>()->threshold, c.threshold, 1e-12) << c.baseline;
    // The run is ended before the next case, so none of its timers publishes a state into the
    // following one.
    cubit.trainingCancel();
  }
}

// Each guide lasts 3 s and each pause 2 s: the guides start at 0, 5 and 10 s and the last pause
// ends at 15 s. The checks at 4, 6 and 11 s fall into the first pause, the second guide and the
// third guide.
TEST_F(LineGraphTest, AMeditationWithoutFeedbackStillPlaysItsGuidesWithPauses) {
  prepare(training(QuickTrainingType::guidedMeditation), guides(3), 2s);  // 3 × 3 s + 3 × 2 s
  EXPECT_EQ(cubit.totalDuration, 15s);
  cubit.startMeditation(2s, training(QuickTrainingType::guidedMeditation), TrainingFeedback::guideWithoutFeedback);
  EXPECT_FALSE(positive().current);
  scheduler.advance(4s);
  EXPECT_EQ(pathOf(background().current), "audio/guide1.mp3");
  scheduler.advance(2s);  // guide 1 ended at 3 s, the pause at 5 s
  EXPECT_EQ(pathOf(background().current), "audio/guide2.mp3");
  scheduler.advance(5s);
  EXPECT_EQ(pathOf(background().current), "audio/guide3.mp3");
  EXPECT_EQ(background().calls.count("play"), 3);
  // A looping guide would never end, and the pause and the next guide would not come.
  EXPECT_FALSE(background().looping());
  for (const auto& state : all<GuidedMeditationInExecution>()) {
    EXPECT_EQ(state.feedback, 0);
    EXPECT_EQ(state.threshold, 0);
  }
  EXPECT_EQ(cubit.positiveVolume, 0);
  scheduler.advance(5s);
  const auto* completed = last<LineGraphTrainingCompleted>();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->trainingFeedback, TrainingFeedback::guideWithoutFeedback);
  EXPECT_GE(completed->executionTime, 15s);
  // The end is noticed on a tick, so the execution time may exceed the planned 15 s slightly.
  EXPECT_LT(completed->executionTime, 15200ms);
}

// The charts get a sample every 250 ms. The mark is requested at 1.1 s, between two ticks, and
// waits for the one at 1.25 s, the fifth sample. That tick uses it up, so the sample at 1.5 s is
// unmarked, and the earlier one at index 3 is not changed afterwards.
TEST_F(LineGraphTest, AMarkLandsOnBothSamplesOfTheNextChartTickOnly) {
  feeder.relax(TrainingFeeder::constant(0.6));
  prepare(training(QuickTrainingType::customRelaxTraining, 1));
  cubit.startQuickCourseTraining(training(QuickTrainingType::customRelaxTraining, 1));
  scheduler.advance(1100ms);
  cubit.setIsChartMarkRequired();
  scheduler.advance(150ms);  // the chart tick at 1.25 s
  ASSERT_EQ(cubit.feedbackChart.size(), 5u);
  EXPECT_EQ(cubit.feedbackChart.back().isMarked, true);
  EXPECT_EQ(cubit.thresholdChart.back().isMarked, true);
  // Both samples of a tick carry the same time, so the two charts can be laid over each other.
  EXPECT_EQ(cubit.feedbackChart.back().time, cubit.thresholdChart.back().time);
  EXPECT_EQ(cubit.feedbackChart.back().time, wallStart + 1250ms);
  scheduler.advance(250ms);
  EXPECT_EQ(cubit.feedbackChart.back().isMarked, false);
  EXPECT_EQ(cubit.thresholdChart.back().isMarked, false);
  EXPECT_EQ(cubit.feedbackChart[3].isMarked, false);
}

TEST_F(LineGraphTest, ACustomThresholdStaysToTheEndAndTheBaselineIsStillRecommended) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  feeder.relax(TrainingFeeder::constant(0.6));
  prepare(training(QuickTrainingType::customRelaxTraining, 1));
  cubit.startQuickCourseTraining(training(QuickTrainingType::customRelaxTraining, 1));
  scheduler.advance(10s);
  EXPECT_EQ(last<LineGraphTrainingInExecution>()->threshold, 0.5);
  // The feed of 0.6 lies above the threshold of 0.5, so the sound has risen to its maximum. With
  // the custom threshold of 0.7 the same feed counts as too low, and the volume falls.
  EXPECT_EQ(cubit.positiveVolume, 1);
  cubit.customThreshold = 0.7;
  scheduler.advance(1s);
  EXPECT_EQ(last<LineGraphTrainingInExecution>()->threshold, 0.7);
  EXPECT_EQ(last<LineGraphTrainingInExecution>()->recommendedThreshold, 0.5);
  scheduler.advance(50s);
  const auto* completed = last<LineGraphTrainingCompleted>();
  ASSERT_TRUE(completed);
  // The recommendation still comes from the baseline, while the threshold chart ends with the
  // custom value. The custom threshold is cleared at completion so that it does not carry over to
  // the next run.
  EXPECT_EQ(completed->recommendedThreshold, 0.5);
  EXPECT_EQ(completed->trainingFeedback, TrainingFeedback::relaxValue);
  EXPECT_EQ(completed->chartDataThreshold.back().value, 0.7);
  EXPECT_EQ(completed->maxFeedback, 0.6);
  EXPECT_LT(cubit.positiveVolume, 1);  // below the custom threshold the sound fell
  EXPECT_FALSE(cubit.customThreshold);
  EXPECT_EQ(toastBodies(), QStringList{"Custom training completed!"});
}

// Without guides the planned length is zero whatever the pause, so the first tick, at 120 ms,
// already ends the run. The recommended threshold is 0.5 plus a fifth, 0.6; with no feed all
// feedback values are 0.0.
TEST_F(LineGraphTest, AMeditationWithoutGuidesEndsAtItsFirstTick) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  prepare(training(QuickTrainingType::guidedMeditation), guides(0), 10s);
  EXPECT_EQ(cubit.totalDuration, app::Duration(0));
  cubit.startMeditation(10s, training(QuickTrainingType::guidedMeditation), TrainingFeedback::relaxValue);
  scheduler.advance(1s);
  EXPECT_EQ(states.back().toString(),
            "QuickTrainingState.lineGraphTrainingCompleted(trainingFeedback: TrainingFeedback.relaxValue, "
            "executionTime: 0:00:00.120000, chartDataFeedback: [" +
                cubit.feedbackChart[0].toString() + "], chartDataThreshold: [" + cubit.thresholdChart[0].toString() +
                "], recommendedThreshold: 0.6, avgThreshold: 0.6, avgFeedback: 0.0, minFeedback: 0.0, "
                "maxFeedback: 0.0)");
  EXPECT_EQ(cubit.feedbackChart.size(), 1u);
  EXPECT_EQ(cubit.thresholdChart.size(), 1u);
  // The charts survive the end of the run, so they can still be shown afterwards; this call is
  // what empties them.
  cubit.cleanLinearGraphChart();
  EXPECT_TRUE(cubit.feedbackChart.empty() && cubit.thresholdChart.empty());
}

// --- Training for sleep ----------------------------------------------------------------

class SleepTest : public QuickTrainingRunTest {
 protected:
  void start(TrainingDifficulty difficulty, Playlist playlist = sleepPlaylist(4)) {
    prepare(training(QuickTrainingType::trainingForSleep, 25), playlist);
    cubit.startTrainingForSleep(difficulty, training(QuickTrainingType::trainingForSleep, 25));
  }
  // Gives each level one background and one positive track with the level's index in the name, so
  // the playing path tells which level's tracks are on.
  static Playlist sleepPlaylist(int levels) {
    std::vector<Track> tracks;
    for (int i = 0; i < levels; ++i) {
      tracks.push_back(assetTrack("bg" + QString::number(i), TrackType::background));
      tracks.push_back(assetTrack("pos" + QString::number(i), TrackType::positive));
    }
    return playlistOf(tracks);
  }
  // The elapsed time at which each level was first shown.
  std::map<std::int64_t, app::Duration> levelStarts() const {
    std::map<std::int64_t, app::Duration> starts;
    // emplace ignores a key that is already present, so the first state of a level sets its start
    // and later ones don't overwrite it.
    for (const auto& state : all<FullRebootInExecution>()) starts.emplace(state.level, state.elapsedTime);
    return starts;
  }
  // Bands whose shares win every level: alpha first, then a rising theta share.
  std::array<double, 3> winningBands() const {
    // Reads the cubit's level at each sample, so the feed changes as soon as the level does. The
    // alpha shares fall but stay above the easy thresholds of 0.52, 0.52, 0.416 and 0.3328; the
    // default also covers the moment after the fourth level.
    switch (cubit.currentLevel) {
      case 0: return {0.8, 0.1, 0.1};
      case 1: return {0.6, 0.1, 0.3};
      case 2: return {0.5, 0.1, 0.4};
      default: return {0.4, 0.1, 0.5};
    }
  }
};

TEST_F(SleepTest, AlphaThresholdsFollowTheDifficulty) {
  struct Case {
    TrainingDifficulty difficulty;
    std::array<double, 4> alpha;
  } cases[] = {{TrainingDifficulty::easy, {0.52, 0.52, 0.416, 0.3328}},
               {TrainingDifficulty::medium, {0.585, 0.585, 0.5265, 0.47385}},
               {TrainingDifficulty::hard, {0.65, 0.65, 0.65, 0.65}}};
  for (const auto& c : cases) {
    quick_training_rules::SleepThresholds thresholds;
    for (int level = 0; level < 4; ++level) {
      // Each call starts from the previous result, so the levels have to be computed in order.
      // Easy multiplies by 0.8: 0.65 × 0.8 = 0.52, unchanged at level 1, then 0.416 and 0.3328.
      // Medium does the same with 0.9, and hard stays at 0.65.
      thresholds = quick_training_rules::sleepThresholds(thresholds, level, c.difficulty, 0.2);
      EXPECT_NEAR(thresholds.alpha, c.alpha[level], 1e-12) << level;
    }
    EXPECT_NEAR(thresholds.theta, 0.215, 1e-12);
  }
  // Theta depends on its baseline and the level, not on the difficulty: 0.2 gives 0.21 at level 1
  // and 0.215 at level 3.
  EXPECT_NEAR(quick_training_rules::sleepThresholds({}, 1, TrainingDifficulty::hard, 0.2).theta, 0.21, 1e-12);
}

TEST_F(SleepTest, EachLevelTakesThirtySecondsAtBestAndTheRunEndsAfterTheFourth) {
  feeder.bands([this](FeedTime) { return winningBands(); });
  start(TrainingDifficulty::easy, sleepPlaylist(2));
  scheduler.advance(30s);
  EXPECT_EQ(cubit.currentLevel, 1);
  EXPECT_EQ(levelStarts().at(1), 30s);
  EXPECT_EQ(pathOf(positive().current), "audio/pos1.mp3");
  EXPECT_EQ(pathOf(background().current), "audio/bg1.mp3");
  scheduler.advance(300s);
  const auto starts = levelStarts();
  ASSERT_EQ(starts.size(), 5u);  // the score tick still shows level 4 before the run ends
  for (std::int64_t level = 1; level <= 4; ++level) {
    // 30 s is the least a level can take; up to 3 s more are allowed, as the score has to climb
    // anew after each change.
    EXPECT_GE(starts.at(level) - starts.at(level - 1), 30s) << level;
    EXPECT_LE(starts.at(level) - starts.at(level - 1), 33s) << level;
  }
  const auto* completed = last<TrainingCompleted>();
  ASSERT_TRUE(completed);
  // The achieved level is the index plus one, and the index has reached 4 after the fourth win.
  EXPECT_EQ(completed->achievedLevel, 5);
  EXPECT_GT(completed->trainingScore, 90);
  EXPECT_NE(completed->columnChartPreviousAfter[0].after, 0);
  EXPECT_EQ(states.back().variantName(), "trainingCompleted");
  EXPECT_EQ(std::count(signal().calls.begin(), signal().calls.end(), "play"), 4);
}

// The playlist has tracks for the levels 0 and 1. In level 2 there is nothing to change to, so the
// players must be left alone; a fourth setSource would mean that a track was restarted.
TEST_F(SleepTest, ALevelBeyondThePlaylistKeepsTheTracksThatPlay) {
  feeder.bands([this](FeedTime) { return winningBands(); });
  start(TrainingDifficulty::easy, sleepPlaylist(2));
  scheduler.advance(70s);
  ASSERT_EQ(cubit.currentLevel, 2);
  EXPECT_EQ(pathOf(positive().current), "audio/pos1.mp3");
  EXPECT_EQ(pathOf(background().current), "audio/bg1.mp3");
  EXPECT_EQ(positive().calls.count("setSource"), 3);  // birds, pos0, pos1
}

TEST_F(SleepTest, AnEmptyScoreInLevelTwoFallsBackOnceTheGuardIsClear) {
  bool drop = false;
  feeder.bands([this, &drop](FeedTime) -> std::array<double, 3> {
    // Alpha is still high, but the theta share of 0.05 is far too small for this level, so the
    // score empties without a lack of alpha.
    if (drop) return {0.8, 0.15, 0.05};
    return winningBands();
  });
  start(TrainingDifficulty::easy);
  scheduler.advance(60s);
  ASSERT_EQ(cubit.currentLevel, 2);
  drop = true;  // right after the level change the guard holds the level
  // The score has been at 0 for a long time, yet the level holds: a fresh level can't be lost
  // before it has once made some progress.
  scheduler.advance(30s);
  EXPECT_EQ(cubit.currentLevel, 2);
  EXPECT_EQ(last<FullRebootInExecution>()->feedbackScore, 0);
  drop = false;
  scheduler.advance(6s);  // the score passes 15 and clears the guard
  const auto reached = last<FullRebootInExecution>()->feedbackScore;
  EXPECT_GT(reached, 15);
  drop = true;
  // A point is lost every 600 ms. The time is derived from the score actually reached, with two
  // points to spare: from 20 points it would be 22 × 600 ms = 13.2 s.
  scheduler.advance(std::chrono::milliseconds(600 * (reached + 2)));
  EXPECT_EQ(cubit.currentLevel, 1);
  // Falling back also brings back the tracks of the lower level.
  EXPECT_EQ(pathOf(positive().current), "audio/pos1.mp3");
  EXPECT_EQ(pathOf(background().current), "audio/bg1.mp3");
}

TEST_F(SleepTest, AWholeRunWithoutAlphaEndsAfterTwentyFiveMinutes) {
  cubit.onBaselinesReceived(0, 0.3, 0.4, 0.3, 0, 0);
  feeder.bands(TrainingFeeder::constant(std::array<double, 3>{0.3, 0.4, 0.3}), {.every = 250ms});
  start(TrainingDifficulty::hard);
  // The run is planned for 25 minutes, 1500 s; the extra 100 s show that nothing is published
  // after the completion, whose execution time is exactly 25 minutes.
  scheduler.advance(1600s);
  const auto reboots = all<FullRebootInExecution>();
  for (const auto& state : reboots) {
    EXPECT_EQ(state.level, 0);
    EXPECT_EQ(state.feedbackScore, 0);
  }
  // Guards the loop above against passing on a short list and shows that states kept coming during
  // the whole run, about one every 300 ms.
  EXPECT_GT(reboots.size(), 4900u);
  EXPECT_EQ(variants(),
            (QStringList{"trainingLoading", "trainingReady", "fullRebootInExecution", "trainingCompleted"}));
  // The values after the training are 0.0 although bands were fed throughout; in the run that wins
  // its levels, alpha's value is not zero.
  EXPECT_EQ(states.back().toString(),
            "QuickTrainingState.trainingCompleted(trainingScore: 0, achievedLevel: 1, listLevelScore: 0, "
            "chartDataAvgByMin: [], universalTrainingLevelsInfo: [TrainingLevelInfo(threshold: 0.0, level: 0, "
            "duration: 0 seconds), TrainingLevelInfo(threshold: 0.0, level: 1, duration: 0 seconds), "
            "TrainingLevelInfo(threshold: 0.0, level: 2, duration: 0 seconds)], executionTime: 0:25:00.000000, "
            "columnChartPreviousAfter: [ColumnChartPreviousAfter(before: 0.3, after: 0.0, feedbackDataType: "
            "FeedbackDataType.alpha), ColumnChartPreviousAfter(before: 0.4, after: 0.0, feedbackDataType: "
            "FeedbackDataType.beta), ColumnChartPreviousAfter(before: 0.3, after: 0.0, feedbackDataType: "
            "FeedbackDataType.theta)])");
  EXPECT_EQ(toastBodies(), QStringList{"Full reboot completed!"});
}

// The two alpha shares, 0.64 and 0.66, lie on either side of the threshold: the first earns not a
// single point in 40 s, the second wins the level in about 30 s.
TEST_F(SleepTest, HardKeepsTheAlphaThresholdAtPointSixFive) {
  feeder.bands(TrainingFeeder::constant(std::array<double, 3>{0.64, 0.2, 0.16}));
  start(TrainingDifficulty::hard);
  scheduler.advance(40s);
  EXPECT_EQ(last<FullRebootInExecution>()->feedbackScore, 0);
  cubit.trainingCancel();
  // The first feed has to stop before the second begins, or samples of both would mix in the
  // buffers and blur the small difference.
  feeder.stop();
  feeder.bands(TrainingFeeder::constant(std::array<double, 3>{0.66, 0.2, 0.14}));
  start(TrainingDifficulty::hard);
  scheduler.advance(32s);
  EXPECT_EQ(cubit.currentLevel, 1);
}

// --- Six-minute training ----------------------------------------------------------------

class SixMinuteTest : public QuickTrainingRunTest {
 protected:
  void start(std::int64_t minutes = 6) {
    prepare(training(QuickTrainingType::universal6mTraining, minutes));
    cubit.startUniversal6mTraining(training(QuickTrainingType::universal6mTraining, minutes));
  }
};

// The upload adds 100 for the level below the current one to the share of the level that was
// stopped. Two counts make one percent here, so 150 gives 75 and the sum is 175.
TEST_F(SixMinuteTest, AStopInTheSecondLevelUploadsOneHundredAndSeventyFive) {
  cubit.onQuickCalibrationCompleted(QStringLiteral("session-7"), 0.3);
  cubit.onBaselinesReceived(0.1, 0.2, 0.3, 0.4, 0.5, 0.6);
  start();
  scheduler.advance(30s);
  cubit.currentLevel = 1;
  cubit.maxLevelScore = 150;
  cubit.stopRequested = true;
  // One tick of 120 ms is enough to notice the stop, and the finish time sent is therefore the
  // start plus 30120 ms.
  scheduler.advance(120ms);
  const auto* completed = last<QuickTraining6mCompleted>();
  ASSERT_TRUE(completed);
  EXPECT_EQ(completed->listTrainingLevelInfo[1].percent, 75);
  ASSERT_EQ(api->quickTrainingResults.size(), 1u);
  const auto& sent = api->quickTrainingResults[0];
  EXPECT_EQ(sent.resultPercent, 175);
  EXPECT_EQ(sent.levelStarted, 1);
  EXPECT_EQ(sent.quickTrainingUuid, "aa41da60-dce2-48b3-8c1c-1b3b088e1bb7");
  EXPECT_EQ(sent.externalSessionId, "session-7");
  ASSERT_TRUE(sent.externalUuid);
  EXPECT_EQ(sent.externalUuid->size(), 36);
  EXPECT_EQ(sent.externalUuid->at(14), '1');  // time-based
  EXPECT_EQ(sent.startAt, app::toUtcDateTime(wallStart).toString(Qt::ISODateWithMs));
  EXPECT_EQ(sent.finishedAt, app::toUtcDateTime(wallStart + 30120ms).toString(Qt::ISODateWithMs));
  EXPECT_EQ((std::vector<std::optional<double>>{sent.alpha, sent.beta, sent.relaxBaseline}),
            (std::vector<std::optional<double>>{0.2, 0.3, 0.6}));
  // A stop by request is not announced, while a run that ends by itself shows a notification.
  EXPECT_TRUE(toasts->shown.empty());
}

TEST_F(SixMinuteTest, WinningAllThreeLevelsUploadsThreeHundred) {
  cubit.onQuickCalibrationCompleted(QStringLiteral("session-7"), 0.3);
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  // The score rises slowly without end, so it also beats the later thresholds, which a constant
  // value might only equal.
  feeder.relax([](FeedTime t) { return 0.5 + 0.002 * secondsOf(t); });
  start();
  scheduler.advance(200s);
  const auto* completed = last<QuickTraining6mCompleted>();
  ASSERT_TRUE(completed);
  for (const auto& level : completed->listTrainingLevelInfo) EXPECT_EQ(level.percent, 100);
  ASSERT_EQ(api->quickTrainingResults.size(), 1u);
  EXPECT_EQ(api->quickTrainingResults[0].resultPercent, 300);
  EXPECT_EQ(toastBodies(), QStringList{"A short training to relax and relieve stress completed!"});
  // No state comes before the first counter tick.
  EXPECT_EQ(variants().mid(0, 3), (QStringList{"trainingLoading", "trainingReady", "quickTraining6mInExecution"}));
  EXPECT_EQ(all<QuickTraining6mInExecution>().front().elapsedTime, 300ms);
}

// Differs from the concentration training, where the counter falls point by point: here it holds
// its value while the sound fades and then goes to 0 in one step.
TEST_F(SixMinuteTest, TheCounterDropsToZeroAtOnceWhenTheSoundIsSilent) {
  cubit.onBaselinesReceived(0, 0, 0, 0, 0, 0.5);
  feeder.relax([](FeedTime t) { return t < 20s ? 0.9 : 0.1; });
  start();
  scheduler.advance(40s);
  std::vector<std::int64_t> scores;
  for (const auto& state : all<QuickTraining6mInExecution>())
    if (state.elapsedTime > 20s) scores.push_back(state.feedbackScore);
  ASSERT_FALSE(scores.empty());
  const auto held = scores.front();
  EXPECT_GT(held, 20);
  const auto firstZero = std::find(scores.begin(), scores.end(), 0);
  ASSERT_NE(firstZero, scores.end());
  // Each score before the first zero has to equal the held one, so a gradual fall would fail here.
  EXPECT_TRUE(std::all_of(scores.begin(), firstZero, [held](auto s) { return s == held; }));
  EXPECT_GT(firstZero - scores.begin(), 10);  // held while the sound faded
}

// No calibration was completed, so there is no session to file the result under. The run itself
// must not depend on that and still ends in its completed state.
TEST_F(SixMinuteTest, WithoutASessionIdTheRunCompletesAndUploadsNothing) {
  start(1);
  scheduler.advance(61s);
  EXPECT_TRUE(last<QuickTraining6mCompleted>());
  EXPECT_TRUE(api->quickTrainingResults.empty());
}

TEST_F(SixMinuteTest, AFailedUploadIsOnlyLogged) {
  cubit.onQuickCalibrationCompleted(QStringLiteral("session-7"), 0.3);
  // The answer is set before the start, because the upload is sent as soon as the run completes.
  // The request is still recorded once, and its failure may neither change the final state nor
  // lead to another attempt.
  api->answer = FailingApiService::unavailable();
  start(1);
  scheduler.advance(61s);
  EXPECT_EQ(api->quickTrainingResults.size(), 1u);
  EXPECT_EQ(states.back().variantName(), "quickTraining6mCompleted");
}

}  // namespace
}  // namespace lumaro::test
