#pragma once

// The heart of the pulse training: its outline, a 100 × 100 heart filled with a radial
// gradient, and the heartbeat, a 2 s cycle on appScheduler() that scales the heart while
// a heart rate is known. UI thread only.

#include <QColor>
#include <QPainterPath>
#include <QRadialGradient>
#include <QWidget>

#include <chrono>

#include "app/core/subscription.h"

namespace heartbeat {

// The heart's outline in a box of `size`: from (0.5w, 0.36h) a cubic curve through
// (0.4w, 0.2h) and (0, 0.4h) to the tip (0.5w, 0.7h), and one through (w, 0.4h) and
// (0.6w, 0.2h) back to the notch.
QPainterPath heartPath(QSizeF size);
// The ease-in-out curve (cubic, control points (0.42, 0) and (0.58, 1)).
double easeInOut(double t);
// The scale at a point `curved` (0…1) of the curved cycle: four segments of weights 32,
// 16, 28 and 15 going 1 → 1.25 → 1.1 → 1.2 → 1.
double segmentScale(double curved);
// The scale at a fraction (0…1) of the 2 s cycle: the curve, then the segments.
double scaleAt(double cycleFraction);

inline constexpr std::chrono::milliseconds kCycle{2000};

}  // namespace heartbeat

// The radial gradient the heart is filled with: colours, centre (in the box's
// -1…1 alignment), radius (a fraction of the box's shorter side) and focal radius.
struct HeartGradient {
  QColor inner;
  QColor outer;
  QPointF center;
  double radius = 1;
  double focalRadius = 100;
  bool operator==(const HeartGradient&) const = default;
};

class HeartWithGradient : public QWidget {
  Q_OBJECT

 public:
  explicit HeartWithGradient(HeartGradient gradient, QWidget* parent = nullptr);
  // Repaints only when the gradient differs.
  void setGradient(const HeartGradient& gradient);
  const HeartGradient& gradient() const { return gradient_; }
  QSize sizeHint() const override { return {100, 100}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  HeartGradient gradient_;
};

class HeartbeatAnimation : public QWidget {
  Q_OBJECT

 public:
  HeartbeatAnimation(QColor color, bool beating, QWidget* parent = nullptr);

  // A new colour and flag: the cycle starts repeating when the flag turns on and stops
  // when it turns off.
  void setInput(QColor color, bool beating);
  bool isBeating() const { return beating_; }
  bool isRunning() const { return frames_.active(); }
  // The heart's scale now: the cycle's value while beating, 1 otherwise.
  double currentScale() const;
  const HeartGradient& gradient() const;
  QSize sizeHint() const override { return {100, 100}; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void frame();
  void place();

  QColor color_;
  bool beating_ = false;
  std::chrono::milliseconds started_{0};
  HeartWithGradient* heart_ = nullptr;
  Subscription frames_;
};
