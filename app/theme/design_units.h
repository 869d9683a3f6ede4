#pragma once

// Design units of the 390 x 766 design. A size written for the design is converted to
// logical pixels of the current window:
//   w  scales with the window width   (width / 390)
//   h  scales with the window height  (height / 766)
//   r  a radius: the smaller of the two factors
//   sp a font size: scales with the width factor
// A number without a unit is a fixed logical size. Until a window size is set the
// factors are 1. UI thread only.
//
//   using namespace design_literals;
//   box.setFixedHeight(48_h); radius = 40_r; font.setPixelSize(17_sp);

#include <QSizeF>

class QWidget;

class DesignUnits {
 public:
  static constexpr double kDesignWidth = 390;
  static constexpr double kDesignHeight = 766;

  // The size of the window the design is shown in; recomputes the factors.
  static void setScreenSize(QSizeF size);
  static QSizeF screenSize();

  static double scaleWidth();
  static double scaleHeight();
  static double scaleRadius();
  static double scaleText();

  // Keeps the factors following `window`'s size from now on.
  static void follow(QWidget* window);
};

namespace units {
inline double w(double value) { return value * DesignUnits::scaleWidth(); }
inline double h(double value) { return value * DesignUnits::scaleHeight(); }
inline double r(double value) { return value * DesignUnits::scaleRadius(); }
inline double sp(double value) { return value * DesignUnits::scaleText(); }
}  // namespace units

namespace design_literals {
inline double operator""_w(long double v) { return units::w(static_cast<double>(v)); }
inline double operator""_w(unsigned long long v) { return units::w(static_cast<double>(v)); }
inline double operator""_h(long double v) { return units::h(static_cast<double>(v)); }
inline double operator""_h(unsigned long long v) { return units::h(static_cast<double>(v)); }
inline double operator""_r(long double v) { return units::r(static_cast<double>(v)); }
inline double operator""_r(unsigned long long v) { return units::r(static_cast<double>(v)); }
inline double operator""_sp(long double v) { return units::sp(static_cast<double>(v)); }
inline double operator""_sp(unsigned long long v) { return units::sp(static_cast<double>(v)); }
}  // namespace design_literals
