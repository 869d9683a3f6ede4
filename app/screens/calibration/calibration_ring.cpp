/*
 * Turns a step count into equal arcs with gaps and paints them in colours chosen by fill and
 * failure. setProgress() stores the state and asks for a repaint, and paintEvent() passes it to
 * the static paintRing(), which works from its arguments alone.
 */
#include "app/screens/calibration/calibration_ring.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <numbers>

#include "app/theme/design_units.h"

namespace calibration_ring {

std::vector<Segment> segments(int filled) {
  constexpr double pi = std::numbers::pi;
  // Each slot is 360 / 85, about 4.24 degrees, and the gap takes 2.25 of them, which leaves an arc
  // of about 1.99 degrees.
  const double slot = 2 * pi / kSteps;
  const double gap = pi / 80;
  const int count = std::clamp(filled, 0, kSteps);
  std::vector<Segment> list;
  list.reserve(kSteps);
  for (int i = 0; i < kSteps; ++i) list.push_back({i * slot, slot - gap, i < count});
  return list;
}

QColor segmentColor(bool filled, bool failed) {
  if (!filled) return QColor(0xFF535151);
  return failed ? QColor(0xFFFF4A54) : QColor(Qt::white);
}

}  // namespace calibration_ring

CalibrationRing::CalibrationRing(QWidget* parent) : QWidget(parent) {}

void CalibrationRing::setProgress(int step, bool failed) {
  // redraw() of the calibration screen calls this on many occasions; unchanged values cost no
  // repaint.
  if (step == step_ && failed == failed_) return;
  step_ = step;
  failed_ = failed;
  update();
}

void CalibrationRing::paintRing(QPainter& painter, const QRectF& box, int step, bool failed) {
  const double stroke = units::w(calibration_ring::kStrokeWidth);
  // The pen is centred on its path, so moving the path in by half a stroke keeps the outer edge
  // inside the box.
  const QRectF arcBox = box.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2);
  constexpr double degrees = 180 / std::numbers::pi;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(Qt::NoBrush);
  for (const auto& segment : calibration_ring::segments(step)) {
    painter.setPen(QPen(calibration_ring::segmentColor(segment.filled, failed), stroke, Qt::SolidLine, Qt::FlatCap));
    // Qt counts angles counter-clockwise from 3 o'clock, in sixteenths of a degree.
    const double start = 90 - segment.start * degrees;
    // The negative sweep runs clockwise. Segment 0 starts at 90 * 16 = 1440 and sweeps -32;
    // segment 1 starts at 1372.
    painter.drawArc(arcBox, qRound(start * 16), qRound(-segment.sweep * degrees * 16));
  }
}

void CalibrationRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const double side = std::min(width(), height());
  paintRing(painter, QRectF((width() - side) / 2, (height() - side) / 2, side, side), step_, failed_);
}
