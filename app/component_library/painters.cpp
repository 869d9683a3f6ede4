/*
 * Draws the ring, slider, hatching and oval picture with a caller's QPainter. For the first three,
 * a geometry function works out the numbers and the paint function only strokes or fills them, so
 * a change of shape belongs in the geometry. Each paint function brackets its pen, brush, clip or
 * origin changes with save and restore, leaving the caller's painter state as it was.
 */
#include "app/component_library/painters.h"

#include <QConicalGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double kPi = std::numbers::pi;
double degrees(double radians) { return radians * 180 / kPi; }
}  // namespace

RingGeometry gradientRingGeometry(double radius, double strokeWidth, double progress) {
  RingGeometry ring;
  // The stroke is centred on the box's edge, so the box is inset by half a stroke: radius 20 and
  // stroke 4 give a box from 2 to 38, and the ink fills 0 to 40.
  const double side = 2 * radius - strokeWidth;
  ring.box = QRectF(strokeWidth / 2, strokeWidth / 2, side, side);
  ring.sweep = std::clamp(progress, 0.0, 0.97) * 2 * kPi;
  return ring;
}

void GradientCircularProgressPainter::paint(QPainter& painter) const {
  const RingGeometry ring = gradientRingGeometry(radius_, strokeWidth_, progress_);
  if (ring.sweep <= 0) return;
  // Qt's conical gradient runs counter-clockwise; a clockwise angle a lies at 1 - a/2pi.
  const double share = ring.sweep / (2 * kPi);
  // With a share of 0.25 the stops are white up to 0.75, faint at 0.875 and transparent at 1. Read
  // clockwise, the colour thus grows from transparent to white.
  QConicalGradient gradient(ring.box.center(), 0);
  gradient.setColorAt(0, Qt::white);
  gradient.setColorAt(1 - share, Qt::white);
  gradient.setColorAt(1 - share / 2, QColor(255, 255, 255, 13));
  gradient.setColorAt(1, Qt::transparent);
  QPen pen(QBrush(gradient), strokeWidth_);
  pen.setCapStyle(Qt::RoundCap);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(pen);
  painter.setBrush(Qt::NoBrush);
  QPainterPath arc;
  // Qt's arc angles are counter-clockwise degrees, hence the minus signs. Without the move first,
  // arcTo would add a line from the path's origin to the start of the arc.
  arc.arcMoveTo(ring.box, -degrees(ring.startAngle));
  arc.arcTo(ring.box, -degrees(ring.startAngle), -degrees(ring.sweep));
  painter.drawPath(arc);
  painter.restore();
}

SliderGeometry sliderGeometry(const SliderPainterOptions& options, QSizeF size) {
  const double width = size.width();
  SliderGeometry g;
  g.thickness = options.isLarge ? 4 : 2;
  g.thumbRadius = options.isLarge ? 10 : 5;
  g.track = QRectF(0, (size.height() - g.thickness) / 2, width, g.thickness);
  auto at = [&](double value) {
    // Avoids a division by zero and a mirrored scale.
    if (options.maxValue <= 0) return 0.0;
    return std::clamp(value / options.maxValue * width, 0.0, width);
  };
  g.highlightStart = at(options.rangeStart);
  g.highlightEnd = at(options.rangeEnd);
  // The centre runs over the full width, so at either end half the thumb reaches outside the
  // canvas. A value of 25 of 100 on a width of 200 sits at 50.
  g.thumbCentre = QPointF(at(options.value), size.height() / 2);
  return g;
}

void paintSlider(QPainter& painter, const SliderPainterOptions& options, QSizeF size) {
  const SliderGeometry g = sliderGeometry(options, size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  const double corner = g.thickness / 2;
  painter.setBrush(QColor(0xFF2E2E2E));
  painter.drawRoundedRect(g.track, corner, corner);
  // An empty or reversed range draws no highlight.
  if (g.highlightEnd > g.highlightStart) {
    painter.setBrush(options.rangeColor.value_or(options.color));
    painter.drawRoundedRect(QRectF(g.highlightStart, g.track.top(), g.highlightEnd - g.highlightStart, g.thickness),
                            corner, corner);
  }
  painter.setBrush(options.color);
  painter.drawEllipse(g.thumbCentre, g.thumbRadius, g.thumbRadius);
  painter.restore();
}

std::vector<QLineF> stripeLines(QSizeF size, double stripeWidth, double gap) {
  const double step = stripeWidth + gap;
  // A step of 0 or less would divide by zero or give a negative count to reserve.
  if (step <= 0) return {};
  const double diagonal = std::hypot(size.width() + 20, size.height() + 20);
  // A 40 x 60 size gives a diagonal of hypot(60, 80) = 100; with a step of 10 that makes 10 lines.
  const int count = static_cast<int>(std::ceil(diagonal / step));
  const double sin45 = std::sin(kPi / 4);
  std::vector<QLineF> lines;
  lines.reserve(count);
  for (int i = 0; i < count; ++i) {
    const double reach = i * step / sin45;
    lines.emplace_back(0, reach, reach, 0);
  }
  return lines;
}

void paintStripes(QPainter& painter, QSizeF size, double stripeWidth, double gap, const QColor& stripeColor) {
  QPainterPath path;
  for (const QLineF& line : stripeLines(size, stripeWidth, gap)) {
    path.moveTo(line.p1());
    path.lineTo(line.p2());
  }
  painter.save();
  // Matches the 20 added to each side in stripeLines, so the hatching starts 10 outside the area.
  // No clip is set here, and the lines run past the size, so cutting them off is up to the caller.
  painter.translate(-10, -10);
  painter.setPen(QPen(stripeColor, stripeWidth));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(path);
  painter.restore();
}

void paintOvalPicture(QPainter& painter, const QRect& area, const QPixmap& picture) {
  QPainterPath oval;
  oval.addEllipse(QRectF(area));
  painter.save();
  painter.setClipPath(oval);
  // Expanding covers the area and lets the longer side stick out: a 100 x 50 picture in a 40 x 40
  // area becomes 80 x 40 and is drawn 20 to the left, and the clip cuts the rest.
  const QPixmap filled = picture.scaled(area.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  painter.drawPixmap(area.x() + (area.width() - filled.width()) / 2, area.y() + (area.height() - filled.height()) / 2,
                     filled);
  painter.restore();
}
