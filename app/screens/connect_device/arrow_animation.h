#pragma once

// The arrow mark of the electrode check: one arrow (left, right) or three side by side
// (up, down) over a soft glow, lifted by the screen's animated value (-5 to -20) and
// turned to point in its direction. The arrow picture is rendered from its SVG once per
// size and reused in every frame. UI thread only.

#include <QPainter>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>

enum class Direction { up, down, left, right };

class ArrowAnimation {
 public:
  ArrowAnimation(double animatedValue, Direction direction) : value_(animatedValue), direction_(direction) {}

  static bool isThreeArrows(Direction direction) { return direction == Direction::up || direction == Direction::down; }
  // The mark's box in design units: 80 × 150 with three arrows, 50 × 150 with one.
  static QSizeF size(Direction direction) { return {isThreeArrows(direction) ? 80.0 : 50.0, 150.0}; }
  // The turn that makes an upward mark point in `direction`, in degrees clockwise.
  static double turn(Direction direction);
  // The glow's opacity: the animated value divided by -50.
  double glowOpacity() const { return value_ / -50.0; }

  // Paints the mark into `box` (its layout box, in pixels), `scale` pixels per unit.
  void paint(QPainter& painter, const QRectF& box, double scale) const;

 private:
  // The arrow picture pointing up, `side` pixels square, coloured by the gradient.
  static const QPixmap& shadowArrow(int side);

  double value_;
  Direction direction_;
};
