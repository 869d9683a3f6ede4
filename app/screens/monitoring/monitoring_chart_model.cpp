#include "app/screens/monitoring/monitoring_chart_model.h"

#include <algorithm>
#include <cmath>

#include "app/component_library/charts/chart_markers.h"
#include "app/generated/l10n.h"

namespace monitoring_chart {

double xOf(const QDateTime& time) { return static_cast<double>(time.toMSecsSinceEpoch()); }

charts::ChartPlane planeFor(const std::vector<TimeSeriesValues>& points, int timeScaleIndex) {
  charts::ChartPlane plane{0, 1, 0, 101};
  if (points.empty()) return plane;
  plane.minX = xOf(points.front().time);
  plane.maxX = xOf(points.back().time);
  for (const auto& point : points) {
    plane.minX = std::min(plane.minX, xOf(point.time));
    plane.maxX = std::max(plane.maxX, xOf(point.time));
  }
  if (timeScaleIndex == 0) plane.maxX = xOf(points.back().time) + 1000;
  if (plane.maxX <= plane.minX) plane.maxX = plane.minX + 1;
  return plane;
}

std::vector<std::optional<QPointF>> seriesPixels(const std::vector<TimeSeriesValues>& points,
                                                 const MonitoringGraphicAttributes& metric,
                                                 const charts::ChartMapping& mapping) {
  std::vector<std::optional<QPointF>> out;
  out.reserve(points.size());
  for (const auto& point : points) {
    const auto value = metric.getValue(point);
    if (value) {
      out.emplace_back(mapping.toPixel({xOf(point.time), *value}));
    } else {
      out.emplace_back(std::nullopt);
    }
  }
  return out;
}

QString percentText(double value) { return QString::number(std::lround(value)); }

BubbleStyle bubbleStyle(const QString& seriesName, const S& s) {
  if (seriesName == QLatin1String("focus")) return {s.global_focus(), QColor::fromRgba(0xFFD38AFF)};
  if (seriesName == QLatin1String("calmness")) return {s.global_relaxation(), QColor::fromRgba(0xFF89FA86)};
  if (seriesName == QLatin1String("anger")) return {s.global_anger(), QColor::fromRgba(0xFFDF4237)};
  if (seriesName == QLatin1String("selfControl")) return {s.global_selfControl(), QColor::fromRgba(0xFFFFE27B)};
  if (seriesName == QLatin1String("cognitiveScore")) return {s.stats_cognitiveScore(), QColor::fromRgba(0xFF9DC4FF)};
  if (seriesName == QLatin1String("tension")) return {s.global_tension(), QColor::fromRgba(0xFFFD6A6C)};
  return {seriesName, Qt::white};
}

QString bubbleTime(const QDateTime& time) {
  const QTime t = time.time();
  return QStringLiteral("%1:%2:%3").arg(t.hour()).arg(t.minute()).arg(t.second());
}

double pulsePhase(qint64 elapsedMs) {
  const qint64 inPeriod = ((elapsedMs % 1000) + 1000) % 1000;
  return charts::kPulsePhaseEnd * static_cast<double>(inPeriod) / 1000.0;
}

}  // namespace monitoring_chart
