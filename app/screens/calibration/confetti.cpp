/*
 * Simulates and paints bursts of falling stars over a widget. ConfettiLayer::trigger starts an
 * emission and, if none is running, a frame timer; each frame turns the elapsed time into units of
 * 1/60 s, steps the system and repaints. The timer ends once the emission is over and no particle
 * is left. ConfettiSystem gets the time from its caller, so its motion does not depend on a clock.
 */
#include "app/screens/calibration/confetti.h"

#include <QPainter>

#include <cmath>
#include <numbers>

#include "app/utils/scheduler.h"

using namespace std::chrono_literals;

QPainterPath drawStar(double width) {
  constexpr double pi = std::numbers::pi;
  const double r = width / 2;
  const double inner = r / 2.5;
  QPainterPath path;
  path.moveTo(width, r);
  // Five points: the loop runs while the angle is below a full turn.
  for (int i = 0; i < 5; ++i) {
    // Outer points lie 72 degrees apart, each followed by an inner point 36 degrees further on.
    // For width 1 the radii are 0.5 and 0.2, and the first outer point is the start, (1, 0.5).
    const double a = i * 2 * pi / 5;
    path.lineTo(r + r * std::cos(a), r + r * std::sin(a));
    path.lineTo(r + inner * std::cos(a + pi / 5), r + inner * std::sin(a + pi / 5));
  }
  path.closeSubpath();
  return path;
}

ConfettiSystem::ConfettiSystem(ConfettiParameters parameters, unsigned seed)
    : parameters_(std::move(parameters)), random_(seed) {}

void ConfettiSystem::burst(QPointF anchor) {
  std::uniform_real_distribution<double> unit(0, 1);
  for (int i = 0; i < parameters_.numberOfParticles; ++i) {
    // The order of the random draws determines what a seed produces, so adding or moving one
    // changes all later particles.
    const double direction = unit(random_) * 2 * std::numbers::pi;
    const double force =
        parameters_.minBlastForce + unit(random_) * (parameters_.maxBlastForce - parameters_.minBlastForce);
    // One draw serves both sides and keeps their proportion: 0.5 gives 25 by 12.5 with the default
    // sizes.
    const double t = unit(random_);
    const QSizeF size(
        parameters_.minimumSize.width() + t * (parameters_.maximumSize.width() - parameters_.minimumSize.width()),
        parameters_.minimumSize.height() + t * (parameters_.maximumSize.height() - parameters_.minimumSize.height()));
    // With three colours a draw of 0.5 gives 1.5, so index 1. The limit below covers a product
    // rounded up to the size; the list must hold at least one colour.
    const auto colorIndex = static_cast<std::size_t>(unit(random_) * static_cast<double>(parameters_.colors.size()));
    particles_.push_back({anchor,
                          {std::cos(direction) * force, std::sin(direction) * force},
                          size,
                          parameters_.colors[std::min(colorIndex, parameters_.colors.size() - 1)],
                          unit(random_) * 360,
                          (unit(random_) - 0.5) * 20});
  }
}

// A second trigger moves the anchor and restarts the duration, but particles in flight stay.
void ConfettiSystem::trigger(QPointF anchor, std::chrono::milliseconds now) {
  anchor_ = anchor;
  emitUntil_ = now + parameters_.emissionDuration;
  burst(anchor);
}

void ConfettiSystem::step(double frames, std::chrono::milliseconds now, double floor) {
  if (isEmitting(now)) {
    // The chance grows with the time covered: 0.02 for one frame, 0.04 for two. It is capped
    // because a long gap, such as 60 frames, would give 1.2, which is no valid probability.
    std::bernoulli_distribution emits(std::min(1.0, parameters_.emissionFrequency * frames));
    if (emits(random_)) burst(anchor_);
  }
  // Drag compounds per frame, so two frames keep 0.95 squared, or 0.9025, of the speed.
  const double keep = std::pow(1 - parameters_.drag, frames);
  for (auto& p : particles_) {
    p.velocity = QPointF(p.velocity.x() * keep, p.velocity.y() * keep + parameters_.gravity * frames);
    p.position += p.velocity * frames;
    p.angle += p.spin * frames;
  }
  // Only the bottom edge removes particles. With a floor of 600, a star 30 wide goes once its
  // centre is below 630.
  std::erase_if(particles_, [floor](const ConfettiParticle& p) { return p.position.y() - p.size.width() > floor; });
}

void ConfettiSystem::paint(QPainter& painter) const {
  // One star of width 1, scaled to each particle.
  static const QPainterPath unitStar = drawStar(1);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (const auto& p : particles_) {
    painter.save();
    painter.translate(p.position);
    painter.rotate(p.angle);
    // Shifts the star by half its size after the rotation is set, so it turns about its centre,
    // which lands on the particle's position.
    painter.translate(-p.size.width() / 2, -p.size.width() / 2);
    painter.scale(p.size.width(), p.size.width());
    painter.setBrush(p.color);
    painter.drawPath(unitStar);
    painter.restore();
  }
  painter.restore();
}

ConfettiLayer::ConfettiLayer(QWidget* parent, double anchorY, unsigned seed)
    : QWidget(parent), anchorY_(anchorY), system_({}, seed) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
}

// For a height of 800 and -0.7 this gives 400 × 0.3, or 120 from the top.
QPointF ConfettiLayer::anchor() const { return {width() / 2.0, height() / 2.0 * (1 + anchorY_)}; }

void ConfettiLayer::trigger() {
  const auto now = appScheduler().now();
  system_.trigger(anchor(), now);
  if (!frames_.active()) {
    // Reset only when the timer starts, so idle time is not counted as one huge first step. While
    // frames run, last_ must stay untouched.
    last_ = now;
    frames_ = appScheduler().callEvery(16ms, [this] { frame(); });
  }
}

void ConfettiLayer::frame() {
  const auto now = appScheduler().now();
  // A tick of 16 ms is 0.96 frames and a late one of 50 ms is 3, so the speed holds when ticks are
  // delayed.
  const double frames = std::chrono::duration<double>(now - last_).count() * 60;
  last_ = now;
  system_.step(frames, now, height());
  // The update below still follows, so the last repaint leaves the layer empty.
  if (system_.particles().empty() && !system_.isEmitting(now)) frames_.cancel();
  update();
}

void ConfettiLayer::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  system_.paint(painter);
}
