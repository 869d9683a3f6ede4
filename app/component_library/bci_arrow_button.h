#pragma once

// The round arrow button: a circle 52 (w) wide with the arrow of its direction. Fill:
// the given colour, else 0xFF343434 (20 % of it without an action). The arrow is white,
// white 30 % without an action. While pressed (only with an action) it shrinks to 95 %
// along the spring curve and fades to 90 % opacity, both over 300 ms.

#include <QColor>
#include <QString>

#include <functional>
#include <optional>

#include "app/component_library/bci_scale_tap.h"

enum class ArrowDirection { left, right, up, down };

// "ArrowDirection." and the value's name.
QString toString(ArrowDirection direction);
// The asset path of the direction's arrow picture.
QString arrowPicture(ArrowDirection direction);

class BciArrowButton : public PressableShell {
  Q_OBJECT

 public:
  BciArrowButton(ArrowDirection direction, std::function<void()> onPressed, std::optional<QColor> color = {},
                 QWidget* parent = nullptr);

  QColor fillColor() const;
  QColor arrowColor() const;

 private:
  class Face;
  ArrowDirection direction_;
  std::optional<QColor> color_;
};
