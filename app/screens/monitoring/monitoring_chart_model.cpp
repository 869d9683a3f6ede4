/*
 * Holds the calculations behind the monitoring chart, free of widgets and stored state. Times
 * become x values in milliseconds, planeFor derives the visible range from them, and seriesPixels
 * maps a metric's values through that range to pixels. The other functions give the texts,
 * colours, pulse and label positions drawn with the lines.
 */
#include "app/screens/monitoring/monitoring_chart_model.h"

#include <algorithm>
#include <cmath>

#include "app/component_library/charts/chart_markers.h"
#include "app/generated/l10n.h"

namespace monitoring_chart {

double xOf(const QDateTime& time) { return static_cast<double>(time.toMSecsSinceEpoch()); }

std::vector<double> xsOf(const std::vector<TimeSeriesValues>& points) {
  std::vector<double> xs;
  xs.reserve(points.size());
  for (const auto& point : points) xs.push_back(xOf(point.time));
  return xs;
}

charts::ChartPlane planeFor(const std::vector<double>& xs, int timeScaleIndex) {
  // The x range 0 to 1 stands when there are no points, so the plane has a width even then.
  charts::ChartPlane plane{0, 1, 0, 101};
  if (xs.empty()) return plane;
  const auto [least, most] = std::minmax_element(xs.begin(), xs.end());
  plane.minX = *least;
  plane.maxX = *most;
  // Scale 0 leaves one second free after the last point: times 5000 and 8000 give 5000 to 9000, on
  // other scales 5000 to 8000.
  if (timeScaleIndex == 0) plane.maxX = xs.back() + 1000;
  // One point, or several at the same time, would give a range of no width; a lone 5000 becomes
  // 5000 to 5001.
  if (plane.maxX <= plane.minX) plane.maxX = plane.minX + 1;
  return plane;
}

// xs must hold one entry for each point, in the same order, as xsOf builds it. A missing value
// becomes an empty entry, not a skipped one, so index i means the same point in the result.
std::vector<std::optional<QPointF>> seriesPixels(const std::vector<TimeSeriesValues>& points,
                                                 const std::vector<double>& xs,
                                                 const MonitoringGraphicAttributes& metric,
                                                 const charts::ChartMapping& mapping) {
  std::vector<std::optional<QPointF>> out;
  out.reserve(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto value = metric.getValue(points[i]);
    if (value) {
      out.emplace_back(mapping.toPixel({xs[i], *value}));
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

// Halves round away from zero: 41.5 gives "42".
QString percentText(double value) { return QString::number(std::lround(value)); }

BubbleStyle bubbleStyle(const QString& seriesName, const S& s) {
  if (seriesName == QLatin1String("focus")) return {s.global_focus(), QColor::fromRgba(0xFFD38AFF)};
  if (seriesName == QLatin1String("calmness")) return {s.global_relaxation(), QColor::fromRgba(0xFF89FA86)};
  if (seriesName == QLatin1String("anger")) return {s.global_anger(), QColor::fromRgba(0xFFDF4237)};
  if (seriesName == QLatin1String("selfControl")) return {s.global_selfControl(), QColor::fromRgba(0xFFFFE27B)};
  if (seriesName == QLatin1String("cognitiveScore")) return {s.stats_cognitiveScore(), QColor::fromRgba(0xFF9DC4FF)};
  if (seriesName == QLatin1String("tension")) return {s.global_tension(), QColor::fromRgba(0xFFFD6A6C)};
  // A name that matches none of the keys above is shown as it is, in white.
  return {seriesName, Qt::white};
}

QString bubbleTime(const QDateTime& time) {
  const QTime t = time.time();
  return QStringLiteral("%1:%2:%3").arg(t.hour()).arg(t.minute()).arg(t.second());
}

double pulsePhase(qint64 elapsedMs) {
  // The second remainder keeps negative times in the period: -250 gives -250, then 750, the same
  // phase as 750 ms.
  const qint64 inPeriod = ((elapsedMs % 1000) + 1000) % 1000;
  return charts::kPulsePhaseEnd * static_cast<double>(inPeriod) / 1000.0;
}

// Centres the label on x, then keeps it within the room: with width 40 and room 100, x = 95 gives
// 60 and x = 10 gives 0. The limit at 0 comes last, so a label wider than the room starts at the
// left edge.
double labelLeft(double x, double width, double room) { return std::max(0.0, std::min(x - width / 2, room - width)); }

// Wishes and results are label centres. With height 20 and ample room, wishes 50 and 55 overlap,
// form a group with mean 52.5 and end at 42.5 and 62.5.
std::vector<double> spreadLabels(const std::vector<double>& wanted, double height, double top, double bottom) {
  std::vector<std::size_t> order(wanted.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Sorts indices, not wishes, so results can go back to the caller's order; equal wishes keep
  // their given order.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
  // Groups of touching labels, top to bottom, each centred on the mean of its wishes and
  // merged with the group above while they overlap.
  struct Group {
    std::vector<std::size_t> members;
    double sum = 0;
    double first = 0;  // the centre of its first label
  };
  std::vector<Group> groups;
  const auto place = [&](Group& g) {
    const double n = static_cast<double>(g.members.size());
    g.first = g.sum / n - (n - 1) * height / 2;
    const double lowest = top + height / 2;
    const double highest = bottom - height / 2 - (n - 1) * height;
    // When the group is taller than the space, the limits cross and std::clamp would be undefined;
    // the group then stays centred on its mean.
    if (highest >= lowest) g.first = std::clamp(g.first, lowest, highest);
  };
  for (std::size_t index : order) {
    groups.push_back({{index}, wanted[index], wanted[index]});
    place(groups.back());
    // Repeated because a merged group is placed anew and may now overlap the one above it.
    while (groups.size() > 1) {
      Group& above = groups[groups.size() - 2];
      Group& below = groups.back();
      // The centre a next label would have in the group above; a group starting right there
      // touches it without overlapping.
      const double aboveEnd = above.first + static_cast<double>(above.members.size()) * height;
      if (aboveEnd <= below.first) break;
      above.members.insert(above.members.end(), below.members.begin(), below.members.end());
      above.sum += below.sum;
      groups.pop_back();
      place(groups.back());
    }
  }
  std::vector<double> out(wanted.size());
  for (const Group& g : groups)
    for (std::size_t k = 0; k < g.members.size(); ++k) out[g.members[k]] = g.first + static_cast<double>(k) * height;
  return out;
}

}  // namespace monitoring_chart
