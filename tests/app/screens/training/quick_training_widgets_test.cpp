// The quick trainings' cards and gauges: the onboarding bar's start rule, the gauge
// painter's arcs, the state line and the card.

#include <gtest/gtest.h>

#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <numbers>

#include "app/component_library/bci_button.h"
#include "app/gui/widget_scope.h"
#include "app/models/training/quick_training_type_extension.h"
#include "app/screens/training/widgets/fast_training_indicators.h"
#include "app/screens/training/widgets/quick_training_card.h"
#include "app/screens/training/widgets/quick_training_onboarding_buttons.h"
#include "app/screens/training/widgets/training_card_parts.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/kit_fixture.h"
#include "app/theme/app_typography.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;
using Label = StartButtonRule::Label;
constexpr double kPi = std::numbers::pi;

// Eight of the sixteen flag combinations, one per row. The label and the enabling are separate
// results: "start" appears in four rows, but is enabled in just the one with a device, a baseline,
// a ready playlist and no "soon" flag.
TEST(StartButtonRule, LabelAndEnablingFollowDeviceBaselineSoonAndPlaylist) {
  const struct {
    bool device, baseline, soon, ready;
    Label label;
    bool enabled;
  } cases[] = {
      {false, false, false, true, Label::unavailable, false}, {true, false, false, true, Label::loading, false},
      {true, true, false, false, Label::chooseATune, false},  {true, true, false, true, Label::start, true},
      {false, true, false, true, Label::start, false},  // a baseline left over without a device
      {false, false, true, true, Label::start, false},  // soon: the label of a ready bar, never enabled
      {true, true, true, false, Label::chooseATune, false},   {true, true, true, true, Label::start, false},
  };
  // The flags are streamed on failure as four digits in the order of the struct, so 1101 names the
  // row with device, baseline and ready set.
  for (const auto& c : cases)
    EXPECT_EQ(startButtonRule(c.device, c.baseline, c.soon, c.ready), (StartButtonRule{c.label, c.enabled}))
        << c.device << c.baseline << c.soon << c.ready;
}

// The gauge painted into an image: track blue, progress red.
QImage paintedGauge(double value, bool isHalfCircle, QSize size = {200, 100}) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage holds uninitialised pixels. Without the fill, the places the painter leaves alone
  // could pass for one of the colours.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  // Both gradient stops are the same red, so a sample's colour tells progress from track and
  // doesn't depend on where along the arc it is taken.
  CustomPainterFastTrainingIndicator({.gradient = {Qt::red, Qt::red},
                                      .strokeWidth = 10,
                                      .value = value,
                                      .backgroundColor = Qt::blue,
                                      .isHalfCircle = isHalfCircle})
      .paint(painter, QSizeF(size));
  return image;
}

// Which of the two colours lies on the arc of radius 100 about (100, 100) at `angle`
// (clockwise from three o'clock on screen): 'r' progress, 'b' track, '?' neither.
char onArc(const QImage& image, double angle) {
  // Screen y grows downwards, so angles between pi and 2 pi lie on the upper half. For 1.125 pi
  // the point is (100 - 92.4, 100 - 38.3), which rounds to pixel (8, 62).
  const QColor colour = image.pixelColor(qRound(100 + 100 * std::cos(angle)), qRound(100 + 100 * std::sin(angle)));
  // Unpainted and faint pixels count as neither colour, so a sample that misses the stroke fails
  // the test and isn't taken for track.
  if (colour.alpha() < 200) return '?';
  if (colour.red() > 200 && colour.blue() < 60) return 'r';
  if (colour.blue() > 200 && colour.red() < 60) return 'b';
  return '?';
}

TEST(FastTrainingGauge, ProgressCoversItsShareOfTheSweep) {
  // Angles along the upper half circle, left to right: 1/8, 3/8, 5/8 and 7/8 of the way.
  const double a1 = kPi * 1.125, a3 = kPi * 1.375, a5 = kPi * 1.625, a7 = kPi * 1.875;
  // The samples sit at odd eighths, away from the places where the progress ends. A value of 0.5
  // ends at 4/8, between the second and third sample, which gives two red and two blue.
  const struct {
    double value;
    const char* colours;
  } cases[] = {
      {0, "bbbb"},    // the track only
      {0.5, "rrbb"},  // ends at the top
      {1, "rrrr"},
      {1.7, "rrrr"},  // beyond the sweep counts as full
  };
  for (const auto& c : cases) {
    const QImage image = paintedGauge(c.value, true);
    const double angles[] = {a1, a3, a5, a7};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(onArc(image, angles[i]), c.colours[i]) << c.value << " at " << i;
  }
}

// The circle's diameter is twice the height, and the circle is centred across the width. A 300 by
// 100 box therefore gets a 200 wide circle starting at x = (300 - 200) / 2 = 50.
TEST(FastTrainingGauge, ArcsOfTheHalfCircleAndTheGaugeShape) {
  const GaugeArcs half = gaugeArcs({200, 100}, 0.5, true);
  EXPECT_EQ(half.circle, QRectF(0, 0, 200, 200));
  EXPECT_DOUBLE_EQ(half.start, kPi);
  EXPECT_DOUBLE_EQ(half.sweep, kPi);
  EXPECT_DOUBLE_EQ(half.progress, kPi / 2);
  const GaugeArcs gauge = gaugeArcs({300, 100}, 1, false);
  EXPECT_EQ(gauge.circle, QRectF(50, 0, 200, 200));
  // The gauge shape starts at about 0.855 pi and ends at about 2.135 pi, so it dips below the
  // horizontal by nearly the same angle on both sides.
  EXPECT_DOUBLE_EQ(gauge.start, kPi / 1.17);
  EXPECT_DOUBLE_EQ(gauge.sweep, 1.28 * kPi);
  // A negative value is held at zero, so no arc is drawn backwards from the start.
  EXPECT_DOUBLE_EQ(gaugeArcs({300, 100}, -0.2, false).progress, 0);
}

using QuickTrainingWidgets = KitFixture;

TEST_F(QuickTrainingWidgets, SemicircularIndicatorBoxAndScoreGauge) {
  FastTrainingSemicircularIndicator plain({.radius = 35, .strokeWidth = 16, .isPadded = false});
  EXPECT_EQ(plain.size(), QSize(70, 35));
  FastTrainingSemicircularIndicator padded({.radius = 35, .strokeWidth = 16, .isPadded = true});
  // Padding adds one stroke width to each dimension: 70 + 16 = 86 and 35 + 16 = 51. Half of it, 8,
  // goes on each side, which is where the gauge box below starts.
  EXPECT_EQ(padded.size(), QSize(86, 51));
  EXPECT_EQ(padded.gaugeBox(), QRectF(8, 8, 70, 35));

  QWidget window;
  window.resize(390, 766);
  auto* score = new FastTrainingProgressIndicator(40, QStringLiteral("01:05"), &window);
  // No layout manages the indicator, so its size is set by hand. The radius expected below comes
  // from this width: 390 / 2 - 36 = 159.
  score->resize(390, 400);
  window.show();
  EXPECT_EQ(score->shownScore(), "40");
  EXPECT_EQ(score->shownText(), "01:05");
  EXPECT_DOUBLE_EQ(score->gauge()->fields().radius, 390 / 2.0 - 36);
  EXPECT_EQ(score->gauge()->fields().gradient, (std::pair<QColor, QColor>{Qt::white, Qt::white}));
  EXPECT_FALSE(score->gauge()->fields().isHalfCircle);
  EXPECT_TRUE(score->gauge()->fields().hasGlow);
  score->setScore(75, QStringLiteral("02:00"));
  // Scores run to 100 while the gauge takes a share of its sweep, so 75 becomes 0.75.
  EXPECT_DOUBLE_EQ(score->gauge()->fields().value, 0.75);
  EXPECT_EQ(score->shownScore(), "75");
}

// The "soon" flag replaces all other texts. The sleep training shows its fixed maximum even with
// 40 minutes given, while the 6m and pulse rows show their own minutes. The dot appears in the
// rows with two texts, as the separator between them.
TEST_F(QuickTrainingWidgets, StateLineByTypeAndSoonFlag) {
  using Type = QuickTrainingType;
  const struct {
    Type type;
    std::int64_t minutes;
    bool soon;
    QStringList texts;
    bool dot;
  } cases[] = {
      {Type::trainingForSleep, 6, true, {"Soon"}, false},
      {Type::trainingForSleep, 40, false, {"25m max", "4 levels"}, true},
      {Type::universal6mTraining, 6, false, {"6 min", "3 levels"}, true},
      {Type::guidedMeditation, 12, false, {QString::fromUtf8("\xD0\xA1ustom")}, false},
      {Type::quickTrainingPulse, 9, false, {"9 min"}, false},
  };
  for (const auto& c : cases) {
    QuickTraining training;
    training.type = c.type;
    training.duration = c.minutes;
    training.isSoon = c.soon;
    QuickTrainingStateIndicator line(training);
    EXPECT_EQ(line.shownTexts(), c.texts) << training.toString().toStdString();
    EXPECT_EQ(line.showsDot(), c.dot);
  }
  // The first letter is the Cyrillic one that looks like a Latin C. Typing the word in plain Latin
  // letters would look the same here, but would not compare equal.
  EXPECT_EQ(QString::fromUtf8("\xD0\xA1ustom").at(0).unicode(), 0x0421);
}

// The minutes are fixed when the line is built: it keeps "6 min" although the new training lasts
// 25. The "soon" flag and the border do follow setTraining.
TEST_F(QuickTrainingWidgets, StateLineKeepsItsFirstMinutes) {
  QuickTrainingStateIndicator line({.duration = 6, .type = QuickTrainingType::customRelaxTraining});
  line.setTraining({.duration = 25, .type = QuickTrainingType::skillTraining}, true);
  EXPECT_EQ(line.shownTexts(), QStringList{"6 min"});
  EXPECT_TRUE(line.isBordered());
  line.setTraining({.duration = 25, .isSoon = true, .type = QuickTrainingType::skillTraining});
  EXPECT_EQ(line.shownTexts(), QStringList{"Soon"});
}

// These two kinds have no text of their own, so the name stands in for the title, and for rest in
// the description too. The card's tap callback is left empty because nothing is tapped here.
TEST_F(QuickTrainingWidgets, TitlesOfSlotsAndRestAreTheirNames) {
  EXPECT_EQ(QuickTrainingTypeExtension::title(QuickTrainingType::slots_), "slots");
  EXPECT_EQ(QuickTrainingTypeExtension::title(QuickTrainingType::rest), "rest");
  QuickTrainingCard card({.duration = 5, .type = QuickTrainingType::rest}, {});
  EXPECT_EQ(card.shownTitle(), "rest");
  EXPECT_EQ(card.shownDescription(), "rest");
}

// A card's text keeps its lines up to its limit and cuts the last one with an ellipsis
// only when the rest does not fit on it.
TEST_F(QuickTrainingWidgets, LimitedTextsKeepTheirLinesAndCutTheLastOne) {
  // The trailing space belongs to the word so that repeated() gives separate words. trimmed() then
  // drops the last one, which would otherwise break the comparison with the shown text.
  const QString word = QStringLiteral("relaxation ");
  const struct {
    const char* name;
    int words;  // three fit on a line
    bool cut;
  } cases[] = {{"one line", 2, false}, {"exactly three lines", 9, false}, {"many lines", 40, true}};
  for (const auto& c : cases) {
    const QString text = word.repeated(c.words).trimmed();
    LineLimitedLabel label(text, 3, AppTypography::captionBig(), Qt::white);
    // Measured from the label's own font, so three words fit on a line whatever font the machine
    // has; the 2 pixels are slack. Nine words then fill the three allowed lines exactly, and forty
    // would need fourteen.
    const int width = label.fontMetrics().horizontalAdvance(word.repeated(3)) + 2;
    const QString shown = label.shownAt(width);
    // Two line breaks at most, which means three lines.
    EXPECT_LE(shown.count('\n'), 2) << c.name;
    EXPECT_EQ(shown.endsWith(QChar(0x2026)), c.cut) << c.name;
    // Wrapping turns spaces into line breaks. Turning them back must restore the whole text when
    // nothing was cut, and must not when the ellipsis took the place of the rest.
    EXPECT_EQ(QString(shown).replace('\n', ' ') == text, !c.cut) << c.name;
    // The rectangle is far taller than the text, so the measured height is that of the wrapped
    // lines and not of the box they are put in.
    EXPECT_EQ(label.heightForWidth(width),
              label.fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height())
        << c.name;
    EXPECT_EQ(label.fullText(), text) << c.name;
  }
}

// The height a card's text asks for is that of its lines, whatever the font's line height:
// a font whose lines are a fraction of a pixel high (the product's own font at some sizes)
// must not round the text's box up by one more pixel than its lines take.
TEST_F(QuickTrainingWidgets, ALimitedTextsHeightIsThatOfItsLinesAtEveryFontSize) {
  // Seven words at two per line need four lines, one more than the limit, so the text is cut at
  // each size and the height is checked for a full three lines.
  const QString text = QStringLiteral("relaxation ").repeated(7).trimmed();
  // Steps of a tenth of a point give about ninety sizes, among them ones whose line height is not
  // a whole number of pixels.
  for (double points = 7; points <= 16; points += 0.1) {
    LineLimitedLabel label(text, 3, AppTypography::captionBig(), Qt::white);
    QFont font = label.font();
    font.setPointSizeF(points);
    label.setFont(font);
    // Measured after setFont, so the width grows with the font and the wrapping stays at two words
    // per line.
    const int width = label.fontMetrics().horizontalAdvance(QStringLiteral("relaxation relaxation ")) + 2;
    const QString shown = label.shownAt(width);
    ASSERT_EQ(label.heightForWidth(width),
              label.fontMetrics().boundingRect(QRect(0, 0, width, 10000), Qt::TextWordWrap, shown).height())
        << points << " pt";
  }
}

TEST_F(QuickTrainingWidgets, CardShrinksWhilePressedAndTapsOnRelease) {
  int taps = 0;
  QuickTrainingCard card({.duration = 6, .type = QuickTrainingType::universal6mTraining}, [&] { ++taps; });
  // The card needs a real size and has to be shown before the mouse events, so that the point (20,
  // 20) falls inside the tap area.
  card.resize(358, 150);
  card.show();
  EXPECT_EQ(card.shownTitle(), "A short training to relax and relieve stress");
  EXPECT_FALSE(card.shownDescription().contains('#'));  // the Markdown shown as plain text
  QTest::mousePress(card.tapArea(), Qt::LeftButton, {}, QPoint(20, 20));
  // The animation runs on the test's scheduler, not on the wall clock. Without this step the scale
  // would still be at its starting value.
  scheduler.advance(300ms);
  EXPECT_NEAR(card.tapArea()->currentScale(), 0.97, 1e-3);
  QTest::mouseRelease(card.tapArea(), Qt::LeftButton, {}, QPoint(20, 20));
  scheduler.advance(300ms);
  EXPECT_EQ(taps, 1);
  EXPECT_NEAR(card.tapArea()->currentScale(), 1, 1e-3);
}

// The device and course holders are provided on the page before a bar exists, and each bar is
// built as a child of that page, so it can find them from there.
class OnboardingButtonsTest : public KitFixture {
 protected:
  OnboardingButtonsTest() {
    provide<DeviceScreenBloc>(&page, [this] { return device; });
    provide<CourseScreenBloc>(&page, [this] { return course; });
  }
  // The bar belongs to the page, which deletes it. Its two callbacks only count, so a test can
  // tell which button was pressed and how often.
  QuickTrainingOnboardingButtons* bar(bool soon, bool ready) {
    return new QuickTrainingOnboardingButtons(
        {.onSettings = [this] { ++settings; },
         .onStart = [this] { ++starts; },
         .training = {.duration = 6, .isSoon = soon, .type = QuickTrainingType::universal6mTraining},
         .isPlaylistReady = ready},
        &page);
  }

  QWidget page;
  std::shared_ptr<FakeDeviceScreenBloc> device = std::make_shared<FakeDeviceScreenBloc>();
  std::shared_ptr<CourseScreenBloc> course = quietCourseScreenBloc();
  int settings = 0;
  int starts = 0;
};

TEST_F(OnboardingButtonsTest, TheStartButtonFollowsTheDeviceAndTheBaseline) {
  auto* buttons = bar(false, true);
  EXPECT_EQ(buttons->startButton()->text(), "Unavailable");
  EXPECT_FALSE(buttons->startButton()->isButtonEnabled());
  // The flag is changed first and the state reported after it. The bar reads the flag when the
  // report arrives, so the other order would leave the old label in place.
  device->device = true;
  device->report<DeviceConnectionReceivedState>();
  EXPECT_EQ(buttons->startButton()->text(), "Loading...");
  // The label moves on from "Loading..." once the baseline is set and the report has reached the
  // bar.
  course->setTrainingRelaxBaseline(0.4);  // the session sets it as the baselines arrive
  device->report<BaselinesReceived>();
  EXPECT_EQ(buttons->startButton()->text(), "Start");
  ASSERT_TRUE(buttons->startButton()->isButtonEnabled());
  // The clicks need laid out, visible buttons, so the page gets its size and is shown only now;
  // the label checks above work without it.
  page.resize(390, 200);
  page.show();
  QTest::mouseClick(buttons->startButton(), Qt::LeftButton);
  QTest::mouseClick(buttons->settingsButton(), Qt::LeftButton);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(settings, 1);
  EXPECT_EQ(buttons->settingsButton()->text(), "Settings");
  EXPECT_EQ(buttons->backButton()->text(), "Back");
  EXPECT_TRUE(buttons->settingsButton()->isButtonEnabled());
}

// Device and baseline are both in place, so the disabled buttons can't be blamed on them. The
// label still comes from the missing playlist, as in the rule's row with "soon" set and no
// playlist ready.
TEST_F(OnboardingButtonsTest, ASoonTrainingDisablesSettingsAndStart) {
  device->device = true;
  course->setTrainingRelaxBaseline(0.4);
  auto* buttons = bar(true, false);
  EXPECT_EQ(buttons->startButton()->text(), "Choose a tune");
  EXPECT_FALSE(buttons->startButton()->isButtonEnabled());
  EXPECT_FALSE(buttons->settingsButton()->isButtonEnabled());
}

}  // namespace
}  // namespace lumaro::test
