/*
 * Converts data to pixels and paints the basic parts of a chart. Data points go through
 * ChartMapping first; the path functions then work on pixels, and areaBelow closes a path built
 * from the same points. The painting helpers save and restore the painter, so their pens and
 * brushes do not leak into the caller's drawing.
 */
#include "app/component_library/charts/chart_kit.h"

namespace charts {

double ChartMapping::pixelX(double x) const {
  const double span = plane_.maxX - plane_.minX;
  // A plane without width maps to the left edge instead of dividing by zero. Values outside the
  // range are not clamped: with a range of 0 to 10 over 200 pixels from 20, 2.5 gives 70 and 11
  // gives 240.
  return area_.left() + (span == 0 ? 0 : (x - plane_.minX) / span * area_.width());
}

double ChartMapping::pixelY(double y) const {
  const double span = plane_.maxY - plane_.minY;
  // Subtracting from the bottom turns the axis over: with a range of 0 to 4 over 100 pixels ending
  // at 110, 1 gives 85.
  return area_.bottom() - (span == 0 ? 0 : (y - plane_.minY) / span * area_.height());
}

QPointF ChartMapping::toPixel(QPointF value) const { return {pixelX(value.x()), pixelY(value.y())}; }

std::vector<QPointF> ChartMapping::toPixels(const std::vector<QPointF>& values) const {
  std::vector<QPointF> out;
  out.reserve(values.size());
  for (const QPointF& v : values) out.push_back(toPixel(v));
  return out;
}

QPainterPath linePath(const std::vector<QPointF>& points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  for (std::size_t i = 1; i < points.size(); ++i) path.lineTo(points[i]);
  return path;
}

QPainterPath smoothLinePath(const std::vector<QPointF>& points, double smoothness) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  // Carries the offset from one segment to the next; zero at the start puts the first control
  // point on the first point.
  QPointF temp(0, 0);
  const std::size_t n = points.size();
  for (std::size_t i = 1; i < n; ++i) {
    const QPointF& current = points[i];
    const QPointF& previous = points[i - 1];
    // The last point has no successor and stands in for it, so the index stays in range.
    const QPointF& next = points[i + 1 < n ? i + 1 : i];
    const QPointF control1 = previous + temp;
    // For (0,0), (10,10), (20,0) at 0.35 the first offset is (3.5,0): this segment's second
    // control is (6.5,10) and the next one's first is (13.5,10). Lying on one line through the
    // point, they join without a kink.
    temp = (next - previous) / 2 * smoothness;
    const QPointF control2 = current - temp;
    path.cubicTo(control1, control2, current);
  }
  return path;
}

QPainterPath areaBelow(const QPainterPath& line, const std::vector<QPointF>& points, double bottom) {
  QPainterPath area = line;
  if (points.empty()) return area;
  // The line must end at the last of these points and start at the first, or the sides would
  // slant.
  area.lineTo(points.back().x(), bottom);
  area.lineTo(points.front().x(), bottom);
  area.closeSubpath();
  return area;
}

QLinearGradient verticalGradient(const QRectF& area, const QColor& top, const QColor& bottom) {
  QLinearGradient gradient(area.topLeft(), area.bottomLeft());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  return gradient;
}

QLinearGradient horizontalGradient(const QRectF& area, const std::vector<QColor>& colors) {
  QLinearGradient gradient(area.topLeft(), area.topRight());
  // A single colour is set apart because the spacing below divides by the count less one; three
  // colours land at 0, 0.5 and 1.
  if (colors.size() == 1) gradient.setColorAt(0, colors.front());
  for (std::size_t i = 0; colors.size() > 1 && i < colors.size(); ++i)
    gradient.setColorAt(static_cast<double>(i) / static_cast<double>(colors.size() - 1), colors[i]);
  return gradient;
}

void paintDot(QPainter& painter, QPointF at, const DotStyle& style) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(style.fill);
  // Qt draws a pen of width 0 as a one-pixel line, so no outline needs NoPen.
  painter.setPen(style.strokeWidth > 0 ? QPen(style.stroke, style.strokeWidth) : QPen(Qt::NoPen));
  painter.drawEllipse(at, style.radius, style.radius);
  painter.restore();
}

void paintVerticalGrid(QPainter& painter, const ChartMapping& mapping, const std::vector<double>& xs,
                       const std::vector<double>& widths, const QColor& color) {
  painter.save();
  // Stops at the shorter list, so an x without a width is not drawn.
  for (std::size_t i = 0; i < xs.size() && i < widths.size(); ++i) {
    if (widths[i] <= 0) continue;
    painter.setPen(QPen(color, widths[i]));
    const double x = mapping.pixelX(xs[i]);
    painter.drawLine(QPointF(x, mapping.area().top()), QPointF(x, mapping.area().bottom()));
  }
  painter.restore();
}

void paintBorder(QPainter& painter, const QRectF& area, BorderSides sides, double width, const QColor& color) {
  painter.save();
  // The pen is centred on the edge, so half the width falls outside the area.
  painter.setPen(QPen(color, width));
  if (sides.left) painter.drawLine(area.topLeft(), area.bottomLeft());
  if (sides.top) painter.drawLine(area.topLeft(), area.topRight());
  if (sides.right) painter.drawLine(area.topRight(), area.bottomRight());
  if (sides.bottom) painter.drawLine(area.bottomLeft(), area.bottomRight());
  painter.restore();
}

}  // namespace charts
