/*
 * Supplies the shared text styles, each built by style() at the first call of its accessor and
 * kept for the rest of the run. Sizes pass through units::sp at that moment, so a later change of
 * scale does not reach a style already built. Callers receive a const reference to the shared
 * object and must make variations on a copy.
 */
#include "app/theme/app_typography.h"

#include "app/theme/app_colors.h"
#include "app/theme/design_units.h"

namespace {

// Only the size is scaled; height and letter spacing are stored as given, and omitted ones stay
// unset.
TextStyle style(double sizeSp, std::optional<int> weight, QColor color, std::optional<double> height = {},
                std::optional<double> letterSpacing = {}) {
  TextStyle s;
  s.family = kAppFontFamily;
  s.size = units::sp(sizeSp);
  s.weight = weight;
  s.color = color;
  s.height = height;
  s.letterSpacing = letterSpacing;
  return s;
}

// Initialised at program start, so no accessor should be called from another source file's static
// initialiser, where this colour may not exist yet.
const QColor white = Qt::white;

}  // namespace

const TextStyle& AppTypography::display1() {
  static const TextStyle s = style(135, 500, white);
  return s;
}
const TextStyle& AppTypography::display2() {
  static const TextStyle s = style(100, 500, white, 0.9);
  return s;
}
const TextStyle& AppTypography::display3() {
  // The empty height argument holds the place before the letter spacing of -1.
  static const TextStyle s = style(48, 500, white, {}, -1.0);
  return s;
}
const TextStyle& AppTypography::heading1() {
  static const TextStyle s = style(28, 500, white, 1.2);
  return s;
}
const TextStyle& AppTypography::heading2() {
  // The weight is left unset here and in heading3, unlike the 500 of heading1.
  static const TextStyle s = style(20, {}, white, 1.2);
  return s;
}
const TextStyle& AppTypography::heading3() {
  static const TextStyle s = style(18, {}, white);
  return s;
}
const TextStyle& AppTypography::body() {
  static const TextStyle s = style(14, 400, AppColors::white60(), 1.44, 0.37);
  return s;
}
const TextStyle& AppTypography::bodySemibold() {
  static const TextStyle s = style(14, 700, white, 1.24, 0.37);
  return s;
}
const TextStyle& AppTypography::captionBig() {
  static const TextStyle s = style(12, 400, QColor::fromRgba(AppColors::kCaptionGrey));
  return s;
}
const TextStyle& AppTypography::captionBigWhite() {
  static const TextStyle s = style(12, 400, white);
  return s;
}
const TextStyle& AppTypography::captionSmall() {
  static const TextStyle s = style(10, 400, QColor::fromRgba(AppColors::kCaptionGrey));
  return s;
}
