// The Gantt chart's geometry over the timeline's 50-hour span.

#include <gtest/gtest.h>

#include "app/component_library/charts/gantt_chart_layout.h"

namespace {

TEST(GanttChartLayout, FiftyHoursSpanTheFixedGeometry) {
  const QDateTime start(QDate(2026, 3, 8), QTime(10, 0), Qt::UTC);
  const GanttChartLayout layout{start, start.addSecs(50 * 3600)};
  EXPECT_DOUBLE_EQ(layout.chartWidth(), 48080);
  EXPECT_DOUBLE_EQ(layout.chartWidth(390), 390);  // a bounded width smaller than it wins
  EXPECT_DOUBLE_EQ(layout.chartHeight(), 192);
  EXPECT_EQ(layout.getIntervalCount(), 600);
  EXPECT_DOUBLE_EQ(layout.labelX(start), 40);
  EXPECT_DOUBLE_EQ(layout.barX(start), 72);
  EXPECT_DOUBLE_EQ(GanttChartLayout::width(start, start.addSecs(60)), 16);
  EXPECT_DOUBLE_EQ(GanttChartLayout::width(start, start.addMSecs(999)), 0);
  EXPECT_DOUBLE_EQ(GanttChartLayout::laneY(3), 126);
}

}  // namespace
