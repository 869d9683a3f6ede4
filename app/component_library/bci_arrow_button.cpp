/*
 * Draws a round button with one arrow and dims it while no action is set. The constructor gives
 * PressableShell a Face child, and that face asks the button for its fill, arrow colour and
 * direction at each paint. The arrow picture comes from one lookup, shared by the painting and
 * arrowPicture.
 */
#include "app/component_library/bci_arrow_button.h"

#include <QPainter>
#include <QPainterPath>

#include "app/component_library/curves.h"
#include "app/gui/images.h"
#include "app/theme/design_units.h"

QString toString(ArrowDirection direction) {
  switch (direction) {
    case ArrowDirection::left: return QStringLiteral("ArrowDirection.left");
    case ArrowDirection::right: return QStringLiteral("ArrowDirection.right");
    case ArrowDirection::up: return QStringLiteral("ArrowDirection.up");
    case ArrowDirection::down: return QStringLiteral("ArrowDirection.down");
  }
  return {};
}

namespace {
const SvgGenImage& arrowImage(ArrowDirection direction) {
  switch (direction) {
    case ArrowDirection::left: return Assets::svg::arrowLeft;
    case ArrowDirection::right: return Assets::svg::arrowRight;
    case ArrowDirection::up: return Assets::svg::arrowUp;
    // Leaves the switch for the return below, so a value outside the enumerators also yields a
    // picture.
    case ArrowDirection::down: break;
  }
  return Assets::svg::arrowDown;
}
}  // namespace

QString arrowPicture(ArrowDirection direction) { return arrowImage(direction).path(); }

class BciArrowButton::Face : public QWidget {
 public:
  explicit Face(BciArrowButton* button) : QWidget(button), button_(button) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    painter.fillPath(circle, button_->fillColor());
    // Scales the arrow with the face: a width of 52 gives a side of 24 and an offset of 14, a
    // width of 104 gives 48 and 28.
    const double side = width() * 24.0 / 52.0;
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    arrowImage(button_->direction_).paint(painter, box, button_->arrowColor());
  }

 private:
  BciArrowButton* button_;
};

BciArrowButton::BciArrowButton(ArrowDirection direction, std::function<void()> onPressed, std::optional<QColor> color,
                               QWidget* parent)
    : PressableShell(parent), direction_(direction), color_(color) {
  using namespace design_literals;
  setPressScale(0.95, curves::spring);
  setFace(new Face(this));
  setPressOpacity(0.9);
  setFixedSize(qRound(52_w), qRound(52_w));
  setOnPressed(std::move(onPressed));
}

QColor BciArrowButton::fillColor() const {
  // A given colour is returned as it is, so without an action only the arrow fades; the default
  // fill drops to 20 %.
  if (color_) return *color_;
  QColor fill(0xFF343434);
  if (!hasAction()) fill.setAlphaF(0.2);
  return fill;
}

QColor BciArrowButton::arrowColor() const { return hasAction() ? QColor(Qt::white) : QColor(255, 255, 255, 77); }
