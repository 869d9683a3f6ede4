/*
 * Shrinks or cuts a text to one line, and ties a phrase together against wrapping.
 */
#include "app/component_library/fitted_text.h"

#include <QFontMetricsF>

#include <algorithm>
#include <cmath>

FittedText fitToLine(QFont font, const QString& text, double width, int smallestPixels) {
  const double wanted = QFontMetricsF(font).horizontalAdvance(text);
  // A 20 px font needing 150 px in a width of 100 becomes floor(13.3) = 13 px. A font sized in
  // points reports -1 and is only cut.
  if (wanted > width && wanted > 0 && font.pixelSize() > 0)
    font.setPixelSize(std::max(smallestPixels, static_cast<int>(std::floor(font.pixelSize() * width / wanted))));
  return {font, QFontMetricsF(font).elidedText(text, Qt::ElideRight, width)};
}

QString keptOnOneLine(QString text, const QString& phrase) {
  if (phrase.isEmpty()) return text;
  QString joined;
  for (qsizetype i = 0; i < phrase.size(); ++i) {
    const QChar c = phrase.at(i);
    joined += c == QLatin1Char(' ') ? QChar(0x00A0) : c;
    // No joiner follows the phrase's last character, so a line may still break after it.
    if ((c == QLatin1Char('/') || c == QLatin1Char('-')) && i + 1 < phrase.size()) joined += QChar(0x2060);
  }
  return text.replace(phrase, joined);
}
