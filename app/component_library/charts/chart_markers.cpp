/*
 * Draws pulsing and plain round markers. The pulse's ring comes from its phase through ringAt, by
 * one of two ways: paintPulseMarker strokes it anew on each call, while PulseMarkerPictures rounds
 * the phase to a step and reuses a stored image for that colour, scale and step. Without a whole
 * device scale and offset the second way falls back on the first. Both stroke the ring through
 * paintInBands, which repeats one drawing under a series of clips.
 */
#include "app/component_library/charts/chart_markers.h"

#include <QPen>

#include <algorithm>
#include <cmath>

namespace charts {

PulseRing ringAt(double t) {
  t = std::clamp(t, 0.0, kPulsePhaseEnd);
  // The radius grows from 5 while the opacity falls in a straight line from 1 to 0, so halfway
  // through the phase it is 0.5.
  return {t + 5, 1 - t / kPulsePhaseEnd};
}

void paintInBands(QPainter& painter, const QRectF& reach, const std::function<void()>& paint) {
  paintInBands(painter, reach, kBandRows, paint);
}

std::vector<QRect> deviceBands(const QRect& area, int rows, qreal ratio) {
  const bool whole = ratio >= 1 && ratio == std::floor(ratio);
  const int logical = whole ? static_cast<int>(ratio) : 1;
  // Rounds the band down to whole logical rows, but at least one: 16 rows at ratio 3 give 5
  // logical rows, a step of 15. A fractional ratio counts as 1.
  const int step = std::max(1, rows / logical) * logical;
  std::vector<QRect> out;
  // QRect's bottom() is the last row inside, hence the <= here and the + 1 below: 40 rows at step
  // 15 make bands of 15, 15 and 10.
  for (int y = area.top(); y <= area.bottom(); y += step)
    out.emplace_back(area.left(), y, area.width(), std::min(step, area.bottom() + 1 - y));
  return out;
}

void paintInBands(QPainter& painter, const QRectF& reach, int rows, const std::function<void()>& paint) {
  const QTransform& device = painter.deviceTransform();
  const double scale = device.m22();
  // The horizontal offset is left out of the test because the bands cut only along y.
  const bool whole = device.type() <= QTransform::TxScale && scale >= 1 && scale == std::floor(scale) &&
                     device.m11() == scale && device.dy() == std::floor(device.dy());
  // With a fractional mapping a cut could fall inside a device pixel and show as a seam, and an
  // empty reach would yield no bands at all; both cases paint once without a clip.
  if (!whole || reach.isEmpty()) return paint();
  // The logical area in device units about the logical origin: each band a whole number
  // of logical rows.
  const int ratio = static_cast<int>(scale);
  const QRect area = reach.toAlignedRect();
  for (const QRect& band : deviceBands(QRect(area.topLeft() * ratio, area.size() * ratio), rows, ratio)) {
    painter.save();
    // The divisions are exact, since origin, step and height are multiples of the ratio: at ratio
    // 2, an area from 3 with 10 rows and bands of 8 gives logical tops 3, 7 and 11. Intersecting
    // keeps the caller's own clip in force.
    painter.setClipRect(QRect(area.left(), band.top() / ratio, area.width(), band.height() / ratio), Qt::IntersectClip);
    // Runs once per band, so the callback must draw the same thing each time and leave no effects
    // that add up.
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
  // Painted over the ring, which at phase 0 reaches only 5 + 1.5 = 6.5 and so emerges from under
  // the dot.
  painter.drawEllipse(centre, 7.0, 7.0);
  painter.restore();
}

namespace {

// Where `painter` maps logical pixels to device pixels by a whole scale and a move of whole
// device pixels, that scale; otherwise 0.
int wholeScaleOf(const QPainter& painter) {
  const QTransform& device = painter.deviceTransform();
  const double scale = device.m11();
  const bool whole = device.type() <= QTransform::TxScale && scale >= 1 && scale == std::floor(scale) &&
                     device.m22() == scale && device.dx() == std::floor(device.dx()) &&
                     device.dy() == std::floor(device.dy());
  // Stricter than the test in paintInBands: a stored picture needs whole offsets in both
  // directions to land pixel on pixel.
  return whole ? static_cast<int>(scale) : 0;
}

}  // namespace

void PulseMarkerPictures::paint(QPainter& painter, QPointF centre, const QColor& color, double t) {
  const int ratio = wholeScaleOf(painter);
  // A whole step number makes the phase an exact key for the stored rings.
  const int step = static_cast<int>(std::lround(std::clamp(t, 0.0, kPulsePhaseEnd) / kRingPhaseStep));
  // The fallback uses the rounded phase too, so the ring has the same size and opacity either way.
  if (ratio == 0) return paintPulseMarker(painter, centre, color, step * kRingPhaseStep);
  const QTransform& device = painter.deviceTransform();
  const QTransform toLogical = device.inverted();
  const QPointF at = device.map(centre);
  // Snapping to a device pixel lets the picture be copied without resampling, at the cost of up to
  // half a device pixel on each axis: at scale 2 and no offset, x 50.3 maps to 100.6 and becomes
  // 101.
  const QPoint snapped(static_cast<int>(std::lround(at.x())), static_cast<int>(std::lround(at.y())));
  const Ring& ring = ringFor(color, ratio, step);
  const QPoint half(ring.picture.width() / 2, ring.picture.height() / 2);
  painter.drawImage(toLogical.map(QPointF(snapped - half)), ring.picture);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // Uses the snapped centre, not the given one, so that dot and ring stay concentric.
  painter.drawEllipse(toLogical.map(QPointF(snapped)), 7.0, 7.0);
  painter.restore();
}

// The reference points into rings_, which a later call may clear, so it has to be used before the
// next call.
const PulseMarkerPictures::Ring& PulseMarkerPictures::ringFor(const QColor& color, int ratio, int step) {
  for (const Ring& ring : rings_)
    if (ring.color == color.rgba() && ring.ratio == ratio && ring.step == step) return ring;
  // A few colours at a few ratios: a full list means the colours keep changing.
  if (rings_.size() >= 256) rings_.clear();
  const PulseRing shape = ringAt(step * kRingPhaseStep);
  // The pen reaches 1.5 beyond the radius, its smooth edge a pixel more.
  const int half = static_cast<int>(std::ceil((shape.radius + 4) * ratio));
  QImage picture(2 * half, 2 * half, QImage::Format_ARGB32_Premultiplied);
  // Lets the painter below work in logical units: radius 5 at ratio 2 gives half = 18, a picture
  // of 36 pixels with its middle at 9.
  picture.setDevicePixelRatio(ratio);
  picture.fill(Qt::transparent);
  {
    // The inner block ends this painter before the picture is moved into the list.
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor ringColor = color;
    ringColor.setAlphaF(static_cast<float>(shape.opacity * color.alphaF()));
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(ringColor, 3));
    const QPointF middle(static_cast<double>(half) / ratio, static_cast<double>(half) / ratio);
    paintInBands(painter, QRectF(0, 0, 2.0 * half / ratio, 2.0 * half / ratio),
                 [&] { painter.drawEllipse(middle, shape.radius, shape.radius); });
  }
  ++ringsDrawn_;
  return rings_.emplace_back(Ring{color.rgba(), ratio, step, std::move(picture)});
}

void paintCircleMarker(QPainter& painter, QPointF centre, double diameter, const QColor& fill, const QColor& border,
                       double borderWidth) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(fill);
  painter.setPen(borderWidth > 0 ? QPen(border, borderWidth) : QPen(Qt::NoPen));
  // The border straddles the edge: diameter 10 with a border of 2 covers 12 in all.
  painter.drawEllipse(centre, diameter / 2, diameter / 2);
  painter.restore();
}

}  // namespace charts
