/*
 * Checks the theme layer: the design units, the text styles, the text theme, the colours, the
 * markdown paddings and the installed font. The unit factors are static in DesignUnits and follow
 * the window size, so the tests that depend on them run in a fixture that puts the size back
 * before and after each one. Two kinds of size are told apart: the styles of AppTypography keep
 * the number they were made with, while the entries of the text theme take the factor in force
 * when the theme is built, with one exception.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QWidget>

#include <optional>

#include "app/theme/app_colors.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme_data.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/theme/markdown_theme.h"

namespace {

using namespace design_literals;

// Restores the design size after a test that changes it.
class DesignSizeTest : public testing::Test {
 protected:
  // At 390 x 766 each factor is 1, so 10_w is 10. Setting it here too keeps a test independent of
  // what ran before it outside this fixture.
  void SetUp() override { DesignUnits::setScreenSize({390, 766}); }
  void TearDown() override { DesignUnits::setScreenSize({390, 766}); }
};

TEST_F(DesignSizeTest, UnitsScaleByTheirOwnFactor) {
  struct Case {
    QSizeF window;
    double w, h, r, sp;  // 10 design units in each unit
  };
  // Width units scale by width / 390 and height units by height / 766; r takes the smaller of the
  // two factors and sp follows the width. For 780 x 766 the factors are 2 and 1, which gives 20,
  // 10, 10 and 20.
  const Case cases[] = {
      {{390, 766}, 10, 10, 10, 10},
      {{780, 766}, 20, 10, 10, 20},
      {{390, 1532}, 10, 20, 10, 10},
      {{585, 1149}, 15, 15, 15, 15},
  };
  for (const auto& c : cases) {
    DesignUnits::setScreenSize(c.window);
    SCOPED_TRACE(c.window.width());
    EXPECT_DOUBLE_EQ(10_w, c.w);
    EXPECT_DOUBLE_EQ(10_h, c.h);
    EXPECT_DOUBLE_EQ(10_r, c.r);
    EXPECT_DOUBLE_EQ(10.0_sp, c.sp);
  }
  DesignUnits::setScreenSize({0, 0});  // no size: the factors stay
  // The last case was 585 wide, a factor of 1.5, so 10_w still reads 15 after the empty size.
  EXPECT_DOUBLE_EQ(10_w, 15);
}

TEST_F(DesignSizeTest, UnitsFollowTheWindowSize) {
  QWidget window;
  window.resize(390, 766);
  DesignUnits::follow(&window);
  // Qt holds back the resize event of a hidden widget until it is shown, so the factor is read
  // only after show(): 780 / 390 = 2.
  window.resize(780, 766);
  QApplication::sendPostedEvents();
  window.show();
  EXPECT_DOUBLE_EQ(DesignUnits::scaleWidth(), 2.0);
}

TEST_F(DesignSizeTest, TypographyTable) {
  struct Row {
    const char* name;
    const TextStyle& style;
    double size;
    // An empty optional is a checked value as well: the comparison below then requires the style
    // to leave that field unset.
    std::optional<int> weight;
    QRgb color;
    std::optional<double> height;
    std::optional<double> letterSpacing;
  };
  const QRgb white = 0xFFFFFFFF;
  const Row rows[] = {
      {"display1", AppTypography::display1(), 135, 500, white, {}, {}},
      {"display2", AppTypography::display2(), 100, 500, white, 0.9, {}},
      {"display3", AppTypography::display3(), 48, 500, white, {}, -1.0},
      {"heading1", AppTypography::heading1(), 28, 500, white, 1.2, {}},
      {"heading2", AppTypography::heading2(), 20, {}, white, 1.2, {}},
      {"heading3", AppTypography::heading3(), 18, {}, white, {}, {}},
      {"body", AppTypography::body(), 14, 400, 0x99FFFFFF, 1.44, 0.37},
      {"bodySemibold", AppTypography::bodySemibold(), 14, 700, white, 1.24, 0.37},
      {"captionBig", AppTypography::captionBig(), 12, 400, 0xFF999999, {}, {}},
      {"captionBigWhite", AppTypography::captionBigWhite(), 12, 400, white, {}, {}},
      {"captionSmall", AppTypography::captionSmall(), 10, 400, 0xFF999999, {}, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.style.family, QString("Mont"));
    // Size and colour are dereferenced, so each style in the table must have both.
    EXPECT_DOUBLE_EQ(*row.style.size, row.size);
    EXPECT_EQ(row.style.weight, row.weight);
    EXPECT_EQ(row.style.color->rgba(), row.color);
    EXPECT_EQ(row.style.height, row.height);
    EXPECT_EQ(row.style.letterSpacing, row.letterSpacing);
  }
}

TEST_F(DesignSizeTest, StylesAreMadeOnceAndKeepTheirSize) {
  // Asking for the style before the size changes makes sure it exists at factor 1. After the
  // change the same object must come back with 20, not 40.
  const TextStyle* first = &AppTypography::heading2();
  DesignUnits::setScreenSize({780, 1532});
  EXPECT_EQ(&AppTypography::heading2(), first);
  EXPECT_DOUBLE_EQ(*AppTypography::heading2().size, 20);
  EXPECT_EQ(AppTypography::body().withColor(Qt::white).color, QColor(Qt::white));
}

TEST_F(DesignSizeTest, TextThemeScalesEveryEntryButHeadlineLarge) {
  // The size is set before the theme is built, so its entries are made under a factor of 2: 72 is
  // 36 doubled and 24 is 12 doubled. The 36 of headlineLarge would read 72 if it were scaled.
  DesignUnits::setScreenSize({780, 1532});
  const TextTheme theme = AppTextTheme().textTheme;
  EXPECT_DOUBLE_EQ(*theme.displayLarge->size, 72);
  EXPECT_DOUBLE_EQ(*theme.headlineLarge->size, 36);
  EXPECT_EQ(theme.headlineLarge->family, QString("Mont"));
  EXPECT_DOUBLE_EQ(*theme.labelSmall->size, 24);
  EXPECT_EQ(theme.bodyMedium->weight, 200);
  EXPECT_EQ(theme.labelMedium->color->rgba(), 0xFFA3B5B7u);
  EXPECT_FALSE(theme.displayLarge->weight.has_value());
}

TEST_F(DesignSizeTest, ThemeIsDarkWithAnInvisibleTabIndicator) {
  const ThemeData theme = AppThemeData().themeData;
  EXPECT_EQ(theme.fontFamily, "Mont");
  EXPECT_EQ(theme.pageBackground, QColor(Qt::black));
  EXPECT_EQ(theme.tabIndicatorColor.alpha(), 0);
  EXPECT_DOUBLE_EQ(theme.tabIndicatorWeight, 1);
  EXPECT_EQ(theme.tabLabelColor.rgba(), 0xFFE3EAF6u);
  EXPECT_DOUBLE_EQ(theme.scrollbarThickness, 4);
  EXPECT_FALSE(theme.customPageTransitions);
  EXPECT_EQ(theme.palette().color(QPalette::Window), QColor(Qt::black));
}

TEST_F(DesignSizeTest, CardDecorationAndMarkdownPaddings) {
  EXPECT_EQ(AppColors::cardBoxDecoration().color.rgba(), 0xFF171717u);
  EXPECT_DOUBLE_EQ(AppColors::cardBoxDecoration().radius, 20);
  // QMarginsF takes left, top, right, bottom: 12 above the heading and 8 below it.
  EXPECT_EQ(h2PaddingBuilder().padding, QMarginsF(0, 12, 0, 8));
  EXPECT_EQ(imgPaddingBuilder().padding, QMarginsF(0, 24, 0, 24));
  // Passing false leaves out the image padding; the default argument includes it.
  EXPECT_EQ(markdownStyleSheet(false).paddingBuilders.count("img"), 0u);
  EXPECT_EQ(markdownStyleSheet().paddingBuilders.count("img"), 1u);
  EXPECT_EQ(markdownStyleSheet().p, AppTypography::body());
}

TEST(AppFonts, MontResolvesToTheStandInWithItsWeights) {
  // Nothing below means anything if the fonts failed to install, hence the assertion. QFontInfo
  // reports the font Qt really matched, whereas QFont only repeats what was asked for.
  ASSERT_TRUE(installAppFonts());
  QFont bold = AppTypography::bodySemibold().font();
  QFontInfo info(bold);
  EXPECT_EQ(info.family(), kMontStandIn);
  EXPECT_EQ(info.weight(), 700);
  EXPECT_EQ(bold.pixelSize(), 14);
}

}  // namespace
