#pragma once

// Series paths and decorations of the chart kit, beside chart_kit.h's straight and
// smoothed lines: the natural cubic spline as Bézier segments, dashed lines, a pen whose
// colour follows a gradient along x, point markers with per-point styles, and the
// nearest-point hit test over plain points. The path functions are pure; the painters
// run on the UI thread.

#include <QColor>
#include <QLineF>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <functional>
#include <optional>
#include <vector>

namespace charts {

struct BezierSegment {
  QPointF start;
  QPointF control1;
  QPointF control2;
  QPointF end;
};

// The natural cubic spline y(x) through the points (second derivative 0 at both ends),
// one cubic Bézier segment between each two neighbours; since x runs linearly along each
// segment, the Bézier curve is the spline itself. The xs must rise strictly: where they
// do not, the whole series falls back to straight segments (as Bézier segments too).
// Fewer than two points give no segment.
std::vector<BezierSegment> naturalSplineSegments(const std::vector<QPointF>& points);
// The same as a path; a single point gives a path holding only that point.
QPainterPath naturalSplinePath(const std::vector<QPointF>& points);
// The point of a segment at parameter t in 0..1.
QPointF bezierPoint(const BezierSegment& segment, double t);

// The dashes of a line from `from` to `to`: `dash` long, `gap` apart, starting with a
// dash at `from`; the last one is cut at `to`. A gap of 0 or less gives one solid dash;
// a dash of 0 or less, or a line of no length, gives none.
std::vector<QLineF> dashSegments(QPointF from, QPointF to, double dash, double gap);
void paintDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen, double dash, double gap);

// A pen `width` wide whose colour runs through `colors` evenly from the left to the right
// edge of `area` (the gradient of horizontalGradient).
QPen gradientPen(const QRectF& area, const std::vector<QColor>& colors, double width);

// One point's marker: a disc of `radius` in `fill` inside a ring `ring` wide in
// `ringColor` (the ring's outer radius is radius + ring / 2). Radius and ring of 0 draw
// nothing.
struct MarkerStyle {
  double radius = 4;
  QColor fill = Qt::black;
  double ring = 0;
  QColor ringColor = Qt::transparent;
};
void paintMarker(QPainter& painter, QPointF centre, const MarkerStyle& style);
// A marker at every point, styled by its index.
void paintMarkers(QPainter& painter, const std::vector<QPointF>& points,
                  const std::function<MarkerStyle(std::size_t)>& styleOf);

// The index of the point nearest to `tap` along x (ties: the earlier one); none for no
// points.
std::optional<std::size_t> nearestPointIndex(const std::vector<QPointF>& points, QPointF tap);

}  // namespace charts
