/*
 * Gives each dot a random start and a place on an outline per layer, then draws it on the straight
 * line between the two. The widget's size counts once: the first resize or paint with a non-empty
 * size fixes both points in pixels, and after that only the progress moves the dots. A new
 * progress schedules a repaint, and the paint records the value it drew for the next change to be
 * compared with.
 */
#include "app/screens/training/widgets/concentration_shapes.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace concentration_shapes {

namespace {

// Layer side lengths above the base side s = m / 1.55.
constexpr std::array<double, kLayers> kSquareGrowth = {0, 35, 70, 95, 120};
constexpr std::array<double, kLayers> kTriangleGrowth = {0, 45, 90, 125, 170};

// Walks the outline clockwise from the top left corner, `b` being the distance covered, 16 dots to
// a side. With x = 160 the step is 10: dot 16 is the top right corner and dot 20 lies 40 below it.
QPointF squareTarget(int i, double x, QPointF c) {
  const double b = 4 * x / 64 * i;
  const double a = x / 2;
  if (b < x) return {c.x() - a + b, c.y() - a};
  if (b < 2 * x) return {c.x() + a, c.y() - a + (b - x)};
  if (b < 3 * x) return {c.x() + a - (b - 2 * x), c.y() + a};
  return {c.x() - a, c.y() + a - (b - 3 * x)};
}

// Runs from the apex down to the left corner, along the base and back up, 20 dots to an edge. `x`
// only measures the share of an edge and is not its length: with x = 200 the base is 250 wide, and
// dot 25, at 250 along, lies a quarter of the way across it.
QPointF triangleTarget(int i, double x, QPointF c) {
  const double along = 3 * x / 60 * i;
  const double d = x / 1.6;
  const double e = std::sqrt(3.0) * x / 2;
  const QPointF apex(c.x(), c.y() - e / 1.5);
  const QPointF left(c.x() - d, c.y() + e / 2);
  const QPointF right(c.x() + d, c.y() + e / 2);
  if (along < x) return apex + (left - apex) * (along / x);
  if (along < 2 * x) return left + (right - left) * ((along - x) / x);
  return right + (apex - right) * ((along - 2 * x) / x);
}

}  // namespace

// The divisors 50, 64 and 60 in the outline formulas repeat these counts; changing one alone would
// leave a gap in the outline or lay dots over each other.
int dotCount(ConcentrationShapeKind kind) {
  switch (kind) {
    case ConcentrationShapeKind::circle: return 50;
    case ConcentrationShapeKind::square: return 64;
    case ConcentrationShapeKind::triangle: return 60;
  }
  return 0;
}

// `layer` must be 0 to 4, as it indexes the growth tables unchecked. The base figure scales with
// the shorter side while the layer offsets are fixed pixels: a 300 × 400 circle has radius 100 in
// layer 0 and 140 in layer 2.
QPointF target(ConcentrationShapeKind kind, int i, int layer, QSizeF size) {
  const double m = std::min(size.width(), size.height());
  const QPointF c(size.width() / 2, size.height() / 2);
  const auto at = static_cast<std::size_t>(layer);
  switch (kind) {
    case ConcentrationShapeKind::circle: {
      const double theta = 2 * std::numbers::pi * i / 50;
      const double r = m / 3;
      if (layer == 0) return {c.x() + r * std::cos(theta), c.y() + r * std::sin(theta)};
      const double radius = r + 20.0 * layer;  // sine on x, cosine on y for the outer layers
      return {c.x() + radius * std::sin(theta), c.y() + radius * std::cos(theta)};
    }
    case ConcentrationShapeKind::square: return squareTarget(i, m / 1.55 + kSquareGrowth[at], c);
    case ConcentrationShapeKind::triangle: return triangleTarget(i, m / 1.55 + kTriangleGrowth[at], c);
  }
  return c;
}

std::vector<Dot> makeDots(ConcentrationShapeKind kind, QSizeF size, std::mt19937& random) {
  const double k = kind == ConcentrationShapeKind::triangle ? 1.0 : 1.3;
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<Dot> dots(static_cast<std::size_t>(dotCount(kind)));
  for (int i = 0; i < dotCount(kind); ++i) {
    Dot& dot = dots[static_cast<std::size_t>(i)];
    for (int layer = 0; layer < kLayers; ++layer) {
      // The order of the draws, u before v, layer by layer within each dot, decides which picture
      // a seed gives.
      const double u = unit(random);
      const double v = unit(random);
      // With the factor 1.3 some starts lie beyond the right or bottom edge: in a box 200 wide, u
      // = 0.9 gives x = 234.
      dot.points[static_cast<std::size_t>(2 * layer)] = {u * k * size.width(), v * k * size.height()};
      dot.points[static_cast<std::size_t>(2 * layer + 1)] = target(kind, i, layer, size);
    }
  }
  return dots;
}

double progress(double feedback, double thresholdConcentration) {
  // The finite test also catches NaN, which clamp would pass through. Otherwise 30 over 40 gives
  // 0.75, 50 over 40 gives 1 and a negative ratio gives 0.
  if (thresholdConcentration == 0 || !std::isfinite(feedback / thresholdConcentration)) return 0;
  return std::clamp(feedback / thresholdConcentration, 0.0, 1.0);
}

}  // namespace concentration_shapes

void DotPainter::paint(QPainter& painter, const std::vector<Dot>& dots, double progress) {
  static constexpr std::array<double, concentration_shapes::kLayers> kRadius = {5.5, 4.5, 3.5, 2.2, 1.8};
  static constexpr std::array<double, concentration_shapes::kLayers> kOpacity = {1.0, 0.5, 0.3, 0.2, 0.1};
  // Save and restore keep the pen, brush and render hint from leaking into the caller's painter.
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  for (int layer = 0; layer < concentration_shapes::kLayers; ++layer) {
    const auto at = static_cast<std::size_t>(layer);
    QColor color(Qt::white);
    color.setAlphaF(static_cast<float>(kOpacity[at]));
    painter.setBrush(color);
    for (const Dot& dot : dots) {
      const QPointF from = dot.start(layer);
      painter.drawEllipse(from + (dot.target(layer) - from) * progress, kRadius[at], kRadius[at]);
    }
  }
  painter.restore();
}

// Presence decides, not the value, so a seed of 0 is used as given.
AnimationShape::AnimationShape(ConcentrationShapeKind kind, std::optional<std::uint32_t> seed, QWidget* parent)
    : QWidget(parent), kind_(kind), random_(seed ? *seed : std::random_device{}()) {}

void AnimationShape::setProgress(double progress) {
  if (progress == progress_) return;
  progress_ = progress;
  // Compares with the value last painted, not the last one set; until the first paint the answer
  // is yes.
  if (painter_.shouldRepaint(progress_)) update();
}

void AnimationShape::makeDotsOnce() {
  // An empty size leaves `made_` false, so a later resize or paint tries again.
  if (made_ || width() <= 0 || height() <= 0) return;
  dots_ = concentration_shapes::makeDots(kind_, QSizeF(size()), random_);
  made_ = true;
}

void AnimationShape::resizeEvent(QResizeEvent*) { makeDotsOnce(); }

void AnimationShape::paintEvent(QPaintEvent*) {
  // Makes up for a resize that came with an empty size.
  makeDotsOnce();
  QPainter painter(this);
  DotPainter::paint(painter, dots_, progress_);
  // Recorded after drawing, so that setProgress can tell what is on screen. The paint itself does
  // not check it, because an exposed widget must be redrawn even at the same progress.
  painter_.painted(progress_);
}

AnimationCircleShape::AnimationCircleShape(double progress, std::optional<std::uint32_t> seed, QWidget* parent)
    : AnimationShape(ConcentrationShapeKind::circle, seed, parent) {
  // The default 0 equals the initial progress, so setProgress then returns at once.
  setProgress(progress);
}

AnimationSquareShape::AnimationSquareShape(double progress, std::optional<std::uint32_t> seed, QWidget* parent)
    : AnimationShape(ConcentrationShapeKind::square, seed, parent) {
  setProgress(progress);
}

AnimationTriangleShape::AnimationTriangleShape(double progress, std::optional<std::uint32_t> seed, QWidget* parent)
    : AnimationShape(ConcentrationShapeKind::triangle, seed, parent) {
  setProgress(progress);
}
