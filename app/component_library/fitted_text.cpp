#include "app/component_library/fitted_text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

FittedText fitToLine(QFont font, const QString& text, double width, int smallestPixels) {
  const double wanted = QFontMetricsF(font).horizontalAdvance(text);
  if (wanted > width && wanted > 0 && font.pixelSize() > 0)
    font.setPixelSize(std::max(smallestPixels, static_cast<int>(std::floor(font.pixelSize() * width / wanted))));
  return {font, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
}
