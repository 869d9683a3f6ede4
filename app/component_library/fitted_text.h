#pragma once

// A text on one line, whole: set in a smaller size where the line is too narrow for it.

#include <QFont>
#include <QString>

struct FittedText {
  QFont font;
  QString text;  // whole, or cut with an ellipsis where even the smallest size is too wide
};

// `text` in `font`, its pixel size lowered as far as `width` needs (not below
// `smallestPixels`); what still does not fit ends in an ellipsis.
FittedText fitToLine(QFont font, const QString& text, double width, int smallestPixels = 7);
