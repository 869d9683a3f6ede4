/*
 * Fills in the theme's values and carries them to Qt. AppThemeData copies the entries built by
 * AppTextTheme into its themeData, and applyTo then sets the font family, palette and style sheet
 * on the application. Those three use only the font family, the page background, the scrollbar
 * values and the tab label colour; the other fields do not reach Qt from here.
 */
#include "app/theme/app_theme_data.h"

#include <QApplication>

#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"

namespace {

// An empty optional stays unset in the style instead of becoming a default value, as with the
// weight of displayLarge or the height of labelMedium.
TextStyle entry(std::optional<double> size, std::optional<int> weight, QColor color, std::optional<double> height,
                std::optional<QString> family = {}, std::optional<double> letterSpacing = {}) {
  TextStyle s;
  s.size = size;
  s.weight = weight;
  s.color = color;
  s.height = height;
  s.family = family;
  s.letterSpacing = letterSpacing;
  return s;
}

}  // namespace

AppTextTheme::AppTextTheme() {
  const QColor white = Qt::white;
  textTheme.displayLarge = entry(units::sp(36), {}, white, 1.15);
  textTheme.displayMedium = entry(units::sp(34), 400, white, 1.15);
  textTheme.headlineLarge = entry(36, 400, white, 1.25, kAppFontFamily);
  textTheme.headlineSmall = entry(units::sp(18), 400, white, 1.1, kAppFontFamily);
  // The empty family argument is there only to reach the letter spacing; this entry names no
  // family.
  textTheme.bodyMedium = entry(units::sp(13), 200, QColor::fromRgba(0xFF999999), 1.44, {}, 0.37);
  textTheme.labelMedium = entry(units::sp(13), 200, QColor::fromRgba(0xFFA3B5B7), {});
  textTheme.labelSmall = entry(units::sp(12), 200, QColor::fromRgba(0xFFA3A2A2), 1.3);
}

AppThemeData::AppThemeData() {
  themeData.fontFamily = kAppFontFamily;
  themeData.pageBackground = Qt::black;
  themeData.appBarBackground = Qt::black;
  themeData.bottomBarColor = Qt::black;
  themeData.scrollbarThumb = Qt::white;
  themeData.scrollbarThickness = 4;
  themeData.tabLabelColor = QColor::fromRgba(0xFFE3EAF6);
  themeData.tabLabelStyle.color = QColor(Qt::white);
  themeData.tabIndicatorColor = QColor(0, 0, 0, 0);
  themeData.tabIndicatorWeight = 1;
  themeData.tabIndicatorInsets = QMarginsF();
  themeData.textTheme = AppTextTheme().textTheme;
}

// Window and Base share the page background, so plain windows and input fields look alike; the
// text roles are white to stay readable on it.
QPalette ThemeData::palette() const {
  QPalette p;
  p.setColor(QPalette::Window, pageBackground);
  p.setColor(QPalette::Base, pageBackground);
  p.setColor(QPalette::WindowText, Qt::white);
  p.setColor(QPalette::Text, Qt::white);
  p.setColor(QPalette::ButtonText, Qt::white);
  p.setColor(QPalette::Button, pageBackground);
  return p;
}

QString ThemeData::styleSheet() const {
  // The fraction is dropped here and the radius below is an integer half: thickness 4 gives radius
  // 2, and 5 would also give 2.
  const int thickness = static_cast<int>(scrollbarThickness);
  // Each arg call fills the lowest-numbered marker left, so the calls must keep this order; %1
  // fills both the width and the height. HexArgb keeps the alpha, turning the tab label colour
  // into "#ffe3eaf6".
  return QStringLiteral(
             "QScrollBar:vertical { width: %1px; background: transparent; margin: 0; }"
             "QScrollBar:horizontal { height: %1px; background: transparent; margin: 0; }"
             "QScrollBar::handle { background: %2; border-radius: %3px; }"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
             "QTabBar::tab { color: %4; background: transparent; border: none; }")
      .arg(thickness)
      .arg(scrollbarThumb.name(QColor::HexArgb))
      .arg(thickness / 2)
      .arg(tabLabelColor.name(QColor::HexArgb));
}

void ThemeData::applyTo(QApplication& app) const {
  // Starting from the application's current font keeps its size and other attributes; only the
  // family changes.
  QFont font = app.font();
  font.setFamily(fontFamily);
  app.setFont(font);
  app.setPalette(palette());
  app.setStyleSheet(styleSheet());
}
