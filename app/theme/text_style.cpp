/*
 * Applies the set parts of a style over a base font and derives its line height.
 */
#include "app/theme/text_style.h"

#include <cmath>

QFont TextStyle::font(const QFont& base) const {
  QFont result = base;
  if (family) result.setFamily(*family);
  // QFont takes whole pixels above 0: 16.5 becomes 17, 0.3 becomes 1.
  if (size) result.setPixelSize(std::max(1, static_cast<int>(std::lround(*size))));
  if (weight) result.setWeight(static_cast<QFont::Weight>(*weight));
  if (letterSpacing) result.setLetterSpacing(QFont::AbsoluteSpacing, *letterSpacing);
  return result;
}

std::optional<double> TextStyle::lineHeight() const {
  if (!size || !height) return std::nullopt;
  return *size * *height;
}
