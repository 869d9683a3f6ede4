#pragma once

// The chart kit that every chart of the application paints with: a plane mapped onto a
// pixel rectangle, straight and smoothed line paths, gradient areas under a line, dots,
// grid lines and borders. Painting only; the charts decide what to draw. UI thread only
// (the path and mapping functions are pure and may run anywhere).

#include <QColor>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>

#include <vector>

namespace charts {

// The data range shown by a chart; y grows upwards.
struct ChartPlane {
  double minX = 0;
  double maxX = 1;
  double minY = 0;
  double maxY = 1;
};

// Maps plane coordinates into `area` (pixels, y downwards).
class ChartMapping {
 public:
  ChartMapping(ChartPlane plane, QRectF area) : plane_(plane), area_(area) {}
  QPointF toPixel(QPointF value) const;
  double pixelX(double x) const;
  double pixelY(double y) const;
  std::vector<QPointF> toPixels(const std::vector<QPointF>& values) const;
  const QRectF& area() const { return area_; }
  const ChartPlane& plane() const { return plane_; }

 private:
  ChartPlane plane_;
  QRectF area_;
};

// The smoothing factor of the smoothed lines.
inline constexpr double kDefaultSmoothness = 0.35;

// Straight segments through the points.
QPainterPath linePath(const std::vector<QPointF>& points);
// A cubic curve through the points: the control points around point i lie along the
// line from point i-1 to point i+1, at `smoothness` of half its length.
QPainterPath smoothLinePath(const std::vector<QPointF>& points, double smoothness = kDefaultSmoothness);
// `line` closed down to the horizontal line at `bottom` (pixels) under its first and last
// points.
QPainterPath areaBelow(const QPainterPath& line, const std::vector<QPointF>& points, double bottom);

// A vertical gradient over `area`, from `top` at the top to `bottom` at the bottom.
QLinearGradient verticalGradient(const QRectF& area, const QColor& top, const QColor& bottom);
// A horizontal gradient over `area` through `colors`, evenly spaced.
QLinearGradient horizontalGradient(const QRectF& area, const std::vector<QColor>& colors);

struct DotStyle {
  double radius = 4;
  QColor fill = QColor(0xFF9918FF);
  double strokeWidth = 0;
  QColor stroke = Qt::white;
};
// The kit's default dot: radius 4, the series colour, no outline.
void paintDot(QPainter& painter, QPointF at, const DotStyle& style);

// Vertical grid lines at the xs, each with the width of the same position (a width of 0
// draws nothing).
void paintVerticalGrid(QPainter& painter, const ChartMapping& mapping, const std::vector<double>& xs,
                       const std::vector<double>& widths, const QColor& color);

struct BorderSides {
  bool left = true;
  bool top = true;
  bool right = true;
  bool bottom = true;
};
void paintBorder(QPainter& painter, const QRectF& area, BorderSides sides, double width, const QColor& color);

}  // namespace charts
