#include "app/component_library/charts/chart_markers.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace charts {

PulseRing ringAt(double t) {
  t = std::clamp(t, 0.0, kPulsePhaseEnd);
  return {t + 5, 1 - t / kPulsePhaseEnd};
}

void paintInBands(QPainter& painter, const QRectF& reach, const std::function<void()>& paint) {
  paintInBands(painter, reach, kBandRows, paint);
}

void paintInBands(QPainter& painter, const QRectF& reach, int rows, const std::function<void()>& paint) {
  // Bands of whole logical rows fall on whole device rows where the painter scales by a
  // whole number and moves by whole device pixels; otherwise the shape is painted at once.
  const QTransform& device = painter.deviceTransform();
  const double scale = device.m22();
  const bool whole = device.type() <= QTransform::TxScale && scale >= 1 && scale == std::floor(scale) &&
                     device.m11() == scale && device.dy() == std::floor(device.dy());
  if (!whole || reach.isEmpty()) return paint();
  const int band = std::max(1, rows / static_cast<int>(scale));
  const QRect area = reach.toAlignedRect();
  for (int y = area.top(); y <= area.bottom(); y += band) {
    painter.save();
    painter.setClipRect(QRect(area.left(), y, area.width(), band), Qt::IntersectClip);
    paint();
    painter.restore();
  }
}

void paintPulseMarker(QPainter& painter, QPointF centre, const QColor& color, double t) {
  const PulseRing ring = ringAt(t);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ringColor = color;
  ringColor.setAlphaF(static_cast<float>(ring.opacity * color.alphaF()));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ringColor, 3));
  // The ring's pen reaches 1.5 beyond its radius, its smooth edge a pixel more.
  const double reach = ring.radius + 4;
  paintInBands(painter, QRectF(centre.x() - reach, centre.y() - reach, 2 * reach, 2 * reach),
               [&] { painter.drawEllipse(centre, ring.radius, ring.radius); });
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  painter.drawEllipse(centre, 7.0, 7.0);
  painter.restore();
}

void paintCircleMarker(QPainter& painter, QPointF centre, double diameter, const QColor& fill, const QColor& border,
                       double borderWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(fill);
  painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
  painter.drawEllipse(centre, diameter / 2, diameter / 2);
  painter.restore();
}

}  // namespace charts
