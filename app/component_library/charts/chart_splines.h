#pragma once

// Spline series for the chart kit: lines through points that may have gaps, and the
// nearest-point hit test of trackballs. Pure functions; they may run anywhere.

#include <QPainterPath>
#include <QPointF>

#include <cstddef>
#include <optional>
#include <vector>

namespace charts {

// The smoothing of a spline series drawn with tension 0.5.
inline constexpr double kSplineSmoothness = 0.5;

// One smoothed path per run of present points; a missing point ends a run, so the line
// has a gap there. A run of one point gives no path.
std::vector<QPainterPath> splineSegments(const std::vector<std::optional<QPointF>>& points,
                                         double smoothness = kSplineSmoothness);

// The index of the present point nearest to `tap` along x (ties: the earlier one); none
// when no point is present.
std::optional<std::size_t> nearestPointIndex(const std::vector<std::optional<QPointF>>& points, QPointF tap);

}  // namespace charts
