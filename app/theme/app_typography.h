#pragma once

// The eleven named text styles of the application, all in the family "Mont". Each is
// made at its first read, with the design-unit factors of that moment, and never
// changes afterwards.

#include "app/theme/text_style.h"

inline const QString kAppFontFamily = QStringLiteral("Mont");

class AppTypography {
 public:
  static const TextStyle& display1();
  static const TextStyle& display2();
  static const TextStyle& display3();
  static const TextStyle& heading1();
  static const TextStyle& heading2();
  static const TextStyle& heading3();
  static const TextStyle& body();          // running text: white at 60 %
  static const TextStyle& bodySemibold();  // bold (700), not semibold
  static const TextStyle& captionBig();
  static const TextStyle& captionBigWhite();
  static const TextStyle& captionSmall();
};
