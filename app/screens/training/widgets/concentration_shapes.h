#pragma once

// The dot figures of the continuous concentration training: scattered dots fly towards
// the outline of a circle, a square or a triangle as the progress (0 to 1) rises. The
// dots are made once, at the first layout, for the size then given; later sizes reuse
// them. The picture depends on the dots and the progress alone, so the figure repaints
// only when the progress changes. UI thread only.

#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <array>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

class QPainter;

// One dot: five layers, each a (start, target) pair, stored as start 1, target 1, ...
// start 5, target 5. The three figures share the record.
struct Dot {
  std::array<QPointF, 10> points;
  QPointF start(int layer) const { return points[static_cast<std::size_t>(2 * layer)]; }
  QPointF target(int layer) const { return points[static_cast<std::size_t>(2 * layer + 1)]; }
};
using SquareShapeDot = Dot;
using TriangleShapeDot = Dot;

enum class ConcentrationShapeKind { circle, square, triangle };

namespace concentration_shapes {

inline constexpr int kLayers = 5;
// The number of dots of each figure: 50, 64 and 60.
int dotCount(ConcentrationShapeKind kind);
// The outline point of dot `i` in `layer` (0-based) for a box of `size`.
QPointF target(ConcentrationShapeKind kind, int i, int layer, QSizeF size);
// The dots of a figure for a box of `size`, their start points drawn from `random`
// (u then v uniform in [0, 1) per start point, scaled by 1.3 for the circle and the
// square, by 1 for the triangle).
std::vector<Dot> makeDots(ConcentrationShapeKind kind, QSizeF size, std::mt19937& random);

// The progress the concentration screen hands to a figure: feedback ÷ threshold, within
// 0…1; 0 when the threshold is 0.
double progress(double feedback, double thresholdConcentration);

}  // namespace concentration_shapes

// Draws every layer's points at start + (target − start)·progress as white filled circles
// of radius 5.5, 4.5, 3.5, 2.2 and 1.8 at opacity 100 %, 50 %, 30 %, 20 % and 10 %.
class DotPainter {
 public:
  static void paint(QPainter& painter, const std::vector<Dot>& dots, double progress);
  // True when a picture at `progress` differs from the last one painted.
  bool shouldRepaint(double progress) const { return !painted_ || *painted_ != progress; }
  void painted(double progress) { painted_ = progress; }

 private:
  std::optional<double> painted_;
};

class AnimationShape : public QWidget {
  Q_OBJECT

 public:
  // `seed` makes the start points repeatable (tests); none draws a fresh seed.
  AnimationShape(ConcentrationShapeKind kind, std::optional<std::uint32_t> seed, QWidget* parent);

  ConcentrationShapeKind kind() const { return kind_; }
  double progress() const { return progress_; }
  // Repaints only when the progress changes.
  void setProgress(double progress);
  const std::vector<Dot>& dots() const { return dots_; }
  bool dotsMade() const { return made_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void makeDotsOnce();

  ConcentrationShapeKind kind_;
  std::mt19937 random_;
  double progress_ = 0;
  std::vector<Dot> dots_;
  bool made_ = false;
  DotPainter painter_;
};

class AnimationCircleShape final : public AnimationShape {
  Q_OBJECT
 public:
  explicit AnimationCircleShape(double progress = 0, std::optional<std::uint32_t> seed = std::nullopt,
                                QWidget* parent = nullptr);
};

class AnimationSquareShape final : public AnimationShape {
  Q_OBJECT
 public:
  explicit AnimationSquareShape(double progress = 0, std::optional<std::uint32_t> seed = std::nullopt,
                                QWidget* parent = nullptr);
};

class AnimationTriangleShape final : public AnimationShape {
  Q_OBJECT
 public:
  explicit AnimationTriangleShape(double progress = 0, std::optional<std::uint32_t> seed = std::nullopt,
                                  QWidget* parent = nullptr);
};
