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

// `text` with every `phrase` in it held on one line when a label wraps it: its blanks
// become no-break spaces and a word joiner follows each slash and hyphen, where the line
// breaker would otherwise break. Read aloud or shown, the text is the same.
QString keptOnOneLine(QString text, const QString& phrase);
