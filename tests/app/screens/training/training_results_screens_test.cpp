// The results of the quick trainings: the level summary and its colours, the before/after
// columns with their labels, and the sleep, rainbow and not-enough-data screens.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>

#include "app/bloc/quick_training/quick_training_cubit.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/gui/screen_factory.h"
#include "app/gui/widget_scope.h"
#include "app/screens/training/results/training_results_screens.h"
#include "app/screens/training/widgets/compared_column_chart.h"
#include "app/screens/training/widgets/pulse_training_screens.h"
#include "app/screens/training/widgets/result_achieves.h"
#include "app/support/fakes/fake_audio_player.h"
#include "app/support/fakes/stated_quick_training_cubit.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using quick_training_state::TrainingCompleted;

// Pins the rules behind the result screens first as plain functions (level colours, reached level,
// bar heights, change texts) and then as widgets and whole screens showing the same numbers.
// Charts are also grabbed into images and checked by pixel. Screen tests put one shared holder on
// a page, build a screen under it and emit states, so the shown texts change the way they do after
// a training. Sound goes to a fake player whose calls are recorded, and a test that swaps the
// static player maker has to restore it.
TEST(ResultLevels, ColoursAndTheReachedLevel) {
  EXPECT_EQ(colorFromTrainingLevel(1), QColor::fromRgba(0xFFFFDE89));
  EXPECT_EQ(colorFromTrainingLevel(2), QColor::fromRgba(0xFF88FCBD));
  EXPECT_EQ(colorFromTrainingLevel(3), QColor::fromRgba(0xFF88BDFC));
  EXPECT_EQ(colorFromTrainingLevel(0), QColor::fromRgba(0xFF4C4C4C));
  EXPECT_EQ(colorFromTrainingLevel(4), QColor::fromRgba(0xFF4C4C4C));
  // A level counts as played when its duration is above zero, and the last such entry supplies
  // both percentage and level. In the first row the third entry has no duration, so the 35 % of
  // level 2 win. With nothing played the answer is 0 % at level 1, even if the list starts at
  // level 0.
  const struct {
    std::vector<TrainingLevelInfo> levels;
    ReachedLevel reached;
  } cases[] = {
      {{{.level = 1, .duration = 40s, .percent = 100}, {.level = 2, .duration = 25s, .percent = 35}, {.level = 2}},
       {35, 2}},
      {{{.level = 0}, {.level = 1}, {.level = 2}}, {0, 1}},
      {{}, {0, 1}},
      // The last played entry counts, also after an unplayed one.
      {{{.level = 1, .duration = 5s, .percent = 10}, {.level = 2}, {.level = 3, .duration = 1s, .percent = 4}}, {4, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(reachedLevel(c.levels), c.reached);
}

TEST(ComparedColumns, HeightsPercentagesAndLabels) {
  // Two pixels per percent, with the input limited to 0..100: 50 gives 100, while 101 stays at 200
  // and -5 at 0.
  EXPECT_EQ(calculateColumnHeight(-5), 0);
  EXPECT_EQ(calculateColumnHeight(0), 0);
  EXPECT_EQ(calculateColumnHeight(50), 100);
  EXPECT_EQ(calculateColumnHeight(100), 200);
  EXPECT_EQ(calculateColumnHeight(101), 200);
  // The change is (after - before) / before in percent, cut towards zero and signed, so no change
  // reads +0%. In floating point 0.6 - 0.5 is slightly under 0.1, which makes 19.99... and thus
  // +19%. A zero before would divide by zero, hence no label.
  const struct {
    double before, after;
    std::optional<QString> label;
  } cases[] = {
      {0.5, 0.75, "+50%"}, {0.5, 0.25, "-50%"},    {0.5, 0.6, "+19%"},  // truncated: the ratio falls just below 20
      {0.5, 0.5, "+0%"},   {0, 0.4, std::nullopt},                      // no change from a zero
  };
  for (const auto& c : cases)
    EXPECT_EQ(columnChangeText({.before = c.before, .after = c.after}), c.label) << c.before << " " << c.after;
  EXPECT_EQ(bandColor(FeedbackDataType::alpha), QColor::fromRgba(0xFF55CF6C));
  EXPECT_EQ(bandColor(FeedbackDataType::beta), QColor::fromRgba(0xFFF55F65));
  EXPECT_EQ(bandColor(FeedbackDataType::theta), QColor::fromRgba(0xFFD088FC));
}

class ResultsTest : public KitFixture {
 protected:
  static ColumnChartPreviousAfter record(double before, double after, FeedbackDataType band) {
    return {.before = before, .after = after, .feedbackDataType = band};
  }
};

TEST_F(ResultsTest, ColumnChartShowsItsBarsAndOnlyTheAfterLabel) {
  // Heights are limited, the label is not. For 1.4 to -0.1 the bars stop at 200 and 0, yet the
  // text uses the raw values: -1.5 / 1.4 is -107 %. Values are shares of 1, so 0.5 is 50 % and 100
  // pixels high.
  const struct {
    double before, after;
    int beforeHeight, afterHeight;
    QString label;  // empty: none
  } cases[] = {
      {0.5, 0.75, 100, 150, "+50%"},
      {0.5, 0.25, 100, 50, "-50%"},
      {0, 0.75, 0, 150, ""},
      {1.4, -0.1, 200, 0, "-107%"},
  };
  for (const auto& c : cases) {
    ComparedColumnChart chart(record(c.before, c.after, FeedbackDataType::alpha));
    // Fixed at 20 pixels more than the tallest possible bar of 200.
    EXPECT_EQ(chart.height(), 220);
    EXPECT_EQ(chart.beforeHeight(), c.beforeHeight);
    EXPECT_EQ(chart.afterHeight(), c.afterHeight);
    // A missing label is a null pointer, mapped here to a null QString, which Qt treats as equal
    // to the empty text in the table.
    EXPECT_EQ(chart.changeLabel() ? chart.changeLabel()->text() : QString(), c.label);
  }
}

TEST_F(ResultsTest, ColumnChartPaintsTheBeforeBarFaintAndStripedAndTheAfterBarFull) {
  ComparedColumnChart chart(record(0.5, 0.75, FeedbackDataType::beta));
  // On a black background a translucent colour comes out dark, so the strength of the paint can be
  // read from the red channel alone.
  QPalette black = chart.palette();
  black.setColor(QPalette::Window, Qt::black);
  chart.setPalette(black);
  chart.setAutoFillBackground(true);
  chart.resize(100, 220);
  chart.show();
  QCoreApplication::processEvents();
  const QImage image = chart.grab().toImage();
  // Near the top of the after bar the band colour is nearly full; near the top of the
  // before bar it is at most 40 %.
  const QColor afterTop = image.pixelColor(75, 220 - 150 + 10);
  // Bars stand on the bottom edge of the 220 pixel chart, so a 100 pixel bar begins at y = 120 and
  // this samples y = 130. The x values 25 and 75 are the middles of the left and right halves.
  const QColor beforeTop = image.pixelColor(25, 220 - 100 + 10);
  // The beta colour has red 0xF5, which is 245. At full strength that clears 200, and at 40 % it
  // is 98, below the limit of 120.
  EXPECT_GT(afterTop.red(), 200);
  EXPECT_LT(beforeTop.red(), 120);
  // The stripes: along one row of the before bar the colour varies.
  QSet<QRgb> seen;
  // Row y = 170 lies inside the before bar, whose top is at 120. At least three different colours
  // are needed, which a flat fill can't give.
  for (int x = 5; x < 45; ++x) seen.insert(image.pixel(x, 220 - 50));
  EXPECT_GT(seen.size(), 2);
}

TEST_F(ResultsTest, ResultAchievesHeadlineRainbowAndLevelRow) {
  ResultAchieves played({{.threshold = 1.25, .level = 1, .duration = 40s, .percent = 100},
                         {.threshold = 2.0, .level = 2, .duration = 25s, .percent = 35},
                         {.level = 2}});
  EXPECT_EQ(played.headline(), "35%");
  EXPECT_EQ(played.levelLine(), "Training level 2");
  EXPECT_EQ(played.columnTexts(0), (QStringList{"Level 1", "100%", "1.3", "00:40"}));
  EXPECT_EQ(played.columnColor(0), QColor::fromRgba(0xFFFFDE89));
  EXPECT_EQ(played.columnTexts(1), (QStringList{"Level 2", "35%", "2.0", "00:25"}));
  // The title counts columns from 1 and ignores the entry's own level, which is 2 here. An
  // unplayed column has no percentage, threshold or time, and takes the same grey as a level
  // outside 1..3.
  EXPECT_EQ(played.columnTexts(2), (QStringList{"Level 3", "--"}));
  EXPECT_EQ(played.columnColor(2), QColor::fromRgba(0xFF4C4C4C));
  // That is 226 wide and 121 high, enough for a half circle and not a full one.
  EXPECT_EQ(played.rainbow()->size(), QSize(2 * 105 + 16, 105 + 16));

  ResultAchieves none({{.level = 0}, {.level = 1}, {.level = 2}});
  EXPECT_EQ(none.headline(), "0%");
  EXPECT_EQ(none.levelLine(), "Training level 1");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(none.columnTexts(i), (QStringList{"Level " + QString::number(i + 1), "--"}));
}

TEST_F(ResultsTest, RainbowFillsEachArcByItsPercent) {
  LevelsRainbow rainbow({{.level = 1, .duration = 1s, .percent = 100}, {.level = 2, .duration = 1s, .percent = 50}});
  rainbow.show();
  const QImage image = rainbow.grab().toImage();
  const QPointF centre = rainbow.centre();
  // Finds the pixel on the half circle at a given radius, counting degrees from its left end over
  // the top. Image y grows downwards, so 180 + 90 = 270 degrees has sine -1 and lands straight
  // above the centre.
  auto at = [&](double radius, double degreesFromLeft) {
    const double a = qDegreesToRadians(180 + degreesFromLeft);
    return image.pixelColor(qRound(centre.x() + radius * std::cos(a)), qRound(centre.y() + radius * std::sin(a)) - 1);
  };
  EXPECT_EQ(at(35, 160), QColor::fromRgba(0xFFFFDE89)) << "level 1 full";
  // Half of the 180 degree arc is 90, so a point at 30 degrees is filled, and the one at 150 below
  // still shows the track.
  EXPECT_EQ(at(70, 30), QColor::fromRgba(0xFF88FCBD)) << "level 2 up to the top";
  EXPECT_EQ(at(70, 150), QColor::fromRgba(0xFF2E2E2E)) << "level 2's track beyond half";
}

// --- Screens ---

class ResultsScreensTest : public KitFixture {
 protected:
  // The player made last, not owned; each new player overwrites it.
  FakeAudioPlayer* player = nullptr;
  // The screen receives ownership while the test keeps a raw pointer, valid as long as the screen
  // keeps its player. The maker captures this fixture and must not be called after the test ends.
  TrainingResultsFrame::PlayerMaker recordingPlayer() {
    return [this] {
      auto made = std::make_unique<FakeAudioPlayer>();
      player = made.get();
      return made;
    };
  }
  // The 754 s are 12 x 60 + 34, which the screens show as 12:34.
  static TrainingCompleted completed(std::vector<ColumnChartPreviousAfter> records) {
    TrainingCompleted state;
    state.achievedLevel = 3;
    state.executionTime = 754s;
    state.columnChartPreviousAfter = std::move(records);
    return state;
  }
  std::shared_ptr<StatedQuickTrainingCubit> cubit = std::make_shared<StatedQuickTrainingCubit>();
};

TEST_F(ResultsScreensTest, SleepResultsBelowLevelTwoShowOnlyNotEnoughData) {
  for (int level : {0, 1}) {
    QWidget page;
    provide<QuickTrainingCubit>(&page, [this] { return std::shared_ptr<QuickTrainingCubit>(cubit); });
    auto* screen = new TrainingForSleepResultsScreen(level, recordingPlayer(), &page);
    // Even a completed state with records, arriving after the screen was built, must not replace
    // the notice: the level given to the constructor decides.
    cubit->emitForTest(completed({{.before = 10, .after = 12}}));
    EXPECT_EQ(screen->shownTexts(),
              (QStringList{"Result", "Not enough data",
                           "We couldn’t gather enough data for a complete analysis. It seems the session may have "
                           "ended early. Feel free to try again when you're ready."}))
        << level;
  }
}

TEST_F(ResultsScreensTest, SleepResultsDescribeTheChangeOfEachBand) {
  // The function returns the number without a percent sign: 10 to 12 is +20, 10 to 7 is -30. The
  // screen adds the sign, as the texts checked further down show.
  const struct {
    std::vector<ColumnChartPreviousAfter> records;
    QString alpha, beta, theta;
  } cases[] = {
      {{{10, 12, FeedbackDataType::alpha}, {10, 7, FeedbackDataType::beta}, {10, 10, FeedbackDataType::theta}},
       "+20",
       "-30",
       "+0"},
      // A band with nothing before it has no change: a dash.
      {{{0, 12, FeedbackDataType::alpha}, {10, 7, FeedbackDataType::beta}, {0, 0, FeedbackDataType::theta}},
       "—",
       "-30",
       "—"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(sleepBandChangeText(c.records, FeedbackDataType::alpha), c.alpha);
    EXPECT_EQ(sleepBandChangeText(c.records, FeedbackDataType::beta), c.beta);
    EXPECT_EQ(sleepBandChangeText(c.records, FeedbackDataType::theta), c.theta);
  }
  QWidget page;
  provide<QuickTrainingCubit>(&page, [this] { return std::shared_ptr<QuickTrainingCubit>(cubit); });
  auto* screen = new TrainingForSleepResultsScreen(3, recordingPlayer(), &page);
  // Before any completed state arrives the screen names the state it can't show, so a wrong set-up
  // is visible at once.
  EXPECT_TRUE(screen->shownTexts().join('\n').startsWith("Result\nNO HANDLED STATE: QuickTrainingState.noDevice"));
  // The screen was built before this, so the new texts prove that it listens to the holder and
  // doesn't just read it once.
  cubit->emitForTest(completed(cases[0].records));
  const QStringList texts = screen->shownTexts();
  EXPECT_EQ(texts.mid(0, 3), (QStringList{"Result", "12:34", "Training time"}));
  EXPECT_TRUE(texts.contains("+20%"));
  EXPECT_TRUE(texts.contains("-30%"));
  EXPECT_TRUE(texts.contains("+0%"));
  for (const char* legend : {"alpha", "beta", "theta", "Before", "After"})
    EXPECT_TRUE(texts.contains(legend)) << legend;
  EXPECT_TRUE(texts.last().contains("Alpha rhythm: +20%, Beta rhythm: -30%, and Theta rhythm: +0%."))
      << texts.last().toStdString();
  EXPECT_EQ(screen->findChildren<ComparedColumnChart*>().size(), 3u);
  // Another state leaves the content as it is.
  cubit->emitForTest(QuickTrainingState::trainingCanceled());
  // Leaving the completed state must not wipe results the user is still reading.
  EXPECT_EQ(screen->shownTexts(), texts);
}

TEST_F(ResultsScreensTest, RainbowAndSleepResultsPlayTheSignalAndOkStartsOverOnTheTrainingsTab) {
  QWidget page;
  provide<QuickTrainingCubit>(&page, [this] { return std::shared_ptr<QuickTrainingCubit>(cubit); });
  std::vector<TrainingResultsFrame*> frames;
  frames.push_back(
      new BciRainbowResultsScreen({{.level = 1, .duration = 40s, .percent = 100}}, recordingPlayer(), &page));
  // Saved before the next screen is built, because its maker call replaces the pointer.
  FakeAudioPlayer* rainbowPlayer = player;
  frames.push_back(new TrainingForSleepResultsScreen(2, recordingPlayer(), &page));
  FakeAudioPlayer* sleepPlayer = player;
  EXPECT_TRUE(rainbowPlayer->calls.isEmpty());
  // Playing is queued during construction, so the call lists are still empty above. Delivering the
  // pending queued calls for all receivers starts both players without running an event loop.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  for (FakeAudioPlayer* played : {rainbowPlayer, sleepPlayer}) {
    EXPECT_EQ(played->calls, QStringList({"setVolume", "setSource", "play"}));
    // std::get throws if the source is of another kind, so this also checks that the sound is a
    // bundled asset.
    EXPECT_EQ(std::get<AudioAssetSource>(*played->current).path, "audio/signal.mp3");
  }
  EXPECT_EQ(frames[0]->footer()->primary()->text(), "Ok");
  NotEnoughDataResultsScreen notEnough;
  EXPECT_EQ(notEnough.player(), nullptr);
  EXPECT_EQ(notEnough.footer()->primary()->text(), "Ok");
}

TEST_F(ResultsScreensTest, TheFactoryBuildsTheThreeScreensFromTheirArguments) {
  registerTrainingResultsScreens(screenFactory());
  const TrainingResultsFrame::PlayerMaker productPlayers = TrainingResultsFrame::defaultPlayerMaker();
  // The factory takes no player argument, so the fake has to come in through the static default.
  // It captures this fixture, which is why the old maker goes back before the test ends.
  TrainingResultsFrame::defaultPlayerMaker() = recordingPlayer();
  const std::vector<TrainingLevelInfo> levels{{.level = 1, .duration = 40s, .percent = 64}};
  std::unique_ptr<QWidget> rainbow(
      screenFactory().create({QStringLiteral("BciRainbowResultsScreen"), QVariant::fromValue(levels)}));
  auto* shown = dynamic_cast<BciRainbowResultsScreen*>(rainbow.get());
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->result()->headline(), "64%");
  std::unique_ptr<QWidget> sleep(
      screenFactory().create({QStringLiteral("TrainingForSleepResultsScreen"), QVariant(4)}));
  ASSERT_TRUE(dynamic_cast<TrainingForSleepResultsScreen*>(sleep.get()));
  // The static cast is valid because the assertion above has already proved the type.
  EXPECT_EQ(static_cast<TrainingForSleepResultsScreen*>(sleep.get())->achievedLevel(), 4);
  std::unique_ptr<QWidget> notEnough(screenFactory().create({QStringLiteral("NotEnoughDataResultsScreen")}));
  EXPECT_TRUE(dynamic_cast<NotEnoughDataResultsScreen*>(notEnough.get()));
  TrainingResultsFrame::defaultPlayerMaker() = productPlayers;
}

TEST_F(ResultsScreensTest, PulseResultsShowTheLevelSummary) {
  PulseTrainingResultsScreen screen(
      {{.level = 1, .duration = 60s, .percent = 100}, {.level = 2, .duration = 30s, .percent = 60}}, recordingPlayer());
  // The summary is a pointer and is dereferenced below, so a null one has to stop the test here.
  ASSERT_TRUE(screen.result());
  EXPECT_EQ(screen.result()->headline(), "60%");
  EXPECT_EQ(screen.result()->levelLine(), "Training level 2");
}

}  // namespace
}  // namespace lumaro::test
