#pragma once

// The kit's own drawing: the busy ring, the slider track and the diagonal hatching.
// Angles are radians, clockwise from three o'clock; the canvas origin is top left.
// Each painter's geometry is a pure function, so it can be checked without drawing.

#include <QColor>
#include <QLineF>
#include <QPixmap>
#include <QRect>
#include <QRectF>
#include <QSizeF>

#include <optional>
#include <vector>

class QPainter;

// The busy ring: its box, where it starts and how far it runs. The share is clamped to
// 0..0.97, so the ring never closes.
struct RingGeometry {
  QRectF box;
  double startAngle = 1.0;
  double sweep = 0;
};
RingGeometry gradientRingGeometry(double radius, double strokeWidth, double progress);

class GradientCircularProgressPainter {
 public:
  GradientCircularProgressPainter(double radius, double strokeWidth, double progress)
      : radius_(radius), strokeWidth_(strokeWidth), progress_(progress) {}
  // Draws the ring with a transparent, white 5 %, white sweep gradient; nothing when the
  // sweep is 0.
  void paint(QPainter& painter) const;

 private:
  double radius_;
  double strokeWidth_;
  double progress_;
};

// The slider track on a canvas of `size`.
struct SliderGeometry {
  double thickness = 2;
  QRectF track;
  double highlightStart = 0;
  double highlightEnd = 0;
  QPointF thumbCentre;
  double thumbRadius = 5;
};
struct SliderPainterOptions {
  double value = 0;
  double rangeStart = 0;
  double rangeEnd = 0;
  double maxValue = 100;
  QColor color = Qt::white;
  bool isLarge = false;
  std::optional<QColor> rangeColor = {};
};
// Positions are value / maxValue of the width, clamped to 0..width; with a maxValue of
// 0 or less the thumb and the highlight sit at the left end.
SliderGeometry sliderGeometry(const SliderPainterOptions& options, QSizeF size);
void paintSlider(QPainter& painter, const SliderPainterOptions& options, QSizeF size);

// The hatching lines, in the coordinates after moving the origin 10 up and 10 left: line
// i runs from (0, i * step / sin 45 deg) to (i * step / sin 45 deg, 0), step = width + gap;
// as many lines as the diagonal of (W + 20) x (H + 20) over the step, rounded up.
std::vector<QLineF> stripeLines(QSizeF size, double stripeWidth, double gap);
void paintStripes(QPainter& painter, QSizeF size, double stripeWidth, double gap, const QColor& stripeColor);

// A picture filling the oval of `area`, scaled to cover it and centred (an avatar).
void paintOvalPicture(QPainter& painter, const QRect& area, const QPixmap& picture);
