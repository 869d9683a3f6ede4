/*
 * Paints chart overlays one by one: paintOverlay visits the variant, and overload resolution picks
 * the matching painter. A save and restore around each one keeps its pen, brush and font from
 * reaching the next. ChartOverlayLayer swaps its whole list at once and repaints from it, so later
 * overlays cover earlier ones.
 */
#include "app/component_library/charts/chart_overlays.h"

#include <QPainterPath>

#include "app/component_library/charts/chart_markers.h"

namespace charts {

QRectF ValueBubbleOverlay::tailRect() const {
  // A box from x 100 to 160 with the default 16 wide tail puts the tail's left edge at 130 - 8 =
  // 122.
  return {box.center().x() - tailSize.width() / 2, box.bottom(), tailSize.width(), tailSize.height()};
}

namespace {

void paint(QPainter& painter, const VerticalLineOverlay& line) {
  // Qt draws a pen of width 0 as a line one pixel wide, so a line without width has to be skipped
  // here.
  if (line.width <= 0) return;
  painter.setPen(QPen(line.color, line.width, Qt::SolidLine, Qt::FlatCap));
  painter.drawLine(QPointF(line.x, line.top), QPointF(line.x, line.bottom));
}

void paint(QPainter& painter, const ValueBubbleOverlay& bubble) {
  painter.setPen(Qt::NoPen);
  painter.setBrush(bubble.color);
  painter.drawRoundedRect(bubble.box, bubble.radius, bubble.radius);
  const QRectF tail = bubble.tailRect();
  if (bubble.paintTail) {
    bubble.paintTail(painter, tail, bubble.color);
  } else {
    QPainterPath triangle;
    triangle.moveTo(tail.topLeft());
    triangle.lineTo(tail.topRight());
    triangle.lineTo(tail.center().x(), tail.bottom());
    triangle.closeSubpath();
    painter.drawPath(triangle);
  }
  // Pen and font are set after the tail, so whatever paintTail leaves on the painter cannot change
  // how the text looks.
  painter.setPen(bubble.textColor);
  painter.setFont(bubble.font);
  painter.drawText(bubble.box, Qt::AlignCenter, bubble.text);
}

void paint(QPainter& painter, const BoxOverlay& box) {
  painter.setPen(box.borderWidth > 0 ? QPen(box.border, box.borderWidth) : QPen(Qt::NoPen));
  painter.setBrush(box.fill);
  painter.drawRoundedRect(box.rect, box.radius, box.radius);
}

void paint(QPainter& painter, const PulseRingOverlay& ring) {
  paintPulseMarker(painter, ring.centre, ring.color, ring.phase);
}

}  // namespace

void paintOverlay(QPainter& painter, const ChartOverlay& overlay) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  // A type added to ChartOverlay needs its own paint overload above, or this call does not
  // compile.
  std::visit([&painter](const auto& item) { paint(painter, item); }, overlay);
  painter.restore();
}

ChartOverlayLayer::ChartOverlayLayer(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

void ChartOverlayLayer::setOverlays(std::vector<ChartOverlay> overlays) {
  overlays_ = std::move(overlays);
  update();
}

void ChartOverlayLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  for (const ChartOverlay& overlay : overlays_) paintOverlay(painter, overlay);
}

}  // namespace charts
