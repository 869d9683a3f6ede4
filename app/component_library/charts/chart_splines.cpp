/*
 * Splits a series with gaps into smoothed paths, and finds the present point closest to a tap
 * along x. Both walk the points once, in order.
 */
#include "app/component_library/charts/chart_splines.h"

#include <cmath>

#include "app/component_library/charts/chart_kit.h"

namespace charts {

std::vector<QPainterPath> splineSegments(const std::vector<std::optional<QPointF>>& points, double smoothness) {
  std::vector<QPainterPath> out;
  std::vector<QPointF> run;
  const auto flush = [&] {
    if (run.size() >= 2) out.push_back(smoothLinePath(run, smoothness));
    run.clear();
  };
  for (const auto& point : points) {
    if (point) {
      run.push_back(*point);
    } else {
      flush();
    }
  }
  // The last run has no missing point after it to end it, so it is flushed here.
  flush();
  return out;
}

std::optional<std::size_t> nearestPointIndex(const std::vector<std::optional<QPointF>>& points, QPointF tap) {
  std::optional<std::size_t> best;
  double bestDistance = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) continue;
    const double distance = std::abs(points[i]->x() - tap.x());
    // The strict comparison keeps the earlier of two equally distant points.
    if (!best || distance < bestDistance) {
      best = i;
      bestDistance = distance;
    }
  }
  return best;
}

}  // namespace charts
