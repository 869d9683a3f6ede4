/*
 * Moves a chart from one point set to another by the scheduler's clock. setTarget fixes the two
 * ends and the start time, current() interpolates whenever it is read, and the repeating callback
 * just asks for repaints until the time is up.
 */
#include "app/component_library/charts/chart_transition.h"

#include <algorithm>

#include "app/utils/scheduler.h"

namespace charts {

PointSet lerpPointSets(const PointSet& from, const PointSet& to, double t) {
  // Starting from the target gives the result its shape and leaves points without a counterpart in
  // `from` in place.
  PointSet out = to;
  for (std::size_t s = 0; s < out.size() && s < from.size(); ++s) {
    for (std::size_t i = 0; i < out[s].size() && i < from[s].size(); ++i)
      out[s][i] = from[s][i] + (to[s][i] - from[s][i]) * t;
  }
  return out;
}

ChartTransition::ChartTransition(std::chrono::milliseconds duration, Curve curve, std::function<void()> onFrame)
    : duration_(duration), curve_(curve), onFrame_(std::move(onFrame)) {}

double ChartTransition::timeFraction() const {
  if (!frames_.active() || duration_.count() <= 0) return 1;
  const auto elapsed = appScheduler().now() - started_;
  return std::clamp(static_cast<double>(elapsed.count()) / static_cast<double>(duration_.count()), 0.0, 1.0);
}

double ChartTransition::progress() const { return curve_(timeFraction()); }

PointSet ChartTransition::current() const {
  const double fraction = timeFraction();
  // Returning the target itself makes the end exact, whatever the curve yields at 1.
  if (fraction >= 1) return to_;
  return lerpPointSets(from_, to_, curve_(fraction));
}

void ChartTransition::setTarget(PointSet target) {
  if (hasTarget_ && target == to_) return;
  if (!hasTarget_ || duration_.count() <= 0) {
    hasTarget_ = true;
    frames_.cancel();
    to_ = std::move(target);
    if (onFrame_) onFrame_();
    return;
  }
  // Read before to_ and started_ change, since current() depends on both; this lets an interrupted
  // transition carry on from where it is.
  from_ = current();
  to_ = std::move(target);
  started_ = appScheduler().now();
  frames_ = appScheduler().callEvery(std::chrono::milliseconds(16), [this] {
    // Cancelled before the callback, so the last repaint already sees isRunning() as false.
    if (timeFraction() >= 1) frames_.cancel();
    if (onFrame_) onFrame_();
  });
}

}  // namespace charts
