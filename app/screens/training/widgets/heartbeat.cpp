/*
 * Draws a heart and makes it beat by resizing it. While beating, a 16 ms frame timer calls
 * place(), which asks currentScale() for the size; that maps the time since the start onto a
 * repeating cycle, eases it and looks up the scale in a table of segments. The size follows from
 * the clock and not from a frame count, so skipped frames don't slow the beat.
 */
#include "app/screens/training/widgets/heartbeat.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

#include "app/utils/scheduler.h"

namespace heartbeat {

// Starts at the notch, runs down the left side to the tip and returns along the mirrored right
// side. In a 100 × 100 box the notch is at (50, 36) and the tip at (50, 70).
QPainterPath heartPath(QSizeF size) {
  const double w = size.width();
  const double h = size.height();
  QPainterPath path;
  path.moveTo(0.5 * w, 0.36 * h);
  path.cubicTo(0.4 * w, 0.2 * h, 0, 0.4 * h, 0.5 * w, 0.7 * h);
  path.cubicTo(w, 0.4 * h, 0.6 * w, 0.2 * h, 0.5 * w, 0.36 * h);
  path.closeSubpath();
  return path;
}

double easeInOut(double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The cubic with x(s) and y(s) from the control points; x is solved for s by bisection.
  constexpr double kX1 = 0.42, kY1 = 0, kX2 = 0.58, kY2 = 1;
  const auto bezier = [](double a, double b, double s) {
    return 3 * a * (1 - s) * (1 - s) * s + 3 * b * (1 - s) * s * s + s * s * s;
  };
  // x(s) rises steadily, so bisection finds the one matching s; 40 halvings narrow it to about
  // 1e-12.
  double low = 0, high = 1, s = t;
  for (int i = 0; i < 40; ++i) {
    s = (low + high) / 2;
    (bezier(kX1, kX2, s) < t ? low : high) = s;
  }
  return bezier(kY1, kY2, s);
}

double segmentScale(double curved) {
  struct Segment {
    double from, to, weight;
  };
  static constexpr std::array<Segment, 4> kSegments = {
      {{1.0, 1.25, 32}, {1.25, 1.1, 16}, {1.1, 1.2, 28}, {1.2, 1.0, 15}}};
  constexpr double kTotal = 91;
  curved = std::clamp(curved, 0.0, 1.0);
  double start = 0;
  // The weights add up to kTotal. For 0.5, or 45.5 of 91, the second segment (32 to 48) applies:
  // local is 13.5 / 16 ≈ 0.84 and the scale about 1.12.
  for (const auto& segment : kSegments) {
    const double end = start + segment.weight / kTotal;
    // The last segment also takes a value that rounding in the summed ends leaves just above its
    // end.
    if (curved <= end || &segment == &kSegments.back()) {
      const double local = std::clamp((curved - start) / (end - start), 0.0, 1.0);
      return segment.from + (segment.to - segment.from) * local;
    }
    start = end;
  }
  return 1;
}

double scaleAt(double cycleFraction) { return segmentScale(easeInOut(cycleFraction)); }

}  // namespace heartbeat

HeartWithGradient::HeartWithGradient(HeartGradient gradient, QWidget* parent)
    : QWidget(parent), gradient_(std::move(gradient)) {
  setAttribute(Qt::WA_TranslucentBackground);
}

void HeartWithGradient::setGradient(const HeartGradient& gradient) {
  if (gradient == gradient_) return;
  gradient_ = gradient;
  update();
}

void HeartWithGradient::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF box(rect());
  // The gradient's centre is an offset from the middle in half sizes: (0, 0.1) in a 100 × 100 box
  // gives (50, 55).
  const QPointF center(box.center().x() + gradient_.center.x() * box.width() / 2,
                       box.center().y() + gradient_.center.y() * box.height() / 2);
  const double radius = gradient_.radius * std::min(box.width(), box.height());
  // A blend from the centre outwards; the focal radius is kept with the gradient but the
  // blend starts at the centre point.
  QRadialGradient fill(center, radius);
  fill.setColorAt(0, gradient_.inner);
  fill.setColorAt(1, gradient_.outer);
  painter.fillPath(heartbeat::heartPath(box.size()), fill);
}

namespace {

// A resting heart is grey whatever the colour, so a colour set at rest shows once beating starts.
HeartGradient gradientFor(QColor color, bool beating) {
  if (beating) return {color, Qt::white, QPointF(0, 0.1), 1, 100};
  return {QColor(0xFF202020), QColor(0xFF888888), QPointF(0, 0.4), 1, 100};
}

}  // namespace

HeartbeatAnimation::HeartbeatAnimation(QColor color, bool beating, QWidget* parent)
    : QWidget(parent), heart_(new HeartWithGradient(gradientFor(color, beating), this)) {
  setMinimumSize(100, 100);
  setInput(color, beating);
  place();
}

void HeartbeatAnimation::setInput(QColor color, bool beating) {
  color_ = color;
  beating_ = beating;
  heart_->setGradient(gradientFor(color_, beating_));
  // The timer is checked as well as the flag, so a new colour during a beat leaves the cycle
  // running. Resetting started_ makes a new beat begin at scale 1.
  if (beating_ && !frames_.active()) {
    started_ = appScheduler().now();
    frames_ = appScheduler().callEvery(std::chrono::milliseconds(16), [this] { frame(); });
  } else if (!beating_ && frames_.active()) {
    frames_.cancel();
  }
  // After a stop this brings the heart back to its resting size, as no further frame will do it.
  place();
}

double HeartbeatAnimation::currentScale() const {
  if (!beating_ || !frames_.active()) return 1;
  const auto elapsed = (appScheduler().now() - started_) % heartbeat::kCycle;
  return heartbeat::scaleAt(static_cast<double>(elapsed.count()) / heartbeat::kCycle.count());
}

const HeartGradient& HeartbeatAnimation::gradient() const { return heart_->gradient(); }

void HeartbeatAnimation::frame() { place(); }

void HeartbeatAnimation::resizeEvent(QResizeEvent*) { place(); }

void HeartbeatAnimation::place() {
  const double side = 100 * currentScale();
  const QPointF centre = QRectF(rect()).center();
  heart_->setGeometry(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side).toRect());
}
