#pragma once

// A word-wrapping label in a text style and colour, as the kit's rows show their texts.

#include <QColor>
#include <QLabel>
#include <QPalette>

#include "app/theme/text_style.h"

inline QLabel* kitLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setWordWrap(true);
  label->setFont(style.font(label->font()));
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
  return label;
}
