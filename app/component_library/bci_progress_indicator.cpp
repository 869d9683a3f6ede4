/*
 * Draws a ring whose growth and spin are both worked out from the time since construction, so no
 * animation state is carried from frame to frame. While the widget is shown, a 16 ms scheduler
 * subscription requests repaints, and each repaint reads the clock afresh through elapsed().
 */
#include "app/component_library/bci_progress_indicator.h"

#include <QPainter>

#include <cmath>

#include "app/component_library/curves.h"
#include "app/component_library/painters.h"
#include "app/utils/scheduler.h"

using namespace std::chrono_literals;

BciProgressIndicator::BciProgressIndicator(double radius, double strokeWidth, QWidget* parent)
    : QWidget(parent), radius_(radius), strokeWidth_(strokeWidth), started_(appScheduler().now()) {
  setFixedSize(sizeHint());
}

void BciProgressIndicator::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!frames_.active()) frames_ = appScheduler().callEvery(16ms, [this] { update(); });
}

void BciProgressIndicator::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  frames_.cancel();
}

std::chrono::milliseconds BciProgressIndicator::elapsed() const { return appScheduler().now() - started_; }

double BciProgressIndicator::progress() const {
  return curves::easeIn(static_cast<double>(elapsed().count()) / 1000.0);
}

double BciProgressIndicator::rotation() const {
  const auto ms = elapsed().count();
  // The spin starts when the growth ends: at 2250 ms, 1250 % 1000 leaves 250, a quarter turn or 90
  // degrees.
  if (ms < 1000) return 0;
  return static_cast<double>((ms - 1000) % 1000) / 1000.0;
}

QSize BciProgressIndicator::sizeHint() const {
  const int side = static_cast<int>(std::ceil(2 * radius_));
  return {side, side};
}

void BciProgressIndicator::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Rotation turns about the origin, so the origin moves to the ring's centre and back; otherwise
  // the ring would swing about the widget's corner.
  painter.translate(radius_, radius_);
  painter.rotate(rotation() * 360);
  painter.translate(-radius_, -radius_);
  GradientCircularProgressPainter(radius_, strokeWidth_, progress()).paint(painter);
}
