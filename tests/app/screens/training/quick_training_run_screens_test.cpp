// The screens of the running quick trainings: the maze game's square and checkpoints,
// the concentration figures, the six-minute and meditation screens, and the line-graph
// view and results.

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/gradient_slider_widget.h"
#include "app/generated/l10n.h"
#include "app/screens/training/bci_line_graph_screens.h"
#include "app/screens/training/concentration_execution_screen.h"
#include "app/screens/training/concentration_game_execution_screen.h"
#include "app/screens/training/quick_training_execution_screens.h"
#include "app/screens/training/widgets/bci_trainings_slider.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/threshold_controls.h"
#include "tests/app/screens/training/quick_training_screens_fixture.h"
#include "tests/app/support/paint_recorder.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using namespace quick_training_state;
using P = SquarePosition;
namespace game = concentration_game;

// The square moves one step per call, from a station, an offset, three figures and a level to a
// new offset and the station reached. On upright stretches the figures decide whether it moves on,
// stays or slides back; level ones advance 9 px whatever they are. The y value grows as the square
// climbs, and a step is cut off at the station it reaches, so the square cannot overshoot.
TEST(ConcentrationGameStep, MovesTheSquareByTheFeedbackAndTheStretch) {
  struct Case {
    const char* what;
    P at;
    QPointF offset;
    double f, tc, tr;
    // The one row with level 1 starts at position17 and moves from x 233 back to 224, so this
    // value turns the direction round.
    std::int64_t level;
    QPointF expected;
    P reached;
  };
  // Climbing grows with the ratio to the threshold: 1.2 against 0.8 moves 1 px and 1.6 moves 2 px.
  // From 222.5 those 2 px would end at 224.5, so the square is stopped at 223 and position2 is
  // reached. Likewise 228 + 9 is cut to 233 at position17.
  const std::vector<Case> cases = {
      {"dead band on an upward stretch", P::position1, {69, 97}, 0.7, 1.0, 0.5, 0, {69, 97}, P::position1},
      {"dead band still advances horizontally", P::position2, {69, 223}, 0.7, 1.0, 0.5, 0, {78, 223}, P::position2},
      {"exactly 0.8 upwards stays", P::position1, {69, 100}, 0.8, 0.8, 0.8, 0, {69, 100}, P::position1},
      {"exactly 0.8 downwards moves on", P::position3, {151, 223}, 0.8, 0.8, 0.8, 0, {151, 222.8}, P::position3},
      {"above 0.8 climbs", P::position1, {69, 100}, 1.2, 0.8, 0.8, 0, {69, 101}, P::position1},
      {"relaxed slides back", P::position1, {69, 120}, 0.4, 0.8, 0.5, 0, {69, 119}, P::position1},
      {"never below the stretch's start", P::position1, {69, 97}, 0.4, 0.8, 0.5, 0, {69, 97}, P::position1},
      {"reaches the next station", P::position1, {69, 222.5}, 1.6, 0.8, 0.5, 0, {69, 223}, P::position2},
      {"9 px towards position17", P::position16, {228, 166}, 0.1, 0.8, 0.5, 0, {233, 166}, P::position17},
      {"the turn back at position17", P::position17, {233, 166}, 0.1, 0.8, 0.5, 1, {224, 166}, P::position17},
      {"a zero threshold holds the square", P::position1, {69, 100}, 1.2, 0.0, 0.0, 0, {69, 100}, P::position1},
      {"a zero relaxation threshold downwards", P::position3, {151, 223}, 0.1, 0.8, 0.0, 0, {151, 223}, P::position3},
  };
  for (const auto& c : cases) {
    // A zero threshold must leave the square where it is, with no division by it; the last two
    // rows check this on an upward and a downward stretch.
    const auto moved = game::step(c.at, c.offset, c.f, c.tc, c.tr, c.level);
    EXPECT_NEAR(moved.offset.x(), c.expected.x(), 1e-9) << c.what;
    EXPECT_NEAR(moved.offset.y(), c.expected.y(), 1e-9) << c.what;
    EXPECT_EQ(moved.position, c.reached) << c.what;
  }
}

TEST(ConcentrationGameStep, CheckpointsFollowTheDirection) {
  std::vector<int> ascending, descending;
  // Going up the squares sit on the odd indexes and going down on the even ones. Index 16,
  // position17, appears in neither list because the direction turns there.
  for (int i = 0; i < kSquarePositionCount; ++i) {
    if (game::redSquareShown(i, true)) ascending.push_back(i);
    if (game::redSquareShown(i, false)) descending.push_back(i);
    EXPECT_EQ(game::decorationShown(i, true), game::redSquareShown(i, true)) << i;
  }
  EXPECT_EQ(ascending, (std::vector<int>{1, 3, 5, 7, 9, 11, 13, 15}));
  EXPECT_EQ(descending, (std::vector<int>{0, 2, 4, 6, 8, 10, 12, 14}));
  // This is the one index where decoration and red square part: going down, the red square at
  // index 0 is shown but its decoration is not.
  EXPECT_FALSE(game::decorationShown(0, false)) << "position1's decoration is never shown";
  // The dimmed index is the one further along in the direction of travel: 5 after 3 going up, 2
  // after 4 going down. An equal index is not dimmed.
  EXPECT_TRUE(game::dimmed(5, 3, true));
  EXPECT_FALSE(game::dimmed(3, 3, true));
  EXPECT_TRUE(game::dimmed(2, 4, false));
}

class RunScreensTest : public QuickTrainingScreensTest {
 protected:
  // The queue is settled before the pointer is returned, so a test can emit states and read the
  // screen at once.
  template <typename Screen>
  Screen* push(Screen* screen) {
    appRouter.goTo(screen);
    settle();
    return screen;
  }
  // Puts the playlist and training into the cubit first, for tests that then start a real training
  // instead of emitting states by hand.
  void prepared(QuickTrainingType type) {
    cubit->preparePlaylist(10s, standardPlaylist(), training(type));
    settle();
  }
};

TEST_F(RunScreensTest, TheGameCalibratesThenClimbsAndWritesTheStationReached) {
  auto* screen = push(new ConcentrationGameExecutionScreen);
  EXPECT_EQ(screen->phase(), ConcentrationGameExecutionScreen::Phase::waiting);
  cubit->emitForTest(ConcentrationTrainingGameCalibrating{.feedback = 0.4, .elapsedTime = 2s});
  EXPECT_EQ(screen->phase(), ConcentrationGameExecutionScreen::Phase::calibrating);
  EXPECT_EQ(screen->timeText(), "00:02");
  // During calibration the bar measures the feedback against the 0.80 on its marker: 0.4 / 0.8
  // fills half of it.
  EXPECT_DOUBLE_EQ(screen->bar()->fields().value, 0.5);
  EXPECT_EQ(screen->bar()->fields().markerLabel, "0.80");

  cubit->emitForTest(
      ConcentrationTrainingGameInExecution{.feedback = 1.6, .thresholdConcentration = 0.8, .thresholdRelaxation = 0.8});
  EXPECT_EQ(screen->levelText(), "Level 1");
  EXPECT_EQ(screen->squareOffset(), QPointF(69, 99)) << "the first state climbs towards position2, 2 px";
  EXPECT_DOUBLE_EQ(screen->bar()->fields().marker, 1);
  // The stretch from 97 to 223 is 126 px, so at 2 px a state the station is reached after 63
  // states, the first of which was sent above. The limit of 200 makes a stuck square fail the
  // check below instead of looping forever.
  for (int i = 0; i < 200 && screen->currentPosition() == P::position1; ++i)
    cubit->emitForTest(ConcentrationTrainingGameInExecution{.elapsedTime = std::chrono::milliseconds(i),
                                                            .feedback = 1.6,
                                                            .thresholdConcentration = 0.8,
                                                            .thresholdRelaxation = 0.8});
  EXPECT_EQ(screen->currentPosition(), P::position2);
  // The screen works out the movement and writes the station back to the cubit, so both must
  // agree.
  EXPECT_EQ(cubit->currentSquarePosition, P::position2);
}

TEST_F(RunScreensTest, CancellingTheGameWhileItRunsShowsTheResults) {
  auto* screen = push(new ConcentrationGameExecutionScreen);
  cubit->emitForTest(ConcentrationTrainingGameInExecution{.thresholdConcentration = 0.8, .thresholdRelaxation = 0.8});
  // Cancelling a running game only asks the cubit to stop. The results open when the completed
  // state arrives, which the test sends itself.
  screen->onCancel();
  EXPECT_TRUE(cubit->stopRequested);
  cubit->emitForTest(ConcentrationTrainingGameCompleted{.universalTrainingLevelsInfo = placeholderLevels()});
  settle();
  EXPECT_EQ(routeNames().back(), "BciRainbowResultsScreen");
}

TEST_F(RunScreensTest, TheConcentrationFigureFollowsTheLevel) {
  EXPECT_EQ(ConcentrationExecutionScreen::shapeFor(0), ConcentrationShapeKind::circle);
  EXPECT_EQ(ConcentrationExecutionScreen::shapeFor(1), ConcentrationShapeKind::square);
  EXPECT_EQ(ConcentrationExecutionScreen::shapeFor(2), ConcentrationShapeKind::triangle);
  // Levels past the last figure keep the triangle, so a high level never runs out of shapes.
  EXPECT_EQ(ConcentrationExecutionScreen::shapeFor(5), ConcentrationShapeKind::triangle);

  auto* screen = push(new ConcentrationExecutionScreen);
  // Nothing is shown until the first running state arrives, and before that there may be no shape
  // to read.
  EXPECT_FALSE(screen->bodyShown());
  for (std::int64_t level : {0, 1, 2, 5}) {
    cubit->emitForTest(ConcentrationTrainingInExecution{
        .elapsedTime = 65s, .feedback = 0.5, .thresholdConcentration = 1, .score = 42, .levelIndex = level});
    ASSERT_NE(screen->shape(), nullptr);
    EXPECT_EQ(screen->shape()->kind(), ConcentrationExecutionScreen::shapeFor(level));
    // The progress is the feedback divided by the concentration threshold: 0.5 / 1.
    EXPECT_DOUBLE_EQ(screen->shape()->progress(), 0.5);
    EXPECT_EQ(screen->levelText(), "Level " + QString::number(level + 1));
  }
  EXPECT_EQ(screen->scoreText(), "42");
  EXPECT_EQ(screen->timeText(), "01:05");
  cubit->emitForTest(ConcentrationTrainingCompleted{.universalTrainingLevelsInfo = placeholderLevels()});
  settle();
  EXPECT_EQ(routeNames().back(), "BciRainbowResultsScreen");
}

// The trainings' states come with every new value; a state that changes nothing on the
// screen repaints nothing, and a new feedback value repaints the bar.
TEST_F(RunScreensTest, LiveStatesThatChangeNothingRepaintNothing) {
  auto* screen = push(new ConcentrationGameExecutionScreen);
  // A tenth of a second later each time: the clock still shows the same second.
  int tick = 0;
  // Each state is a tenth of a second later than the one before, from 65.0 s to 65.4 s over the
  // test. The states therefore differ, yet the clock keeps showing the same second.
  const auto running = [&tick](double feedback) {
    return ConcentrationTrainingGameInExecution{.elapsedTime = 65s + 100ms * tick++,
                                                .feedback = feedback,
                                                .thresholdConcentration = 0.8,
                                                .thresholdRelaxation = 0.8};
  };
  cubit->emitForTest(running(0.7));  // in the dead band: the square stays
  settle();
  // The recorder starts only after the first state has been drawn, so the screen's opening paints
  // are not counted.
  PaintRecorder paints(&window);
  paints.reset();
  for (int i = 0; i < 3; ++i) {
    cubit->emitForTest(running(0.7));
    paints.paintNow();
  }
  // gtest builds the message only when the check fails, so `front()` is not called on an empty
  // list.
  EXPECT_TRUE(paints.paints.empty()) << paints.paints.front().widget->metaObject()->className();
  cubit->emitForTest(running(0.75));
  paints.paintNow();
  // Other widgets may repaint as well; the rule is only that the bar is among them.
  EXPECT_TRUE(std::any_of(paints.paints.begin(), paints.paints.end(),
                          [&](const auto& paint) { return paint.widget == screen->bar(); }));
}
TEST_F(RunScreensTest, TheSixMinuteScreenShowsLevelOneForLevelZero) {
  prepared(QuickTrainingType::universal6mTraining);
  auto* screen = push(new QuickTraining6mExecutionScreen(standardPlaylist()));
  EXPECT_FALSE(screen->bodyShown());
  cubit->startUniversal6mTraining(training(QuickTrainingType::universal6mTraining));
  // The training reports once a second, so the first second brings the first running state and
  // with it the body.
  advance(1s);
  ASSERT_TRUE(screen->bodyShown());
  EXPECT_EQ(screen->levelText(), "Level 1");
  // The request is picked up as the clock moves on, so the results need another second to open.
  cubit->stopRequested = true;
  advance(1s);
  settle();
  EXPECT_EQ(routeNames().back(), "BciRainbowResultsScreen");
}

TEST_F(RunScreensTest, TheMeditationOpensTheResultsAfterFiveMinutesOnly) {
  struct Case {
    std::chrono::milliseconds time;
    std::vector<std::string> routes;
  };
  // The limit is inclusive: one millisecond short of five minutes puts the not-enough-data screen
  // on top of the stack, while exactly five minutes leaves the results as the only route.
  const std::vector<Case> cases = {
      {4min + 59s + 999ms, {"StartScreen", "GuidedMeditationExecutionScreen", "NotEnoughDataResultsScreen"}},
      {5min, {"BciLineGraphResultsScreen"}},
  };
  for (const auto& c : cases) {
    auto* screen = push(new GuidedMeditationExecutionScreen(standardPlaylist()));
    cubit->emitForTest(GuidedMeditationInExecution{.timeLeft = 125s});
    EXPECT_EQ(screen->timeLeftText(), "02:05");
    LineGraphTrainingCompleted completed;
    completed.executionTime = c.time;
    cubit->emitForTest(completed);
    settle();
    EXPECT_EQ(routeNames(), c.routes);
    // The next row checks the whole route list, so the stack goes back to the start screen and the
    // cubit to its state without a device.
    appRouter.startWith(new stub::StartScreen);
    settle();
    cubit->emitForTest(QuickTrainingState::noDevice());
  }
}

TEST_F(RunScreensTest, TheMeditationTimeFitsItsColumn) {
  auto* screen = push(new GuidedMeditationExecutionScreen(standardPlaylist()));
  // The time is chosen for its width: four wide digits in the large font come close to the edges
  // of the column.
  cubit->emitForTest(GuidedMeditationInExecution{.timeLeft = 59min + 58s});
  settle();
  QLabel* time = nullptr;
  for (auto* label : screen->findChildren<QLabel*>())
    if (label->text() == screen->timeLeftText()) time = label;
  ASSERT_NE(time, nullptr);
  ASSERT_EQ(time->text(), "59:58");
  const QRect box(time->mapTo(screen, QPoint(0, 0)), time->size());
  // The text keeps 20 px free on each side. `QRect::right()` is the last pixel inside the box,
  // hence the extra 1 taken off the width.
  EXPECT_GE(box.left(), 20);
  EXPECT_LE(box.right(), screen->width() - 1 - 20);
  EXPECT_LE(QFontMetrics(time->font()).horizontalAdvance(time->text()), time->contentsRect().width())
      << "the text is cut at both sides";
  // Shrinking the font would also make the text fit, so this check stops the width rule from being
  // met with small type.
  EXPECT_GE(time->font().pixelSize(), 60) << "still the large display font";
}

TEST(LineGraphAveraging, KeepsAtMost65PointsAndTheirMarks) {
  auto points = [](std::size_t n) {
    std::vector<ChartData> list;
    for (std::size_t i = 0; i < n; ++i)
      list.push_back({.value = static_cast<double>(i), .time = app::Instant(std::chrono::seconds(i))});
    return list;
  };
  EXPECT_TRUE(line_graph::getAutoAveragedChartData({}).empty());
  // The bucket size is the count divided by 65, rounded up. 66 and 130 points go in pairs, giving
  // 33 and 65; 131 points need threes, giving 43 full buckets and one of two.
  for (auto [n, expected] : std::vector<std::pair<std::size_t, std::size_t>>{{65, 65}, {66, 33}, {130, 65}, {131, 44}})
    EXPECT_EQ(line_graph::getAutoAveragedChartData(points(n)).size(), expected) << n;
  auto marked = points(66);
  // With 66 points in pairs, point 3 falls into bucket 1 together with point 2. That bucket is
  // marked, its value is (2 + 3) / 2, and its time is point 3's, not the middle of the two.
  marked[3].isMarked = true;
  const auto averaged = line_graph::getAutoAveragedChartData(marked);
  EXPECT_EQ(averaged[1].isMarked, std::optional<bool>(true));
  // An unmarked bucket leaves the mark unset and does not set it to false, which matters when
  // points are compared for equality.
  EXPECT_EQ(averaged[0].isMarked, std::nullopt);
  EXPECT_DOUBLE_EQ(averaged[1].value, 2.5);
  EXPECT_EQ(averaged[1].time, app::Instant(std::chrono::seconds(3)));
  // Bucket 43 holds only points 129 and 130, so the sum is divided by two, not by the bucket size
  // of three.
  const auto last = line_graph::getAutoAveragedChartData(points(131)).back();
  EXPECT_DOUBLE_EQ(last.value, 129.5) << "the last bucket is shorter";
}

TEST_F(RunScreensTest, TheResultsCountTheTimeOverTheThreshold) {
  LineGraphTrainingCompleted completed;
  completed.executionTime = 6min;
  completed.avgThreshold = 1.25;
  completed.minFeedback = 0.5;
  // Ten of forty points lie above the threshold of 1.0, which makes 25 percent. The 2 s come from
  // the points at 200 ms each, not from the run's length: a quarter of six minutes would be 90 s.
  for (int i = 0; i < 40; ++i) {
    completed.chartDataFeedback.push_back({.value = i < 10 ? 2.0 : 0.5});
    completed.chartDataThreshold.push_back({.value = 1.0});
  }
  const auto over = line_graph::overThreshold(completed.chartDataFeedback, completed.chartDataThreshold);
  EXPECT_EQ(over.percent, 25);
  EXPECT_EQ(over.time, 2s);
  // Empty lists give 0 and must not divide by the number of points.
  EXPECT_EQ(line_graph::overThreshold({}, {}).percent, 0);
  auto* screen = push(new BciLineGraphResultsScreen(completed, [] { return std::make_unique<FakeAudioPlayer>(); }));
  EXPECT_EQ(screen->overThresholdText(), "Over threshold 25%, 00:02");
  ASSERT_EQ(screen->rows().size(), 6u);
  EXPECT_EQ(screen->rows()[0].second, "06:00");
  // The average of 1.25 is shown with one decimal and its half goes up, to 1.3.
  EXPECT_EQ(screen->rows()[1].second, "1.3");
  // The cast holds because the factory passed to the screen makes a `FakeAudioPlayer`.
  auto* player = static_cast<FakeAudioPlayer*>(screen->player());
  EXPECT_FALSE(player->calls.empty()) << "the signal plays after the first frame";
  ASSERT_NE(screen->chart(), nullptr);
  EXPECT_EQ(screen->chart()->parentWidget(), screen->chartSlot());
  // The chart draws the averaged lists, not the raw ones. Forty points are under the limit of 65,
  // so their number stays the same here.
  EXPECT_EQ(screen->chart()->data().feedback, screen->averagedFeedback());
  EXPECT_EQ(screen->chart()->data().threshold, screen->averagedThreshold());
  EXPECT_EQ(screen->chart()->data().executionTime, 6min);
}

class LineGraphViewTest : public RunScreensTest {
 protected:
  // The view is built as a child of a start screen and fed through `setState`, so these tests
  // control its values without running a training.
  BciLineGraphWithCustomThresholdExecutionScreen* view() {
    auto* host = push(new stub::StartScreen);
    auto* made =
        new BciLineGraphWithCustomThresholdExecutionScreen(standardPlaylist(), QuickTrainingType::skillTraining, host);
    made->resize(390, 766);
    made->show();
    made->setState({.elapsedTime = 61s,
                    .threshold = 1.2,
                    .recommendedThreshold = 1.5,
                    .avgThreshold = 1.25,
                    .avrRelaxValue = 0.96,
                    .maxRelaxValue = 3.4});
    return made;
  }
  // Presses the slider where `value` lies on its scale of 0 to 4.
  static void drag(BciLineGraphWithCustomThresholdExecutionScreen* screen, double value) {
    auto* slider = screen->slider();
    // The track leaves 16 px free at each end. On a slider 332 px wide, 1.0 lies at 16 + 300 / 4 =
    // 91. The 4 has to match the slider's maximum, which the values given in `view()` produce.
    const int x = qRound(16 + (slider->width() - 32) * value / 4.0);
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(x, kTrainingsSliderHeight / 2));
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(x, kTrainingsSliderHeight / 2));
  }
  static void tapMark(BciLineGraphWithCustomThresholdExecutionScreen* screen) {
    QTest::mouseClick(screen->markButton()->tap(), Qt::LeftButton);
  }
};

// "Duration: " stands in grey before the time in white: the brightest pixel of each part.
TEST_F(LineGraphViewTest, DurationLeadIsGreyAndTheTimeWhite) {
  auto* screen = view();
  auto* label = screen->findChild<QLabel*>(QStringLiteral("lineGraphDuration"));
  ASSERT_TRUE(label);
  QImage image(label->size(), QImage::Format_RGB32);
  image.fill(Qt::black);
  // Only the children are drawn, without the window background, so the image stays black behind
  // the text and the brightest pixel belongs to a letter.
  label->render(&image, {}, {}, QWidget::DrawChildren);
  const int leadEnd = label->fontMetrics().horizontalAdvance(QStringLiteral("Duration: "));
  const int textEnd = label->fontMetrics().horizontalAdvance(screen->durationText());
  // Smoothed letter edges are darker than the text colour, so the maximum finds the colour itself.
  // Red alone is enough, as grey and white have equal channels.
  const auto brightest = [&](int from, int to) {
    int most = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = from; x < std::min(to, image.width()); ++x) most = std::max(most, qRed(image.pixel(x, y)));
    return most;
  };
  // The gaps around the border between lead and time keep the edge pixels of one part out of the
  // other's range.
  EXPECT_EQ(brightest(0, leadEnd - 2), 0xCC) << "the lead";
  EXPECT_EQ(brightest(leadEnd + 1, textEnd + 2), 0xFF) << "the time";
}

TEST_F(LineGraphViewTest, ShowsTheRunsValues) {
  auto* screen = view();
  EXPECT_EQ(screen->durationText(), "Duration: 01:01");
  EXPECT_EQ(screen->relaxationRowText(), "AVG 1.0   MAX 3.4");
  EXPECT_EQ(screen->thresholdRowText(), "AVG 1.3   START 1.2");
  EXPECT_EQ(line_graph::sliderMaximum(3.4, 1.5), 4);
  // 2.6 rounded up would be 3, yet the scale still ends at 4, so it is not just the larger value
  // rounded up.
  EXPECT_EQ(line_graph::sliderMaximum(0.2, 2.6), 4);
  ASSERT_NE(screen->slider(), nullptr);
  EXPECT_EQ(screen->slider()->inputs().maximum, 4);
  EXPECT_DOUBLE_EQ(screen->slider()->value(), 1.2) << "the slider starts at the state's threshold";
  EXPECT_EQ(screen->slider()->inputs().trainingType, QuickTrainingType::skillTraining);
}

TEST_F(LineGraphViewTest, ASecondMarkWaitsSixtySeconds) {
  auto* screen = view();
  EXPECT_EQ(screen->markText(), "ADD A MARK");
  EXPECT_TRUE(screen->markButton()->isEnabledMark());
  tapMark(screen);
  EXPECT_EQ(cubit->isChartMarkRequired, std::optional<bool>(true));
  // Clearing the flag lets the later checks see whether a new tap has set it again.
  cubit->isChartMarkRequired.reset();
  EXPECT_EQ(screen->markText(), "01:00");
  EXPECT_FALSE(screen->markButton()->isEnabledMark());
  advance(59s, 1s);
  // At 59 s the button still waits, so this tap must leave the flag empty; one second later the
  // same tap works.
  tapMark(screen);
  EXPECT_FALSE(cubit->isChartMarkRequired.has_value()) << "no mark before 60 s";
  advance(1s);
  EXPECT_TRUE(screen->isMarkAvailable());
  EXPECT_TRUE(screen->markButton()->isEnabledMark());
  tapMark(screen);
  EXPECT_EQ(cubit->isChartMarkRequired, std::optional<bool>(true));
}

TEST_F(LineGraphViewTest, OnlyTheLastDragIsAppliedThenTheSliderLocks) {
  auto* screen = view();
  const LineGraphTrainingInExecution next{.elapsedTime = 62s,
                                          .threshold = 1.2,
                                          .recommendedThreshold = 1.5,
                                          .avgThreshold = 1.25,
                                          .avrRelaxValue = 0.96,
                                          .maxRelaxValue = 3.4};
  drag(screen, 1.0);
  EXPECT_DOUBLE_EQ(screen->slider()->value(), 1.0);
  advance(2s);
  // The second drag comes 2 s after the first and starts the 3 s wait again, so the pending 1.0 is
  // dropped.
  drag(screen, 1.5);
  advance(1s);
  // The slider's inputs are refreshed when a state arrives, so one is sent before the elapsed
  // second is read.
  screen->setState(next);
  EXPECT_EQ(screen->slider()->inputs().changeElapsed, 1s) << "the thumb counts down the pending change";
  // Now 2.99 s have passed since the second drag and 4.99 s since the first. An empty threshold
  // shows that the first drag was cancelled, and the last 10 ms complete the wait.
  advance(2s - 10ms);
  EXPECT_FALSE(cubit->customThreshold.has_value());
  advance(10ms);
  EXPECT_EQ(cubit->customThreshold, std::optional<double>(1.5));
  EXPECT_FALSE(screen->isSliderEnabled());
  EXPECT_FALSE(screen->slider()->inputs().enabled) << "the slider shows its lock";
  drag(screen, 3.0);
  EXPECT_DOUBLE_EQ(screen->slider()->value(), 1.5) << "a locked slider does not move";
  advance(10s, 1s);
  screen->setState(next);
  EXPECT_GE(screen->slider()->inputs().lockElapsed, 10s);
  EXPECT_EQ(cubit->customThreshold, std::optional<double>(1.5)) << "a drag during the lock does nothing";
  // With the 10 s above this makes 120 s, after which the slider is free again.
  advance(110s, 1s);
  EXPECT_TRUE(screen->isSliderEnabled());
  EXPECT_TRUE(screen->slider()->inputs().enabled);
  drag(screen, 3.0);
  // The wait of 3 s also applies to the first drag after the lock, so the new value is not
  // expected sooner.
  advance(3s);
  EXPECT_EQ(cubit->customThreshold, std::optional<double>(3.0)) << "after the lock the slider moves again";
}

}  // namespace
}  // namespace lumaro::test
