#pragma once

// A text style: the parts that are set, the rest inherited from the surrounding text.
// Sizes are logical pixels (already converted from design units); `height` is the line
// height as a multiple of the font size; weights are on the 100-900 scale.

#include <QColor>
#include <QFont>
#include <QString>

#include <optional>

struct TextStyle {
  std::optional<QString> family;
  std::optional<double> size;
  std::optional<int> weight;
  std::optional<QColor> color;
  std::optional<double> height;
  std::optional<double> letterSpacing;

  TextStyle withColor(QColor value) const {
    TextStyle copy = *this;
    copy.color = value;
    return copy;
  }
  TextStyle withSize(double value) const {
    TextStyle copy = *this;
    copy.size = value;
    return copy;
  }
  TextStyle withWeight(int value) const {
    TextStyle copy = *this;
    copy.weight = value;
    return copy;
  }

  // `base` with this style's set parts applied.
  QFont font(const QFont& base = QFont()) const;
  // The line height in logical pixels, when both size and height are set.
  std::optional<double> lineHeight() const;

  bool operator==(const TextStyle&) const = default;
};
