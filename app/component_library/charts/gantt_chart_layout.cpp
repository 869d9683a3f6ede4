/*
 * Maps times to pixels by multiplying whole seconds by 80 / 300 px; bar positions are the label
 * position plus a fixed shift.
 */
#include "app/component_library/charts/gantt_chart_layout.h"

#include <algorithm>

double GanttChartLayout::chartWidth(double maxWidth) const {
  const double natural = getExtentPerSecond() * static_cast<double>(getTotalDurationSeconds()) + 2 * sidePadding;
  return std::min(maxWidth, natural);
}

double GanttChartLayout::chartHeight(double maxHeight) const { return std::min(maxHeight, naturalHeight); }

std::int64_t GanttChartLayout::getIntervalCount() const { return (getTotalDurationSeconds() / 60) / 5; }

// Ten minutes after `start` gives 600 * 80 / 300 + 40 = 200; a time before `start` lands left of
// the padding.
double GanttChartLayout::labelX(const QDateTime& at) const {
  return static_cast<double>(start.secsTo(at)) * getExtentPerSecond() + sidePadding;
}

double GanttChartLayout::barX(const QDateTime& at) const { return labelX(at) + barShift; }

double GanttChartLayout::width(const QDateTime& from, const QDateTime& to) {
  return static_cast<double>(from.secsTo(to)) * getExtentPerSecond();
}
