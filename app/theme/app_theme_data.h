#pragma once

// The one dark application theme and its text theme. The root view builds an
// AppThemeData and applies its themeData to the application.

#include <QColor>
#include <QMarginsF>
#include <QPalette>
#include <QString>

#include <optional>

#include "app/theme/text_style.h"

class QApplication;

// The text theme: the seven entries the theme sets; every other entry is unset.
struct TextTheme {
  std::optional<TextStyle> displayLarge;
  std::optional<TextStyle> displayMedium;
  std::optional<TextStyle> headlineLarge;  // fixed size 36, not scaled
  std::optional<TextStyle> headlineSmall;
  std::optional<TextStyle> bodyMedium;
  std::optional<TextStyle> labelMedium;
  std::optional<TextStyle> labelSmall;
};

class AppTextTheme {
 public:
  AppTextTheme();
  TextTheme textTheme;
};

struct ThemeData {
  QString fontFamily;
  QColor pageBackground;
  QColor appBarBackground;
  QColor bottomBarColor;
  bool customPageTransitions = false;  // none: the standard page transition applies
  QColor scrollbarThumb;
  double scrollbarThickness = 0;
  QColor tabLabelColor;
  TextStyle tabLabelStyle;
  QColor tabIndicatorColor;  // fully transparent: a selected tab shows only its own colours
  double tabIndicatorWeight = 0;
  QMarginsF tabIndicatorInsets;
  TextTheme textTheme;

  // The palette and style sheet that carry the theme to Qt widgets.
  QPalette palette() const;
  QString styleSheet() const;
  // Sets font, palette and style sheet on the application.
  void applyTo(QApplication& app) const;
};

class AppThemeData {
 public:
  AppThemeData();
  ThemeData themeData;
};
