// The threshold trainings' controls: the mark button, the thumb, the value label and the
// recommended tick; the threshold slider; the results chart.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QTest>

#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/charts/chart_overlays.h"
#include "app/screens/training/widgets/bci_trainings_slider.h"
#include "app/screens/training/widgets/chart_training_results.h"
#include "app/screens/training/widgets/threshold_controls.h"
#include "app/screens/training/widgets/training_results_parts.h"
#include "app/support/kit_fixture.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// Checks the training widgets at two levels: plain functions that turn values into positions,
// colours, labels and mark indexes, and live widgets whose geometry, pixels and callbacks must
// agree with those functions. Fixtures build a slider or chart 390 wide, show it and let pending
// events run before a test reads it. Slider and chart callbacks append to a vector in the fixture,
// so a test can tell a reported change from a silent one. Slider animation moves only when a test
// advances the scheduler, so a moving position is read after the time it needs.
QImage grab(QWidget& widget) {
  QImage image(widget.size(), QImage::Format_ARGB32);
  // A new QImage holds uninitialised memory, so without this fill pixels the widget leaves
  // unpainted would be random. Black also serves as the value for "nothing drawn here" in the
  // tests.
  image.fill(Qt::black);
  // DrawChildren alone replaces the default flags, which also include DrawWindowBackground. The
  // widget's own window background stays out, so the black fill shows wherever nothing is painted.
  widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

class ThresholdControlsTest : public KitFixture {};

TEST_F(ThresholdControlsTest, ThumbCountsDownTheConfirmationAndLabelsKeepOneDecimal) {
  // The number is 3 less the whole seconds elapsed and does not drop below 1: 1200 ms gives 3 - 1
  // = 2, 2999 ms gives 3 - 2 = 1, and 3000 ms would give 0 but still shows 1.
  const std::pair<std::chrono::milliseconds, int> countdown[] = {{1200ms, 2}, {300ms, 3},  {2500ms, 1},
                                                                 {2999ms, 1}, {3000ms, 1}, {1ms, 3}};
  for (const auto& [elapsed, shown] : countdown) EXPECT_EQ(sliderThumbCountdown(elapsed), shown) << elapsed.count();
  const std::pair<double, const char*> labels[] = {{0.8, "0.8"}, {2, "2.0"}, {12.34, "12.3"}, {0, "0.0"}};
  for (const auto& [value, text] : labels) EXPECT_EQ(SliderThresholdIndicator(value).text(), QString::fromUtf8(text));
}

TEST_F(ThresholdControlsTest, LockRingClosesCounterClockwiseFromTheTop) {
  // Steps are milliseconds held between 0 and 120000, so 60 s is exactly half the ring, a negative
  // time counts as none and 200 s stops at the full ring.
  EXPECT_EQ(lockRingSteps(60s), 60000);
  EXPECT_EQ(lockRingSteps(-5ms), 0);
  EXPECT_EQ(lockRingSteps(200s), 120000);
  SliderThumb thumb;
  // Half the lock time puts the boundary on the vertical axis, so one pixel near each side edge at
  // mid height is enough to tell the direction of travel. A ring closing clockwise would swap the
  // two results.
  thumb.setState(60s, 0ms, false);
  const QImage halfway = grab(thumb);
  // The ring's left half (top, then left, then bottom) is black; the right half white.
  EXPECT_LT(qGray(halfway.pixel(1, 16)), 40);
  EXPECT_GT(qGray(halfway.pixel(30, 16)), 215);
  thumb.setState(0ms, 0ms, true);
  EXPECT_GT(qGray(grab(thumb).pixel(1, 16)), 215);  // unlocked: a white circle
}

TEST_F(ThresholdControlsTest, DisabledMarkIgnoresTapsAndGlowsDimmer) {
  // The lambda captures this counter by reference, so it has to be declared before the button and
  // outlive it.
  int taps = 0;
  ButtonAddChartMark mark(
      QStringLiteral("ADD A MARK"), [&] { ++taps; }, false);
  mark.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(mark.glowOpacity(), 0.5);
  // The glow is compared with itself at one fixed pixel before and after enabling, so the test
  // depends on the order of brightness and not on an exact shade.
  const int glowBrightDisabled = qGray(grab(mark).pixel(160, 170));
  // The click goes to the inner tap widget, because a mouse event sent straight to the outer
  // button would not be passed down to its child.
  QTest::mouseClick(mark.tap(), Qt::LeftButton, {}, QPoint(160, 60));
  EXPECT_EQ(taps, 0);
  mark.setEnabledMark(true);
  EXPECT_EQ(mark.glowOpacity(), 0.9);
  EXPECT_GT(qGray(grab(mark).pixel(160, 170)), glowBrightDisabled);
  QTest::mouseClick(mark.tap(), Qt::LeftButton, {}, QPoint(160, 60));
  EXPECT_EQ(taps, 1);
}

TEST_F(ThresholdControlsTest, RecommendedTickIsAWhiteBarUnderAGap) {
  RecommendedThresholdIndicator tick;
  // Both samples lie in column 1: row 10 falls in the empty gap and row 30 in the bar.
  const QImage image = grab(tick);
  EXPECT_EQ(image.pixelColor(1, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(1, 30), QColor(Qt::white));
}

// The track maps the scale onto 16 to 374 and the feedback bar onto 3 to 357, so 5 of 10 gives 16
// + 179 = 195 and 3 + 177 = 180. Values outside the scale stop at its ends. A maximum below 1 is
// taken as 1, which also avoids dividing by zero: 0.5 with a maximum of 0 or 0.4 lands halfway.
TEST(TrainingsSliderRules, PositionsHoldValuesWithinTheScale) {
  struct Case {
    double value, maximum, track, feedback;
  };
  // Track in a 390-wide layer; feedback in the 358-wide bar layer.
  const Case cases[] = {{0, 10, 16, 3},     {5, 10, 195, 180},  {10, 10, 374, 357},  {-2, 10, 16, 3},
                        {25, 10, 374, 357}, {0.5, 0, 195, 180}, {0.5, 0.4, 195, 180}};
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(sliderTrackPosition(390, c.value, c.maximum), c.track) << c.value << "/" << c.maximum;
    EXPECT_DOUBLE_EQ(sliderFeedbackPosition(358, c.value, c.maximum), c.feedback) << c.value << "/" << c.maximum;
  }
}

TEST(TrainingsSliderRules, ColoursByTrainingTypeAndDivisionsByMaximum) {
  using Colors = std::array<QColor, 3>;
  // QColor::fromRgba keeps the alpha byte, which the half-transparent first stop needs; the QColor
  // constructor taking a QRgb would ignore it and make the colour opaque.
  EXPECT_EQ(sliderBarColors(QuickTrainingType::customRelaxTraining),
            (Colors{QColor::fromRgba(0x83239FA6), QColor::fromRgba(0xFF4DC2C9), QColor::fromRgba(0xFF85F8FF)}));
  EXPECT_EQ(sliderBarColors(QuickTrainingType::skillTraining),
            (Colors{QColor::fromRgba(0x7D8E2CCB), QColor::fromRgba(0xFFA235E6), QColor::fromRgba(0xFFC05AFF)}));
  EXPECT_EQ(sliderBarColors(QuickTrainingType::guidedMeditation), (Colors{Qt::white, Qt::white, Qt::white}));
  // One division per tenth: 12.3 * 10 = 123. The end label is rounded to a whole number instead,
  // so 12.3 reads 12.0 and 12.5 reads 13.0, while the slider's real range keeps the exact maximum.
  EXPECT_EQ(trainingsSliderDivisions(12.3), 123);
  EXPECT_EQ(sliderMaximumLabel(12.3), QStringLiteral("12.0"));
  EXPECT_EQ(sliderMaximumLabel(12.5), QStringLiteral("13.0"));
  EXPECT_EQ(trainingsSliderDivisions(0.3), 10);  // a maximum below 1 counts as 1
  // The first argument is a fraction of the track, snapped to the nearest division: 0.5 * 123 =
  // 61.5 rounds to 62, giving 6.2. Fractions outside 0 to 1 end at the maximum or at 0.
  EXPECT_DOUBLE_EQ(sliderSteppedValue(0.5, 12.3), 12.3 * 62 / 123);
  EXPECT_DOUBLE_EQ(sliderSteppedValue(1.7, 12.3), 12.3);
  EXPECT_DOUBLE_EQ(sliderSteppedValue(-1, 12.3), 0);
}

// Tests edit `inputs` and then either call make() or hand it over again with setInputs(); changing
// the member alone is not how a running slider is updated.
class TrainingsSliderTest : public KitFixture {
 protected:
  BciTrainingsSliderInputs inputs{.feedback = 4,
                                  .threshold = 3,
                                  .recommendedThreshold = 6,
                                  .maximum = 10,
                                  .enabled = true,
                                  .trainingType = QuickTrainingType::customRelaxTraining};
  std::vector<double> changes;
  // The callback captures the fixture and writes to `changes`, so a slider must not outlive its
  // test. Several sliders made in one test share that vector.
  std::unique_ptr<BciTrainingsSlider> make() {
    auto slider = std::make_unique<BciTrainingsSlider>(inputs, [this](double v) { changes.push_back(v); });
    slider->resize(390, kTrainingsSliderHeight);
    slider->show();
    QCoreApplication::processEvents();
    return slider;
  }
};

TEST_F(TrainingsSliderTest, BarTickAndThumbStandAtTheirPositions) {
  auto slider = make();
  // The bar ends at 3 + 0.4 * 354 = 144.6 within its own layer, which starts 16 to the right of
  // the slider's edge. The tick's expected position therefore adds 16, while the thumb's track
  // position already includes that margin.
  EXPECT_DOUBLE_EQ(slider->barEnd(), sliderFeedbackPosition(358, 4, 10));
  // QRect::right() and bottom() name the last pixel inside the rectangle, hence the + 1 to reach
  // the edge. The thumb's centre needs it too, since the centre of an even width rounds down.
  EXPECT_EQ(slider->recommendedTickGeometry().right() + 1, qRound(16 + sliderFeedbackPosition(358, 6, 10)));
  EXPECT_EQ(slider->recommendedTickGeometry().bottom() + 1, kTrainingsSliderHeight - 55);
  EXPECT_EQ(slider->thumbColumnGeometry().center().x() + 1, qRound(sliderTrackPosition(390, 3, 10)));
  const QImage image = grab(*slider);
  const int trackY = kTrainingsSliderHeight / 2;
  // At x 300 the sample is clear of the bar, which ends near 161, and of the tick, which ends near
  // 231.
  EXPECT_EQ(image.pixelColor(300, trackY), QColor(0xFF424242));  // the bare track
  // The bar's gradient runs corner to corner: its 0.7 stop crosses the middle near x 118.
  const QColor stop = image.pixelColor(118, trackY);
  EXPECT_NEAR(stop.red(), 0x4D, 6);
  EXPECT_NEAR(stop.green(), 0xC2, 6);
  EXPECT_NEAR(stop.blue(), 0xC9, 6);
}

TEST_F(TrainingsSliderTest, FeedbackOutsideTheScaleAndATickBeyondItStayOnTheTrack) {
  auto slider = make();
  inputs.feedback = -3;
  slider->setInputs(inputs);
  // The eighth frame falls at 128 ms, so 130 ms is just enough; stopping at 120 ms would leave the
  // bar short of its end.
  scheduler.advance(130ms);  // frames come every 16 ms: the first after the 120 ms ends it
  EXPECT_DOUBLE_EQ(slider->barEnd(), 3);
  inputs.feedback = 40;
  inputs.recommendedThreshold = 15;
  slider->setInputs(inputs);
  // Stops midway on purpose: together with the 70 ms below this makes the same 130 ms, and the
  // strict bounds in between prove that the bar moves gradually instead of jumping.
  scheduler.advance(60ms);
  EXPECT_GT(slider->barEnd(), 3);
  EXPECT_LT(slider->barEnd(), 357);         // under way, easing out
  scheduler.advance(70ms);                  // the frame after the 120 ms
  EXPECT_DOUBLE_EQ(slider->barEnd(), 357);  // fills the track
  // A recommendation of 15 on a scale of 10 is held at the scale's end, so the tick's right edge
  // is 16 + 357 = 373.
  EXPECT_EQ(slider->recommendedTickGeometry().right() + 1, 16 + 357);
}

// The value's pill never covers an end label: at an end it stands in that label's place,
// in between both labels show.
TEST_F(TrainingsSliderTest, ValuePillNeverCoversAScaleLabel) {
  // 0.1 is the case next to the end: the pill is not exactly at the start but still close enough
  // to take the label's place.
  const struct {
    double threshold;
    std::size_t labels;
  } cases[] = {{0, 1}, {0.1, 1}, {5, 2}, {10, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.threshold);
    inputs.threshold = c.threshold;
    auto slider = make();
    grab(*slider);
    const auto shown = slider->shownScaleLabels();
    EXPECT_EQ(shown.size(), c.labels);
    for (const QRectF& label : shown) EXPECT_FALSE(label.intersects(slider->valuePillRect()));
  }
}

TEST_F(TrainingsSliderTest, DragStepsByTenthsAndTakesTheThresholdOnlyOnce) {
  auto slider = make();
  // Pressing alone sets the value, with no release needed: (195 - 16) / 358 is 0.5, which is 5.0
  // on a scale of 10.
  QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(195, 100));
  EXPECT_EQ(changes, std::vector<double>{5.0});
  EXPECT_DOUBLE_EQ(slider->value(), 5);
  // The value changes at once but the thumb's place is read only after its slide has had time to
  // finish.
  scheduler.advance(260ms);
  EXPECT_EQ(slider->thumbColumnGeometry().center().x() + 1, 195);
  EXPECT_EQ(slider->valueLabel()->text(), QStringLiteral("5.0"));
  inputs.threshold = 8;  // a later threshold does not move the thumb
  slider->setInputs(inputs);
  EXPECT_DOUBLE_EQ(slider->value(), 5);
  // One pixel further is 180 / 358 = 0.503, or 50.3 divisions, which snaps back to 50. The
  // callback reports changed steps, not every mouse move, so the count stays at 1.
  QTest::mouseMove(slider.get(), QPoint(196, 100));  // still on step 5.0
  EXPECT_EQ(changes.size(), 1u);
}

TEST_F(TrainingsSliderTest, LockedSliderIgnoresDragsAndShowsTheLock) {
  inputs.enabled = false;
  inputs.lockElapsed = 30s;
  auto slider = make();
  // Unlocked, this press would have set about 7.9, so a value still at 3 shows that it was
  // ignored.
  QTest::mousePress(slider.get(), Qt::LeftButton, {}, QPoint(300, 100));
  EXPECT_TRUE(changes.empty());
  EXPECT_DOUBLE_EQ(slider->value(), 3);
  // thumb() gives a const pointer while QWidget::render is not const, so the cast is needed only
  // to take the picture.
  const QImage thumb = grab(*const_cast<SliderThumb*>(slider->thumb()));
  EXPECT_EQ(thumb.pixelColor(16, 4).rgb(), QColor(0xFF191919).rgb());  // the dark circle under the ring
}

// `threshold` must be at least as long as `feedback`, since both are read with the same index.
// Times are set on the threshold points alone, one second apart, so a time seen in a selection
// identifies the threshold point it came from. Marks beyond the last index have no effect.
ChartTrainingResultsData resultsData(const std::vector<double>& feedback, const std::vector<double>& threshold,
                                     const std::vector<std::size_t>& marks, app::Duration executionTime = 10min) {
  ChartTrainingResultsData data{.recommendedThreshold = 2, .maxFeedback = 0, .executionTime = executionTime};
  for (std::size_t i = 0; i < feedback.size(); ++i) {
    const bool marked = std::find(marks.begin(), marks.end(), i) != marks.end();
    data.feedback.push_back({.value = feedback[i], .isMarked = marked});
    data.threshold.push_back({.value = threshold[i], .time = app::Instant(std::chrono::seconds(i))});
    data.maxFeedback = std::max(data.maxFeedback, feedback[i]);
  }
  return data;
}

// Returns a pointer to the overlay itself and not a copy, so tests ask again after each selection.
// Null means that the chart shows no bubble.
const charts::ValueBubbleOverlay* bubbleOf(const ChartTrainingResults& chart) {
  for (const auto& overlay : chart.overlayLayer()->overlays())
    if (const auto* bubble = std::get_if<charts::ValueBubbleOverlay>(&overlay)) return bubble;
  return nullptr;
}

// A chart without a line gives -1, which matches no expected position, so a missing line fails the
// comparison.
double lineXOf(const ChartTrainingResults& chart) {
  for (const auto& overlay : chart.overlayLayer()->overlays())
    if (const auto* line = std::get_if<charts::VerticalLineOverlay>(&overlay)) return line->x;
  return -1;
}

TEST(TrainingResultsRules, ScaleStepsAndBubbleColours) {
  // The top is the larger argument rounded to the nearest whole number plus 1: 3.2 gives 3 + 1 = 4
  // and 4.6 gives 5 + 1 = 6.
  EXPECT_EQ(resultsChartTop(3.2, 1), 4);
  EXPECT_EQ(resultsChartTop(1, 4.6), 6);
  EXPECT_EQ(resultsChartTop(-4, -3), 1);  // a scale below 1 counts as 1
  const auto data = resultsData({1, 2, 3, 4, 5, 6}, {1, 1, 1, 1, 1, 1}, {1, 4});
  EXPECT_EQ(firstMarkedIndex(data.feedback), 1u);
  // The searches exclude the starting index, so asking from a mark finds its neighbour, and the
  // first and last marks have none on their outer side.
  EXPECT_EQ(previousMarkedIndex(data.feedback, 4), 1u);
  EXPECT_EQ(previousMarkedIndex(data.feedback, 1), std::nullopt);
  EXPECT_EQ(nextMarkedIndex(data.feedback, 1), 4u);
  EXPECT_EQ(nextMarkedIndex(data.feedback, 4), std::nullopt);
  EXPECT_EQ(firstMarkedIndex(resultsData({1, 2}, {1, 1}, {}).feedback), std::nullopt);
  // Green needs feedback strictly above the threshold; equal values count as not reached and are
  // red.
  const std::tuple<double, double, QRgb> colours[] = {{2.5, 2, 0xFF8BFF89}, {2, 2, 0xFFFF626A}, {1, 2, 0xFFFF626A}};
  for (const auto& [feedback, threshold, colour] : colours)
    EXPECT_EQ(resultsBubbleColor(feedback, threshold).rgba(), colour) << feedback << " vs " << threshold;
  // Five points over 358 stand 89.5 apart, so point 1 is at 16 + 89.5 = 105.5 and a bubble 32 wide
  // starts 16 before it, at 89.5. A single point has no spacing to divide by and gives 0.
  EXPECT_DOUBLE_EQ(resultsBubbleLeft(390, 5, 1), 89.5);
  EXPECT_DOUBLE_EQ(resultsBubbleLeft(390, 1, 0), 0);
}

class TrainingResultsChartTest : public KitFixture {
 protected:
  // Receives only selections made after construction: the first mark is selected at the start
  // without a report, as the bubble test's counts show.
  std::vector<ChartData> selections;
  std::unique_ptr<ChartTrainingResults> make(const ChartTrainingResultsData& data) {
    auto chart = std::make_unique<ChartTrainingResults>(data, [this](const ChartData& p) { selections.push_back(p); });
    chart->resize(390, chart->sizeHint().height());
    chart->show();
    QCoreApplication::processEvents();
    return chart;
  }
};

TEST_F(TrainingResultsChartTest, BubbleStandsOverTheSelectedMarkInItsColour) {
  auto chart = make(resultsData({1, 2, 2, 3, 1}, {1.5, 1.5, 2, 2, 2}, {1, 2, 3}));
  ASSERT_EQ(chart->selectedIndex(), 1u);
  const auto* bubble = bubbleOf(*chart);
  ASSERT_NE(bubble, nullptr);
  EXPECT_DOUBLE_EQ(bubble->box.left(), 89.5);
  EXPECT_EQ(bubble->box.size(), QSizeF(32, 20));
  EXPECT_EQ(bubble->text, QStringLiteral("2.0"));
  EXPECT_EQ(bubble->color.rgba(), 0xFF8BFF89u);
  EXPECT_DOUBLE_EQ(lineXOf(*chart), 16 + 358.0 / 4);
  chart->selectNext();  // equal values: red
  EXPECT_EQ(chart->selectedIndex(), 2u);
  EXPECT_EQ(bubbleOf(*chart)->color.rgba(), 0xFFFF626Au);
  ASSERT_EQ(selections.size(), 1u);
  // Index 2 carries a time of 2 s only in the threshold series, so this shows which series the
  // reported time comes from.
  EXPECT_EQ(selections.back().time, app::Instant(std::chrono::seconds(2)));
  chart->selectNext();
  // A step with no further mark keeps the selection and makes no callback, so the count below
  // stays at 2.
  chart->selectNext();  // no mark after 3
  EXPECT_EQ(chart->selectedIndex(), 3u);
  EXPECT_EQ(selections.size(), 2u);
  chart->selectPrevious();
  EXPECT_EQ(chart->selectedIndex(), 2u);
  // The row's arrows step too, and its values are those of the selected point.
  auto* row = qobject_cast<TooltipWidget*>(chart->navigationRow());
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->fields().value, 2);
  EXPECT_EQ(row->fields().threshold, 2);
  QTest::mouseClick(row->previousButton(), Qt::LeftButton, {}, QPoint(20, 20));
  QCoreApplication::processEvents();
  EXPECT_EQ(chart->selectedIndex(), 1u);
  // The row is fetched again after the click, so the check does not rely on the earlier widget
  // still being the one shown.
  EXPECT_EQ(qobject_cast<TooltipWidget*>(chart->navigationRow())->fields().value, 2);
  EXPECT_FALSE(qobject_cast<TooltipWidget*>(chart->navigationRow())->previousButton()->hasAction());
}

TEST_F(TrainingResultsChartTest, OneMarkShowsTheRowWithoutActionsAndTheAxisFollowsTheTime) {
  auto chart = make(resultsData({1, 2, 3}, {1, 1, 1}, {2}, 15min));
  auto* row = qobject_cast<TooltipWidget*>(chart->navigationRow());
  ASSERT_NE(row, nullptr);
  EXPECT_FALSE(row->previousButton()->hasAction());
  EXPECT_FALSE(row->nextButton()->hasAction());
  ASSERT_NE(bubbleOf(*chart), nullptr);
  EXPECT_DOUBLE_EQ(bubbleOf(*chart)->box.left(), 358);  // the last point
  // Up to 15 min plus a second the axis has three steps of 5 min; at 16 min it has four steps of 4
  // min, and so five labels.
  const std::pair<app::Duration, QStringList> axes[] = {{15min, {"00:00", "05:00", "10:00", "15:00"}},
                                                        {15min + 1s, {"00:00", "05:00", "10:00", "15:00"}},
                                                        {16min, {"00:00", "04:00", "08:00", "12:00", "16:00"}}};
  for (const auto& [time, labels] : axes) {
    chart->setData(resultsData({1, 2, 3}, {1, 1, 1}, {2}, time));
    EXPECT_EQ(qobject_cast<TimeBottomIndicator*>(chart->timeAxis())->shownLabels(), labels);
  }
  auto none = make(resultsData({1, 2, 3}, {1, 1, 1}, {}));
  EXPECT_EQ(none->navigationRow(), nullptr);
}

TEST_F(TrainingResultsChartTest, WithoutMarksNoBubbleNoDotsAndTheLineAtTheStart) {
  auto chart = make(resultsData({1, 3, 1, 3, 1}, {0.5, 0.5, 0.5, 0.5, 0.5}, {}));
  EXPECT_EQ(chart->selectedIndex(), std::nullopt);
  EXPECT_EQ(bubbleOf(*chart), nullptr);
  EXPECT_DOUBLE_EQ(lineXOf(*chart), 16);
  // With no marks there is nothing to step to, so the selection callback must stay silent.
  chart->selectNext();
  EXPECT_TRUE(selections.empty());
  QImage image(chart->canvas()->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  chart->canvas()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRectF area = chart->chartArea();
  // The threshold area at the bottom in its gradient, nothing above it, and no dot where
  // the feedback line turns (the points lie at quarter widths; 3 of 4 on the scale's top).
  EXPECT_EQ(area.height(), 179);
  EXPECT_GT(qGreen(image.pixel(100, static_cast<int>(area.bottom()) - 3)), 0x15);
  // Point 1 of 5 stands a quarter of the way across, and 3 on a scale of 4 lies a quarter of the
  // way down. Five pixels below that peak a mark's ring would be hit, while the line itself has
  // already fallen away to both sides.
  const QPoint peak(static_cast<int>(area.left() + area.width() / 4), static_cast<int>(area.top() + area.height() / 4));
  EXPECT_EQ(image.pixelColor(peak + QPoint(0, 5)), QColor(Qt::black));
}

TEST_F(TrainingResultsChartTest, MarkedDotsAreBlackInTheirRingAndTheDashedLineHasGaps) {
  auto chart = make(resultsData({2, 2, 2}, {0, 0, 0}, {1}));
  QImage image(chart->canvas()->size(), QImage::Format_ARGB32);
  image.fill(Qt::black);
  chart->canvas()->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  const QRectF area = chart->chartArea();  // the scale runs to 3: y of 2 is a third down
  const QPoint selected(qRound(area.center().x()), qRound(area.top() + area.height() / 3));
  EXPECT_EQ(image.pixelColor(selected + QPoint(1, 0)), QColor(Qt::black));               // the dot (radius 4)
  EXPECT_EQ(image.pixelColor(selected + QPoint(5, 0)).rgb(), QColor(0xFFBBFBFF).rgb());  // its ring, out to 7
  // The recommended threshold of 2 lies under the feedback line: no dashes show there,
  // so check the dashed line's own painter on a chart whose threshold stands apart.
  auto apart = make(resultsData({0.5, 0.5, 0.5}, {0, 0, 0}, {}));
  QImage second(apart->canvas()->size(), QImage::Format_ARGB32);
  second.fill(Qt::black);
  apart->canvas()->render(&second, QPoint(), QRegion(), QWidget::DrawChildren);
  // The recommended threshold of 2 alone sets this scale's top to 3, since the feedback is only
  // 0.5, so its line lies (3 - 2) / 3 of the way down.
  const int dashY = static_cast<int>(apart->chartArea().top() + apart->chartArea().height() / 3);
  // A third of the height is not a whole pixel, so the dash may be spread over two rows; adding
  // both keeps the check independent of how it is split.
  EXPECT_GT(qGray(second.pixel(16 + 3, dashY)) + qGray(second.pixel(16 + 3, dashY + 1)), 40);  // a dash
  EXPECT_EQ(second.pixelColor(16 + 9, dashY), QColor(Qt::black));                              // a gap
}

TEST_F(TrainingResultsChartTest, NewDataMoveTheSeriesAndKeepAMarkedSelection) {
  auto chart = make(resultsData({1, 1, 1}, {0, 0, 0}, {0, 2}));
  chart->selectNext();
  EXPECT_EQ(chart->selectedIndex(), 2u);
  chart->setData(resultsData({2, 2, 2}, {0, 0, 0}, {0, 2}));
  // New data keep the selected index as long as it is still marked. Below, index 2 has lost its
  // mark, so the selection falls back to the first one, index 1.
  EXPECT_EQ(chart->selectedIndex(), 2u);
  chart->setData(resultsData({2, 2, 2}, {0, 0, 0}, {1}));
  EXPECT_EQ(chart->selectedIndex(), 1u);
}

}  // namespace
}  // namespace lumaro::test
