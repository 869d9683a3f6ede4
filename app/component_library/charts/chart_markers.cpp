#include "app/component_library/charts/chart_markers.h"

#include <QPen>

#include <algorithm>

namespace charts {

PulseRing ringAt(double t) {
  t = std::clamp(t, 0.0, kPulsePhaseEnd);
  return {t + 5, 1 - t / kPulsePhaseEnd};
}

void paintPulseMarker(QPainter& painter, QPointF centre, const QColor& color, double t) {
  const PulseRing ring = ringAt(t);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  QColor ringColor = color;
  ringColor.setAlphaF(static_cast<float>(ring.opacity * color.alphaF()));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(ringColor, 3));
  painter.drawEllipse(centre, ring.radius, ring.radius);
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
