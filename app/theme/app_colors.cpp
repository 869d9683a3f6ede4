/*
 * Fills rounded boxes and keeps the one shared card decoration, whose radius is scaled a single
 * time, at the first call.
 */
#include "app/theme/app_colors.h"

#include <QPainter>
#include <QPainterPath>

#include "app/theme/design_units.h"

void BoxDecoration::paint(QPainter& painter, const QRectF& rect) const {
  QPainterPath path;
  path.addRoundedRect(rect, radius, radius);
  // Saving and restoring keeps the antialiasing hint out of the caller's later drawing.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.fillPath(path, color);
  painter.restore();
}

const BoxDecoration& AppColors::cardBoxDecoration() {
  static const BoxDecoration decoration{QColor::fromRgba(kCardBackground), units::r(20)};
  return decoration;
}
