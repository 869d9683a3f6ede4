#pragma once

// The shared palette (ARGB) whose colours carry the same meaning wherever they appear,
// and the shared card decoration.

#include <QColor>
#include <QRectF>
#include <QRgb>

class QPainter;

// A filled box with rounded corners.
struct BoxDecoration {
  QColor color;
  double radius = 0;  // logical pixels, all four corners

  void paint(QPainter& painter, const QRectF& rect) const;
  bool operator==(const BoxDecoration&) const = default;
};

class AppColors {
 public:
  // A value in its good range, low fatigue, the work timer running.
  static constexpr QRgb kLightGreen = 0xFFAAFFAB;
  // A value better than the one it is compared with, a completed step.
  static constexpr QRgb kGreen = 0xFF8BFF89;
  // A lit step of the electrode contact indicator.
  static constexpr QRgb kContactGreen = 0xFF15CF55;
  // A warning or borderline value, moderate fatigue.
  static constexpr QRgb kPaleYellow = 0xFFFFECA8;
  // A bad value, an error, poor contact, heavy fatigue, the error underline of inputs.
  static constexpr QRgb kRed = 0xFFFF626A;
  // Focused input underline, the connect-device icon, the primary colour inside inputs.
  static constexpr QRgb kAccentBlue = 0xFF9DC4FF;
  // Secondary texts.
  static constexpr QRgb kCaptionGrey = 0xFF999999;
  // Unselected tabs.
  static constexpr QRgb kInactiveGrey = 0xFF6D6D6D;
  // Dark buttons, list rows, search fields.
  static constexpr QRgb kControlGrey = 0xFF303030;
  static constexpr QRgb kArrowButtonGrey = 0xFF343434;
  static constexpr QRgb kSliderTrackGrey = 0xFF2E2E2E;
  static constexpr QRgb kDividerGrey = 0xFF383838;
  static constexpr QRgb kCardBackground = 0xFF171717;  // sheets use it at 90 % opacity

  static QColor white60() { return QColor(255, 255, 255, 153); }
  // Disabled or unlit state.
  static QColor white30() { return QColor(255, 255, 255, 77); }

  // Cards of the statistics screens: 0xFF171717 with corners of 20 r; made at first read.
  static const BoxDecoration& cardBoxDecoration();
};
