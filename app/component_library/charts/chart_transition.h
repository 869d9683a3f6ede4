#pragma once

// A timed transition of a chart between two point sets (one list of points per series):
// when the target changes, the points move from where they are shown now to the new
// ones over the duration along the curve, on appScheduler(). The points shown are
// computed from the scheduler's clock whenever they are read; the frames (about 60 a
// second) only ask the owner to repaint. Owned by the chart it serves; destroying it
// stops the frames. UI thread only.

#include <QPointF>

#include <chrono>
#include <functional>
#include <vector>

#include "app/core/subscription.h"

namespace charts {

using PointSet = std::vector<std::vector<QPointF>>;

// The points at fraction t between `from` and `to`, series by series and index by index.
// A point that `from` lacks appears at its target; a series or point that `to` lacks is
// dropped.
PointSet lerpPointSets(const PointSet& from, const PointSet& to, double t);

class ChartTransition {
 public:
  using Curve = double (*)(double);

  ChartTransition(std::chrono::milliseconds duration, Curve curve, std::function<void()> onFrame);

  // The first target is shown at once; a later different one is moved to from the points
  // shown now. A target equal to the current one changes nothing.
  void setTarget(PointSet target);
  // The points shown now.
  PointSet current() const;
  // The curve's fraction of the transition under way (1 when none runs).
  double progress() const;
  bool isRunning() const { return frames_.active() && timeFraction() < 1; }
  const PointSet& target() const { return to_; }

 private:
  double timeFraction() const;

  std::chrono::milliseconds duration_;
  Curve curve_;
  std::function<void()> onFrame_;
  PointSet from_;
  PointSet to_;
  bool hasTarget_ = false;
  std::chrono::milliseconds started_{0};
  Subscription frames_;
};

}  // namespace charts
