// The pure parts of the calibration and IAF screens: the settings holder over typed
// preferences, the ring and gauge geometry, the IAF bands and scale, the statistics
// elements' texts, colours, steps and points, and the chart kit's paths.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <QPainterPath>

#include <cmath>
#include <limits>
#include <numbers>

#include "app/bloc/calibration/calibration_settings_bloc.h"
#include "app/component_library/charts/chart_kit.h"
#include "app/generated/l10n.h"
#include "app/screens/calibration/calibration_ring.h"
#include "app/screens/calibration/confetti.h"
#include "app/screens/calibration/iaf_welcome_logic.h"
#include "app/screens/calibration/stats/stats_graph_widget.h"
#include "app/screens/calibration/stats/stats_horizontal_widget.h"
#include "app/screens/calibration/stats/stats_logic.h"
#include "app/screens/calibration/stats/stats_multi_graph_widget.h"
#include "app/screens/calibration/stats/stats_widget.h"
#include "app/support/captured_messages.h"
#include "app/support/fakes/fake_preferences.h"
#include "app/support/kit_fixture.h"
#include "app/support/scoped_language.h"
#include "app/theme/app_typography.h"

namespace lumaro::test {
namespace {

using ::testing::ElementsAre;
constexpr double pi = std::numbers::pi;
const double nan = std::numeric_limits<double>::quiet_NaN();

// ---- Calibration settings holder ------------------------------------------------------

class CalibrationSettingsBlocTest : public testing::Test {
 protected:
  // Subscribing publishes nothing by itself: a later test reads an empty states list after a Get
  // that finds nothing stored. The members are initialised before this body runs, so the callback
  // can append to states.
  CalibrationSettingsBlocTest() {
    subscription = bloc.onState([this](const CalibrationState& s) { states.push_back(s.toString()); });
  }
  std::shared_ptr<FakePreferences> preferences = std::make_shared<FakePreferences>();
  // The holder gets a function that returns the store, not the store itself. The lambda reads
  // preferences through this, so preferences is declared first, and each test can change the
  // fake's contents after the holder exists.
  CalibrationSettingsBloc bloc{[this] { return preferences; }};
  Subscription subscription;
  std::vector<QString> states;
};

TEST_F(CalibrationSettingsBlocTest, KeysArePrefixedWithThePartOfTheAddressBeforeTheFirstAt) {
  struct Case {
    QString email, prefix;
  } cases[] = {{"ana@example.org", "ana"}, {"a@b@c", "a"}, {"", ""}, {"plain", "plain"}};
  for (const auto& c : cases) {
    // ElementsAre matches the whole list, so writes left over from the previous address would fail
    // the next case. The order counts too: volume, sound, then the automatic flag.
    preferences->writes.clear();
    bloc.add(CalibrationSettingsSave{c.email, true, BciSound::clock3, 30});
    // An empty address gives an empty prefix, so its keys start with the underscore, and an
    // address without an at sign is used whole. For "a@b@c" the cut is at the first at sign, which
    // leaves "a".
    EXPECT_THAT(preferences->writes, ElementsAre(c.prefix + "_calibrationVolume", c.prefix + "_calibrationSound",
                                                 c.prefix + "_autoCalibration"))
        << c.email.toStdString();
  }
}

TEST_F(CalibrationSettingsBlocTest, AStoreRoundTripsAndPublishesLoadingDoneData) {
  bloc.add(CalibrationSettingsGet{"ana@example.org"});
  EXPECT_TRUE(states.empty());  // nothing stored: the state stays data(100.0, false, tick)
  EXPECT_EQ(bloc.state(), initialCalibrationState());
  bloc.add(CalibrationSettingsSave{"ana@example.org", true, BciSound::clock3, 30});
  // std::get throws when the variant holds another type, so these three lines also fix the stored
  // types: the volume is written as a double although 30 was passed, and the sound as a 64-bit
  // integer.
  EXPECT_EQ(std::get<double>(preferences->values["ana_calibrationVolume"]), 30.0);
  EXPECT_EQ(std::get<std::int64_t>(preferences->values["ana_calibrationSound"]), 5);
  EXPECT_EQ(std::get<bool>(preferences->values["ana_autoCalibration"]), true);
  ASSERT_EQ(states.size(), 3u);
  EXPECT_TRUE(states[0].startsWith("CalibrationState.loading("));
  EXPECT_TRUE(states[1].startsWith("CalibrationState.done("));
  EXPECT_TRUE(states[2].startsWith("CalibrationState.data("));

  // A second holder over the same store has no memory of the save, so the values it reports must
  // have come from the preferences.
  CalibrationSettingsBloc fresh{[this] { return preferences; }};
  fresh.add(CalibrationSettingsGet{"ana@example.org"});
  EXPECT_EQ(fresh.state(), CalibrationState::data(30, true, BciSound::clock3));
}

TEST_F(CalibrationSettingsBlocTest, ABadStoredValueKeepsTheDefaultsAndAFailedWriteRestoresTheHeldSettings) {
  CapturedMessages logs;
  // Two sound numbers lie outside the accepted range, one on each side, and two values have the
  // wrong type: text for the volume and a double for the flag. None of them may reach the state.
  const std::vector<std::pair<QString, FakePreferences::Value>> bad = {
      {"ana_calibrationSound", std::int64_t{8}},
      {"ana_calibrationSound", std::int64_t{-1}},
      {"ana_calibrationVolume", QStringLiteral("loud")},
      {"ana_autoCalibration", 1.0}};
  for (const auto& [key, value] : bad) {
    // Assigning the whole map leaves one bad entry alone in the store, so a failure points at that
    // key.
    preferences->values = {{key, value}};
    bloc.add(CalibrationSettingsGet{"ana@example.org"});
    EXPECT_EQ(bloc.state(), initialCalibrationState()) << key.toStdString();
  }
  // Zero is the lowest accepted sound number. Loading it also makes the held state differ from the
  // defaults, which the failed write below relies on.
  preferences->values = {{"ana_calibrationSound", std::int64_t{0}}};
  bloc.add(CalibrationSettingsGet{"ana@example.org"});
  EXPECT_EQ(bloc.state().calibrationSound(), BciSound::birds);  // loads, though no card shows it

  states.clear();
  // The sound is the second of the three writes, so the save breaks off midway. Loading is then
  // followed directly by the held settings, without a done state, which makes two states instead
  // of three.
  preferences->failWriteOf = "ana_calibrationSound";
  bloc.add(CalibrationSettingsSave{"ana@example.org", true, BciSound::clock1, 40});
  ASSERT_EQ(states.size(), 2u);
  EXPECT_TRUE(states[0].startsWith("CalibrationState.loading("));
  // The sound is birds, as loaded above, and not the default tick: a failed save goes back to what
  // was held before it, not to the initial state.
  EXPECT_EQ(bloc.state(), CalibrationState::data(100, false, BciSound::birds));
}

// ---- Ring, IAF bands, scale and star --------------------------------------------------

TEST(CalibrationRingGeometry, EightyFiveStepsClockwiseFromTheTopWithGaps) {
  const auto segments = calibration_ring::segments(40);
  ASSERT_EQ(segments.size(), 85u);
  EXPECT_DOUBLE_EQ(segments[0].start, 0);
  // There is a gap after the last segment as well, so 85 sweeps and 85 gaps of π/80 fill the
  // circle. Each sweep is therefore 2π/85 − π/80 = 3π/272.
  EXPECT_NEAR(segments[84].start + segments[84].sweep + pi / 80, 2 * pi, 1e-12);
  EXPECT_NEAR(segments[1].start - segments[0].start - segments[0].sweep, pi / 80, 1e-12);
  EXPECT_EQ(std::count_if(segments.begin(), segments.end(), [](auto& s) { return s.filled; }), 40);
  // A count above the number of segments fills the whole ring and adds no segments: 200 gives 85.
  const auto full = calibration_ring::segments(200);
  EXPECT_EQ(std::count_if(full.begin(), full.end(), [](auto& s) { return s.filled; }), 85);
  EXPECT_EQ(calibration_ring::segmentColor(true, false), QColor(Qt::white));
  EXPECT_EQ(calibration_ring::segmentColor(true, true), QColor(0xFFFF4A54));
  EXPECT_EQ(calibration_ring::segmentColor(false, true), QColor(0xFF535151));
}

TEST(IafWelcomeLogic, BandsBarsAndPositions) {
  ScopedLanguage english("en");
  // Upper limits belong to the lower band: 9.5 is still creator and 10.5 still manager, while 0.01
  // more moves on to the next. Zero means no measurement and gives flat bars and an empty title.
  struct Case {
    double v;
    iaf::Band band;
    std::array<double, 5> bars;
    QString title;
  } cases[] = {
      {9.5, iaf::Band::creator, {1.0, 0.8, 0.65, 0.3, 0.2}, "Creator"},
      {9.51, iaf::Band::manager, {0.2, 0.8, 1.0, 0.4, 0.3}, "Manager"},
      {10.5, iaf::Band::manager, {0.2, 0.8, 1.0, 0.4, 0.3}, "Manager"},
      {10.51, iaf::Band::geek, {0.2, 0.35, 0.5, 1.0, 0.9}, "Geek"},
      {0, iaf::Band::none, {0, 0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(iaf::bandOf(c.v), c.band) << c.v;
    EXPECT_EQ(iaf::bars(c.band), c.bars) << c.v;
    EXPECT_EQ(iaf::typeTitle(c.band, S::current()), c.title) << c.v;
  }
  // This colour is translucent, with alpha 0xC0. It is compared through rgba() because building a
  // QColor from a plain QRgb number drops the alpha and makes the colour opaque.
  EXPECT_EQ(iaf::bandColor(iaf::Band::creator).rgba(), 0xC0C566FFu);
  EXPECT_EQ(iaf::bandColor(iaf::Band::none), QColor(0xFF616161));
  // The scale runs from 7 to 13, so the position is (v − 7) / 6: for 10 that is 3 / 6 = 0.5.
  EXPECT_NEAR(iaf::indicatorPosition(7), 0, 1e-12);
  EXPECT_NEAR(iaf::indicatorPosition(10), 0.5, 1e-12);
  EXPECT_NEAR(iaf::indicatorPosition(13), 1, 1e-12);
  EXPECT_EQ(iaf::valueText(10.24), "10.2");
  // Ticks: at position 0.5 the tick whose interval holds (0.51 × 12 = 6.12) is tick 6.
  std::vector<int> lit;
  for (int i = 0; i < iaf::kTicks; ++i)
    if (iaf::isTickLit(i, 0.5)) lit.push_back(i);
  EXPECT_THAT(lit, ElementsAre(6));
  // The added 0.01 keeps the left end inside the first interval: (0 + 0.01) × 12 = 0.12, which is
  // tick 0.
  EXPECT_TRUE(iaf::isTickLit(0, 0));
  EXPECT_TRUE(iaf::isTickLit(11, 0.9899));  // (p + 0.01) × 12 = 11.9988: tick 11
  // Ticks are half a unit apart, starting at 7: tick 6 is 7 + 6 × 0.5 = 10 and tick 12 is 13.
  EXPECT_EQ(iaf::tickLabel(0), "7");
  EXPECT_EQ(iaf::tickLabel(6), "10");
  EXPECT_EQ(iaf::tickLabel(12), "13");
}

TEST(IafWelcomeLogic, TheStarIsAClosedFivePointedPathAroundItsCentre) {
  // Width 20: outer radius 10, inner radius 4, centre (10, 10). The first line goes to the
  // start point itself, which the path drops.
  const QPainterPath star = drawStar(20);
  ASSERT_EQ(star.elementCount(), 11);  // the move, nine lines and the closing line
  EXPECT_EQ(QPointF(star.elementAt(0)), QPointF(20, 10));
  // Corners follow each other at steps of π/5 and alternate between the radii: odd elements lie on
  // the inner circle, even ones on the outer.
  EXPECT_NEAR(star.elementAt(1).x, 10 + 4 * std::cos(pi / 5), 1e-9);
  EXPECT_NEAR(star.elementAt(1).y, 10 + 4 * std::sin(pi / 5), 1e-9);
  EXPECT_NEAR(star.elementAt(2).x, 10 + 10 * std::cos(2 * pi / 5), 1e-9);
  EXPECT_NEAR(star.elementAt(2).y, 10 + 10 * std::sin(2 * pi / 5), 1e-9);
  EXPECT_EQ(QPointF(star.elementAt(10)), QPointF(20, 10));
}

TEST(Confetti, ABurstBlowsThirtyParticlesOutThatFallAndLeave) {
  // The second argument seeds the random numbers. Another system with the same seed must produce
  // the same burst, as the comparison below checks.
  ConfettiSystem system({}, 7);
  system.trigger({100, 100}, std::chrono::milliseconds(0));
  ASSERT_EQ(system.particles().size(), 30u);
  for (const auto& p : system.particles()) {
    const double speed = std::hypot(p.velocity.x(), p.velocity.y());
    EXPECT_GE(speed, 10);
    EXPECT_LE(speed, 20);
    EXPECT_GE(p.size.width(), 20);
    EXPECT_LE(p.size.width(), 30);
  }
  ConfettiSystem same({}, 7);
  same.trigger({100, 100}, std::chrono::milliseconds(0));
  EXPECT_EQ(same.particles()[5].velocity, system.particles()[5].velocity);  // seeded
  // The clock moves on 16 ms a frame, from 3000 ms to 3000 + 599 × 16 = 12584 ms after the trigger
  // at 0. By then no particle may be left in the list.
  for (int frame = 0; frame < 600; ++frame) system.step(1, std::chrono::milliseconds(3000 + frame * 16), 800);
  EXPECT_TRUE(system.particles().empty());
}

// ---- Statistics elements ----------------------------------------------------------------

TEST(StatsElements, GaugeTextsColoursAndSteps) {
  ScopedLanguage english("en");
  using T = stats::StatsWidgetType;
  // An alpha of 51 out of 255 is 20 percent. This white is the ring colour of a gauge that has no
  // value.
  const QColor white20(255, 255, 255, 51), green(0xFF8BFF89), yellow(0xFFFFDE89), red(0xFFFF626A);
  struct Case {
    T type;
    // A missing value can arrive as nullopt or NaN, and for iAPF and iAF also as 0.0, which is not
    // a possible reading there.
    std::optional<double> value;
    // The sign does not count, only the distance: 0.5 is still green, −0.51 and 1.0 are yellow,
    // and 1.2 is red.
    double deviation;
    // Percentages are cut towards zero, so 4.9 reads "+4%" and −0.3 reads "0%" without a sign. The
    // iAPF and iAF values are rounded to one decimal instead, so 10.46 reads "10.5".
    QString text;
    // The gauge has 19 steps, and 25 percent stops at that limit. The iAF cases fill all 19 even
    // without a value, and −0.3 percent still lights one step although its text is "0%".
    int steps;
    QColor ring;
  } cases[] = {
      {T::percentIAPF, std::nullopt, 0, "N/A", 0, white20},
      {T::iAPF, 0.0, 0, "N/A", 0, white20},
      {T::iAF, 0.0, 0, "N/A", 19, white20},
      {T::percentIAPF, nan, 0, "N/A", 0, white20},
      {T::percentIAPF, 4.9, 0, "+4%", 4, green},
      {T::percentIAPF, 25.0, 0, "+25%", 19, green},
      {T::percentIAPF, -0.3, 0, "0%", 1, red},
      {T::iAPF, 10.46, 0.5, "10.5", 9, green},
      {T::iAPF, 10.46, -0.51, "10.5", 9, yellow},
      {T::iAPF, 10.46, 1.0, "10.5", 9, yellow},
      {T::iAPF, 10.46, 1.2, "10.5", 9, red},
      {T::iAPF, 0.46, 0, ".5", 1, green},
      {T::iAF, 9.8, 0, "9.8", 19, green},
  };
  for (const auto& c : cases) {
    StatsWidget gauge(c.type, c.value, c.deviation);
    EXPECT_EQ(gauge._getValStr(), c.text);
    EXPECT_EQ(gauge._getCurrentStep(), c.steps) << c.text.toStdString();
    EXPECT_EQ(gauge._getColor(), c.ring) << c.text.toStdString();
  }
  EXPECT_EQ(StatsWidget(T::iAF, 9.8)._getText(), "iAF");
  EXPECT_EQ(StatsWidget(T::percentIAPF, 1.0)._getText(), "iAPF");
  EXPECT_EQ(StatsWidget(T::iAPF, std::nullopt)._getGradient().first, QColor(0xFF2E2E2E));
  const auto segments = stats::gaugeSegments();
  ASSERT_EQ(segments.size(), 19u);
  // The arc is symmetric about angle 0 and spans 218π/152 in all. Nineteen sweeps of π/76 take
  // 38π/152 of it, which leaves 180π/152 for the 18 gaps.
  EXPECT_NEAR(segments[0].start, -109 * pi / 152, 1e-12);
  EXPECT_NEAR(segments[0].sweep, pi / 76, 1e-12);
  EXPECT_NEAR(segments[18].start + segments[18].sweep, 109 * pi / 152, 1e-12);
}

// Beside the translated badge, a gauge without a value speaks the same language.
TEST(StatsElements, AMissingValueReadsNotAvailableInTheCurrentLanguage) {
  using T = stats::StatsWidgetType;
  ScopedLanguage russian("ru");
  const QString notAvailable = QStringLiteral("Н/Д");
  for (const auto& [type, value] :
       {std::pair<T, std::optional<double>>{T::iAF, std::nullopt}, {T::iAPF, 0.0}, {T::percentIAPF, std::nan("")}})
    EXPECT_EQ(StatsWidget(type, value)._getValStr(), notAvailable);
  // These helpers take a plain double, so NaN is their sign for a missing value. Zero is an
  // ordinary number to them and is written as "0.0".
  EXPECT_EQ(stats::oneDecimal(std::nan("")), notAvailable);
  EXPECT_EQ(stats::truncatedText(std::nan("")), notAvailable);
}

TEST(StatsElements, NumbersFollowTheLanguageWithoutALeadingZero) {
  {
    // Each language is held by a scoped object, so the blocks end one before the next begins.
    ScopedLanguage english("en");
    EXPECT_EQ(stats::oneDecimal(10.46), "10.5");
    EXPECT_EQ(stats::oneDecimal(0.5), ".5");
    EXPECT_EQ(stats::oneDecimal(-0.5), "-.5");
    // Zero, and what rounds to it, keeps its zero: "AVG 0.0", not "AVG .0".
    EXPECT_EQ(stats::oneDecimal(0), "0.0");
    // −0.04 rounds to zero and must lose its minus sign too, so the check has to look at the
    // rounded number, not at the input.
    EXPECT_EQ(stats::oneDecimal(-0.04), "0.0");
    EXPECT_EQ(stats::averageText(0, S::current()), "AVG 0.0");
  }
  {
    ScopedLanguage spanish("es");
    EXPECT_EQ(stats::oneDecimal(10.46), "10,5");
  }
}

TEST(StatsElements, DeviationGraphPointsAndHighlightedColumns) {
  // Value i sits at x = 2i + 1, the middle of a column two units wide. The average is added at
  // both edges, here x = 0 and 2 × 3 = 6, so the line spans the full width.
  EXPECT_THAT(stats::deviationGraphPoints({10, 11, 9}, 10.2),
              ElementsAre(QPointF(0, 10.2), QPointF(1, 10), QPointF(3, 11), QPointF(5, 9), QPointF(6, 10.2)));
  // A difference of exactly 0.5 from the average still counts as highlighted.
  EXPECT_TRUE(stats::isColumnHighlighted(10.5, 10.0));
  EXPECT_FALSE(stats::isColumnHighlighted(10.51, 10.0));
  EXPECT_THAT(stats::multiGraphPoints({9, 10}), ElementsAre(QPointF(1, 9), QPointF(3, 10)));
}

TEST(StatsElements, BarsSelectionAndDetailLine) {
  // Bars measure the range from 6 to 14: (10 − 6) / 8 × 80 = 40. Values below 6 would come out
  // negative and are held at 0.
  EXPECT_DOUBLE_EQ(stats::iafBarHeight(10, 80), 40);
  EXPECT_DOUBLE_EQ(stats::iafBarHeight(14, 80), 80);
  EXPECT_DOUBLE_EQ(stats::iafBarHeight(5.5, 80), 0);
  EXPECT_DOUBLE_EQ(stats::iafBarHeight(0, 80), 0);
  EXPECT_EQ(stats::initialSelection(5), 4);
  EXPECT_EQ(stats::nextSelection(4, 5), 4);
  EXPECT_EQ(stats::previousSelection(4), 3);
  EXPECT_EQ(stats::previousSelection(0), 0);
  // When the list shrinks to three entries, index 6 falls back to the last valid one, 2.
  EXPECT_EQ(stats::clampSelection(6, 3), 2);
  struct Case {
    double value, average;
    bool up;
    QString text;
    QColor color;
  } cases[] = {{10.0, 10.5, false, "4%", QColor(0xFFFF626A)},
               {10.5, 10.5, true, "0%", QColor(0xFF8BFF89)},
               {10.0, 0, true, "0.0%", QColor(0xFF8BFF89)}};
  // The percentage is the distance relative to the average, cut to a whole number: 0.5 / 10.5 is
  // 4.76 percent, so "4%". Equal values count as up, and an average of 0 gives a fixed text in
  // place of a division.
  for (const auto& c : cases) {
    EXPECT_EQ(stats::isArrowUp(c.value, c.average), c.up);
    EXPECT_EQ(stats::detailDeviationText(c.value, c.average), c.text);
    EXPECT_EQ(stats::detailDeviationColor(c.value, c.average), c.color);
  }
}

class StatsWidgetsTest : public KitFixture {};

TEST_F(StatsWidgetsTest, TheCombinedGraphSelectsTheLastEntryAndMovesWithinTheLists) {
  StatsMultiGraphWidget graph({10, 10.2, 9.8, 10.4, 10.1}, 10.1, {9.9, 10, 9.7, 10.2, 10.0}, 10.0);
  graph.resize(390, 260);
  EXPECT_EQ(graph.selectedIndex(), 4);
  graph.onNext();
  EXPECT_EQ(graph.selectedIndex(), 4);
  graph.onPrevious();
  EXPECT_EQ(graph.selectedIndex(), 3);
  graph.select(0);
  EXPECT_EQ(graph.selectedIndex(), 0);
  ASSERT_EQ(graph.detailLines().size(), 2);
  // The arrow compares the values themselves, not the shown percentage: 10.0 is below 10.1, so it
  // says down, although 0.99 percent is cut to "0%".
  EXPECT_EQ(graph.detailLines()[0], "iAPF 10.0 down 0% AVG 10.1");
  // Selecting the last of five entries first leaves index 4 out of range for the two-entry lists
  // that follow, so setData has to pull it back to 1.
  graph.select(4);
  graph.setData({10, 10.2}, 10.1, {9.9, 10}, 10.0);
  EXPECT_EQ(graph.selectedIndex(), 1);
}

TEST_F(StatsWidgetsTest, TheCombinedGraphsMarkerRowLiesAtTheBottomAndItsAxisLabelsFit) {
  StatsMultiGraphWidget graph({10, 10.2, 9.8, 10.4, 10.1}, 10.1, {9.9, 10, 9.7, 10.2, 10.0}, 10.0);
  graph.resize(390, 260);
  graph.show();
  const int plotHeight = graph.plot()->height();
  const QRectF row = graph.markerRow();
  EXPECT_LE(row.bottom(), plotHeight);
  // Pixel rows count downwards, so together with the check above this keeps the row within the
  // lowest 8 pixels of the plot.
  EXPECT_GE(row.top(), plotHeight - 8) << "the marker row is drawn along the top";
  QFont font = AppTypography::captionSmall().font();
  font.setBold(true);
  const QFontMetricsF metrics(font);
  for (int y : {7, 9, 11, 13}) {
    const QRectF box = graph.axisLabelRect(y);
    EXPECT_GE(box.left(), 0) << y;
    EXPECT_GE(box.width(), metrics.horizontalAdvance(QString::number(y))) << y << " is clipped";
    EXPECT_GE(box.top(), 0) << y;
    EXPECT_LE(box.bottom(), plotHeight) << y;
  }
}

TEST_F(StatsWidgetsTest, TheDeviationColumnAsksForTheHeightOfWhatItDraws) {
  StatsHorizontalWidget column(10.2, -5.55, 10.8, "12.05");
  QFont caption = AppTypography::captionSmall().font();
  caption.setBold(true);
  // The fixed parts add up to 36 pixels, and the two text heights come from the current fonts. The
  // hint may be larger than this sum, but a smaller one would let a layout cut off the drawing.
  const double drawn =
      QFontMetricsF(caption).height() + 6 + 16 + QFontMetricsF(AppTypography::heading3().font()).height() + 2 + 12;
  EXPECT_GE(column.minimumSizeHint().height(), drawn);
}

TEST_F(StatsWidgetsTest, TheDeviationColumnTakesTheBandOfTheDifference) {
  StatsHorizontalWidget column(10.2, -5.55, 10.8, "12.05");
  // The difference between 10.2 and 10.8 is 0.6, over 0.5 but not over 1.0, which gives the yellow
  // band. The percentage below it is cut towards zero, from −5.55 to "-5".
  EXPECT_EQ(column._getGradient().first, QColor(0xFFFFDE89));
  EXPECT_EQ(column.valueText(), "10.2");
  EXPECT_EQ(column.percentText(), "-5");
  EXPECT_EQ(StatsHorizontalWidget(10, nan, 0, "").percentText(), "N/A");
}

TEST_F(StatsWidgetsTest, TheDeviationGraphMovesToNewValuesLinearlyOver150Ms) {
  StatsGraphWidget graph({10, 12}, 11);
  EXPECT_EQ(graph.shownPoints(), (std::vector<QPointF>{{0, 11}, {1, 10}, {3, 12}, {4, 11}}));
  graph.setValues({12, 8}, 10);
  EXPECT_TRUE(graph.values() == (std::vector<double>{12, 8}));  // the columns follow at once
  scheduler.advance(std::chrono::milliseconds(75));
  // Halfway through the 150 ms each y is the mean of its old and new value: the average goes from
  // 11 to 10.5, and the columns from 10 to 11 and from 12 to 10. The x positions stay.
  EXPECT_EQ(graph.shownPoints(), (std::vector<QPointF>{{0, 10.5}, {1, 11}, {3, 10}, {4, 10.5}}));
  scheduler.advance(std::chrono::milliseconds(75));
  EXPECT_EQ(graph.shownPoints(), stats::deviationGraphPoints({12, 8}, 10));
  // One more frame gives the finished animation the chance to stop. A timer still pending after it
  // would mean the graph keeps asking for frames while nothing moves.
  scheduler.advance(std::chrono::milliseconds(16));
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST(ChartKit, MappingAndSmoothedLines) {
  // The four numbers are the x range 0 to 14 and the y range 6 to 14. Pixel y grows downwards, so
  // the lowest chart value lands on the bottom edge, 80, and the highest on 0.
  const charts::ChartMapping mapping({0, 14, 6, 14}, QRectF(0, 0, 140, 80));
  EXPECT_EQ(mapping.toPixel({0, 6}), QPointF(0, 80));
  EXPECT_EQ(mapping.toPixel({14, 14}), QPointF(140, 0));
  const std::vector<QPointF> points{{0, 0}, {10, 10}, {20, 0}};
  const QPainterPath path = charts::smoothLinePath(points);
  // Two cubic segments through the points; the control points around the middle lie on
  // the line from the first to the last point at 0.35 of half its length.
  ASSERT_EQ(path.elementCount(), 7);
  // A path stores a cubic as three elements, two control points and the end point. After the move
  // at index 0, the middle point is therefore element 3, with its two control points at 2 and 4.
  EXPECT_EQ(QPointF(path.elementAt(3)), QPointF(10, 10));
  EXPECT_EQ(QPointF(path.elementAt(2)), QPointF(10 - 3.5, 10));
  EXPECT_EQ(QPointF(path.elementAt(4)), QPointF(10 + 3.5, 10));
  EXPECT_EQ(charts::linePath(points).elementCount(), 3);
}

}  // namespace
}  // namespace lumaro::test
