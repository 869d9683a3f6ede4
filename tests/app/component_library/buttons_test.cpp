/*
 * Drives the kit's buttons and input fields with simulated input and checks their size, colour,
 * geometry and text. Animations run on the fixture's manual scheduler, so a test sends a press or
 * keys, advances the clock and then reads the scale or dot size. The pure helpers, such as the
 * spring curve and the pin code filter, are checked directly against tables. One test renders a
 * page to an image, since what it looks for can only be seen in pixels.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QFocusEvent>
#include <QLineEdit>
#include <QTest>

#include <fstream>
#include <string>

#include "app/component_library/bci_arrow_button.h"
#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/component_library/bci_pin_code_input.h"
#include "app/component_library/bci_scale_tap.h"
#include "app/component_library/bci_text_input.h"
#include "app/component_library/curves.h"
#include "app/support/gallery.h"
#include "app/support/kit_fixture.h"
#include "library_test_paths.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

// tests/fixtures/ui_kit/spring_curve.csv: tools/make_spring_curve_fixture.py integrates the
// spring numerically (Runge-Kutta), apart from the closed form of the product.
TEST(SpringCurveTest, MatchesTheIntegratedSpring) {
  std::ifstream file(LUMARO_FIXTURES_DIR "/ui_kit/spring_curve.csv");
  ASSERT_TRUE(file);
  std::string line;
  int rows = 0;
  while (std::getline(file, line)) {
    const auto comma = line.find(',');
    const double t = std::stod(line.substr(0, comma));
    const double expected = std::stod(line.substr(comma + 1));
    EXPECT_NEAR(curves::spring(t), expected, 1e-6) << "t = " << t;
    ++rows;
  }
  // An empty or shortened file would pass the loop without complaint, so the number of rows is
  // checked as well.
  EXPECT_EQ(rows, 21);
  // Exact, unlike the rows above: an animation on this curve has to end on its target and not
  // merely near it.
  EXPECT_EQ(curves::spring(1), 1.0);
}

class ButtonsTest : public KitFixture {};

TEST_F(ButtonsTest, ScaleTapShrinksAlongTheSpringAndTapsOnRelease) {
  int taps = 0;
  // The last argument is the scale held while pressed.
  BciScaleTap tap(
      new QWidget, [&] { ++taps; }, 0.9);
  tap.resize(200, 100);
  tap.show();
  QTest::mousePress(&tap, Qt::LeftButton, {}, QPoint(100, 50));
  // Part of the way through the shrinking, so the scale lies strictly between its two ends.
  scheduler.advance(48ms);
  const double midway = tap.currentScale();
  EXPECT_LT(midway, 1.0);
  EXPECT_GT(midway, 0.9);
  scheduler.advance(300ms);
  EXPECT_DOUBLE_EQ(tap.currentScale(), 0.9);
  QTest::mouseRelease(&tap, Qt::LeftButton, {}, QPoint(100, 50));
  // The tap is counted on the release itself, before the widget has grown back.
  EXPECT_EQ(taps, 1);
  scheduler.advance(320ms);
  EXPECT_DOUBLE_EQ(tap.currentScale(), 1.0);

  // Without an action there is nothing to tap, so a press must not shrink the widget either.
  BciScaleTap inert(new QWidget, nullptr);
  inert.resize(200, 100);
  QTest::mousePress(&inert, Qt::LeftButton, {}, QPoint(10, 10));
  scheduler.advance(300ms);
  EXPECT_DOUBLE_EQ(inert.currentScale(), 1.0);
}

TEST_F(ButtonsTest, ButtonWithoutActionOrDisabled) {
  struct Case {
    bool action;
    std::optional<bool> enabled;
    // A missing action halves the fill's alpha, 255 to 128, and leaves the rest of the button
    // alone. An explicit isEnabled of false keeps the fill and dims the whole widget through a
    // graphics effect instead.
    int fillAlpha;
    bool dimmedWhole;
    bool shrinks;
  };
  const Case cases[] = {
      {true, std::nullopt, 255, false, true},
      {false, std::nullopt, 128, false, false},
      {true, false, 255, true, false},
  };
  for (const auto& c : cases) {
    int taps = 0;
    BciButton button({.onPressed = c.action ? std::function<void()>([&] { ++taps; }) : nullptr,
                      .text = QStringLiteral("Go"),
                      .color = QColor(Qt::white),
                      .isEnabled = c.enabled});
    button.resize(200, 56);
    button.show();
    // The tolerance of one allows for rounding, as half of 255 is 127.5.
    EXPECT_NEAR(button.fillColor().alpha(), c.fillAlpha, 1);
    EXPECT_EQ(button.graphicsEffect() != nullptr, c.dimmedWhole);
    EXPECT_EQ(button.testAttribute(Qt::WA_TransparentForMouseEvents), c.dimmedWhole);
    // Only buttons that accept the mouse are pressed. For the disabled one, the attribute checked
    // above already shows that clicks pass through it.
    if (!c.dimmedWhole) {
      QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(100, 28));
      scheduler.advance(400ms);
      EXPECT_EQ(button.currentScale() < 1.0, c.shrinks);
      QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(100, 28));
      EXPECT_EQ(taps, c.action ? 1 : 0);
    }
    EXPECT_EQ(button.height(), 56);
  }
}

TEST_F(ButtonsTest, FooterLayouts) {
  auto noop = [] {};
  struct Case {
    const char* name;
    BciFooterButtonOptions options;
    // The inner width is 390 - 12 - 12 = 366. Side by side, a gap of 8 leaves 358, or 179 each,
    // and the primary starts at 12 + 179 + 8 = 199. Stacked, the secondary starts at 12 + 48 + 8 =
    // 68, or at 60 without the gap. A disabled primary keeps the gap; only one without an action
    // drops it.
    QRect primary;
    std::optional<QRect> secondary;
  };
  // 390 wide; padding 12 left and right, 12 above, 20 below.
  const Case cases[] = {
      {"only primary", {.onPressed = noop, .text = "OK"}, QRect(12, 12, 366, 48), std::nullopt},
      {"side by side",
       {.onPressed = noop, .text = "OK", .onCancelPressed = noop},
       QRect(199, 12, 179, 48),
       QRect(12, 12, 179, 48)},
      {"stacked",
       {.onPressed = noop, .text = "OK", .onCancelPressed = noop, .isColumn = true},
       QRect(12, 12, 366, 48),
       QRect(12, 68, 366, 48)},
      {"disabled primary, no gap",
       {.onPressed = noop, .text = "OK", .onCancelPressed = noop, .isEnabled = false, .isColumn = true},
       QRect(12, 12, 366, 48),
       QRect(12, 68, 366, 48)},
      {"no primary action: no gap",
       {.text = "OK", .onCancelPressed = noop, .isColumn = true},
       QRect(12, 12, 366, 48),
       QRect(12, 60, 366, 48)},
  };
  for (const auto& c : cases) {
    BciFooterButton footer(c.options);
    // The height comes from the footer's own hint, so the expected rectangles also depend on it
    // being right for each layout.
    footer.resize(390, footer.sizeHint().height());
    footer.show();
    // Lets the layout place the buttons before their geometry is read.
    QApplication::processEvents();
    EXPECT_EQ(footer.primary()->geometry(), c.primary) << c.name;
    ASSERT_EQ(footer.secondary() != nullptr, c.secondary.has_value()) << c.name;
    if (c.secondary) {
      EXPECT_EQ(footer.secondary()->geometry(), *c.secondary) << c.name;
      // No case sets a cancel text, so this is the default label.
      EXPECT_EQ(footer.secondary()->text(), QStringLiteral("Cancel")) << c.name;
    }
    EXPECT_EQ(footer.primary()->text(), QStringLiteral("OK")) << c.name;
  }
}

TEST_F(ButtonsTest, ArrowButtonKeepsAGivenFillAndDimsOnlyTheArrow) {
  // With neither an action nor a colour, the fill itself is made translucent. A given colour is
  // kept as it is below, and only the arrow's alpha drops to 77.
  BciArrowButton plain(ArrowDirection::left, nullptr);
  EXPECT_NEAR(plain.fillColor().alphaF(), 0.2, 0.01);
  BciArrowButton coloured(ArrowDirection::up, nullptr, QColor(Qt::red));
  EXPECT_EQ(coloured.fillColor(), QColor(Qt::red));
  EXPECT_EQ(coloured.arrowColor().alpha(), 77);
  BciArrowButton active(ArrowDirection::down, [] {});
  EXPECT_EQ(active.fillColor(), QColor(0xFF343434));
  EXPECT_EQ(active.arrowColor(), QColor(Qt::white));
  EXPECT_EQ(toString(ArrowDirection::right), QStringLiteral("ArrowDirection.right"));
  EXPECT_EQ(arrowPicture(ArrowDirection::down), QStringLiteral("assets/svg/arrow_down.svg"));
}

TEST_F(ButtonsTest, PinCodeFilter) {
  // Other characters are removed and the rest is cut to six. The fifth input starts with an
  // Arabic-Indic three, which Unicode counts as a digit but the filter drops: only 0 to 9 pass.
  const std::pair<const char*, const char*> cases[] = {
      {"12ab34", "1234"}, {"1234567", "123456"}, {"", ""}, {"x", ""}, {"٣12", "12"},
  };
  for (const auto& [input, expected] : cases)
    EXPECT_EQ(pinCodeFilter(QString::fromUtf8(input)), QString::fromUtf8(expected)) << input;
  EXPECT_EQ(pinCodeValidator(""), QStringLiteral("Please enter a number"));
  // One digit is enough: the validator refuses an empty code but does not ask for all six.
  EXPECT_EQ(pinCodeValidator("1"), std::nullopt);
}

TEST_F(ButtonsTest, PinCodeInputTakesDigitsAndFillsDots) {
  QStringList seen;
  BciPinCodeInput pin([&](const QString& code) { seen << code; });
  pin.resize(390, 72);
  pin.show();
  pin.controller()->setFocus();
  QTest::keyClicks(pin.controller(), QStringLiteral("1a2b3"));
  // Gives the dots time to finish growing before their sizes are read.
  scheduler.advance(400ms);
  EXPECT_EQ(pin.controller()->text(), QStringLiteral("123"));
  EXPECT_EQ(seen.last(), QStringLiteral("123"));
  // Three digits were accepted, so dots 0 to 2 have the filled size of 12 and dots 3 to 5 the
  // empty size of 8.
  for (int i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(pin.dotSize(i), i < 3 ? 12 : 8) << i;
  // Text set from code is limited in the same way as typed text: seven digits become six.
  pin.controller()->setText(QStringLiteral("9876543"));
  EXPECT_EQ(pin.controller()->text(), QStringLiteral("987654"));
}

// The hidden field's cursor is transparent and has no width: with the theme's white text
// colour and the field focused, nothing but the dots is drawn.
TEST_F(ButtonsTest, PinCodeInputDrawsNoCursor) {
  GalleryTheme theme;
  QWidget page;
  page.resize(390, 72);
  auto* pin = new BciPinCodeInput(nullptr, 6, &page);
  pin->resize(390, 72);
  page.show();
  page.activateWindow();
  pin->controller()->setFocus();
  // Sent straight to the field, so that it handles gaining focus even where the platform does not
  // activate the window.
  QFocusEvent focus(QEvent::FocusIn, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(pin->controller(), &focus);
  QTest::keyClicks(pin->controller(), QStringLiteral("12"));
  scheduler.advance(400ms);
  const QImage shown = renderAtPixelRatio2(&page);
  // Left of the dots, where the field's text and cursor stand.
  int bright = 0;
  // The image has two pixels for each unit of width, so 2 * 110 covers the leftmost 110 units of
  // the page. White text or a white cursor there would be well above the grey level of 128.
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < 2 * 110; ++x)
      if (qGray(shown.pixel(x, y)) > 128) ++bright;
  EXPECT_EQ(bright, 0);
}

TEST_F(ButtonsTest, TextInputLimitsLengthAndShowsValidatorErrors) {
  QString last;
  // The length limit works while text is entered, but the validator's verdict is asked for
  // separately through validate().
  BciTextInput input({.maxLength = 30,
                      .validator = [](const QString& v) -> std::optional<QString> {
                        if (v.size() < 3) return QStringLiteral("Too short");
                        return std::nullopt;
                      },
                      .onChanged = [&](const QString& v) { last = v; }});
  // One character over the limit: the last is cut off, and onChanged receives the shortened text.
  input.controller()->setText(QString(31, QLatin1Char('a')));
  EXPECT_EQ(input.controller()->text().size(), 30);
  EXPECT_EQ(last.size(), 30);
  EXPECT_TRUE(input.validate());
  EXPECT_EQ(input.underlineColor(), QColor::fromRgba(0x3DFFFFFF));
  // A single character is below the validator's minimum of three, so validate() returns false and
  // the underline takes the error colour.
  input.controller()->setText(QStringLiteral("a"));
  EXPECT_FALSE(input.validate());
  EXPECT_EQ(input.underlineColor(), QColor(0xFFFF626A));
}

}  // namespace
}  // namespace lumaro::test
