// The chart windows' rule: what one emotions sample does to a window's row, as a table.
#include <gtest/gtest.h>

#include <cmath>

#include "app/bloc/device/chart_windows.h"

namespace lumaro::test {
namespace {

const QDateTime kChartStart = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

// Times are given as milliseconds after kChartStart. Setting focus is enough to mark a point as
// drawn, since chartStep takes a point with emotion values as already used.
ChartPoint chartPointAt(qint64 ms, double value, bool drawn = false) {
  auto point = std::make_shared<TimeSeriesValues>();
  point->time = kChartStart.addMSecs(ms);
  point->value = value;
  if (drawn) point->focus = 0.5;
  return point;
}

TEST(ChartWindowsTest, StepOfOneSampleByWindowState) {
  using Kind = ChartStep::Kind;
  struct Case {
    const char* name;
    TimeFrame frame;
    ChartPoint statePoint;
    ChartPoint last;
    Kind kind;
    qint64 lastMsAfter;      // the row's last point afterwards, ms after kChartStart; -1: none
    std::size_t seriesSize;  // afterwards
    bool emotionsKept;
  };
  // Points in a row are at least 1400 ms apart: a value at 1000 after a point at 0 moves to 1400,
  // while those at 1500 and 2000 keep their time. Only the one-minute window moves on without a
  // fresh value; the longer ones wait.
  const Case cases[] = {
      {"no value, no last point", TimeFrame::m1, nullptr, nullptr, Kind::none, -1, 0, true},
      {"1 min moves on with a copy", TimeFrame::m1, nullptr, chartPointAt(0, 40), Kind::interpolate, 1400, 0, true},
      {"1 min, value already drawn", TimeFrame::m1, chartPointAt(500, 60, true), chartPointAt(0, 40), Kind::interpolate,
       1400, 0, true},
      {"5 min without a fresh value", TimeFrame::m5, chartPointAt(500, 60, true), chartPointAt(0, 40), Kind::none, 0, 0,
       true},
      {"first fresh value only marks the start", TimeFrame::m5, chartPointAt(2000, 60), nullptr, Kind::none, 2000, 0,
       true},
      {"fresh 5 min value is drawn", TimeFrame::m5, chartPointAt(2000, 60), chartPointAt(0, 40), Kind::draw, 2000, 1,
       false},
      {"too close moves 1400 ms after the last", TimeFrame::m15, chartPointAt(1000, 60), chartPointAt(0, 40),
       Kind::draw, 1400, 1, false},
      {"fresh 1 min value interpolates", TimeFrame::m1, chartPointAt(1500, 60), chartPointAt(0, 40), Kind::interpolate,
       1500, 0, false},
  };
  for (const auto& c : cases) {
    ChartWindow row;
    // The row shares the table's points and chartStep may change them in place, so each case has
    // points of its own.
    row.statePoint = c.statePoint;
    row.lastChartPoint = c.last;
    // Two samples are waiting. They are used up when a fresh value is drawn or interpolated, but
    // kept when it merely marks the start.
    row.emotions = {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.3, 0.2, 0.3, 0.4, 0.5}};
    const ChartStep step = chartStep(row, c.frame);
    EXPECT_EQ(step.kind, c.kind) << c.name;
    if (c.lastMsAfter < 0) {
      EXPECT_FALSE(row.lastChartPoint) << c.name;
    } else {
      ASSERT_TRUE(row.lastChartPoint) << c.name;
      EXPECT_EQ(kChartStart.msecsTo(row.lastChartPoint->time), c.lastMsAfter) << c.name;
    }
    EXPECT_EQ(row.chartSeries->size(), c.seriesSize) << c.name;
    EXPECT_EQ(row.emotions.size(), c.emotionsKept ? 2u : 0u) << c.name;
    if (step.kind == Kind::interpolate) {
      // The step runs from the previous last point, the very same object, to the one that has just
      // replaced it.
      EXPECT_EQ(step.from, c.last) << c.name;
      EXPECT_EQ(step.to, row.lastChartPoint) << c.name;
    }
  }
}

TEST(ChartWindowsTest, AFreshValueTakesTheMeansOfItsSamplesInPlace) {
  ChartWindow row;
  const ChartPoint fresh = chartPointAt(3000, 60);
  row.statePoint = fresh;
  row.lastChartPoint = chartPointAt(0, 40);
  row.emotions = {{0.1, 0.2, 0.3, 0.4, 0.5}, {0.3, 0.4, 0.5, 0.6, 0.7}};
  chartStep(row, TimeFrame::m30);
  // The point held in the row is the one changed: a later sample sees it as drawn.
  ASSERT_TRUE(fresh->focus && fresh->selfControl);
  // Each mean is taken per position over the two samples: (0.1+0.3)/2 = 0.2 for focus, up to
  // (0.5+0.7)/2 = 0.6 for self-control.
  EXPECT_DOUBLE_EQ(*fresh->focus, 0.2);
  EXPECT_DOUBLE_EQ(*fresh->calmness, 0.3);
  EXPECT_DOUBLE_EQ(*fresh->tension, 0.4);
  EXPECT_DOUBLE_EQ(*fresh->anger, 0.5);
  EXPECT_DOUBLE_EQ(*fresh->selfControl, 0.6);
  ASSERT_EQ(row.chartSeries->size(), 1u);
  EXPECT_DOUBLE_EQ(*row.chartSeries->back().focus, 0.2);
  // The same point is still in the row, but it now has its emotions, so it is not drawn a second
  // time.
  EXPECT_EQ(chartStep(row, TimeFrame::m30).kind, ChartStep::Kind::none);
}

TEST(ChartWindowsTest, LongWindowSeriesKeepTheirLastFiftyPoints) {
  ChartWindow row;
  row.lastChartPoint = chartPointAt(0, 0);
  for (int i = 1; i <= 60; ++i) {
    // Every pass needs a new point, because one already drawn gives no step. The 1400 ms spacing
    // is just wide enough to leave the times unmoved.
    row.statePoint = chartPointAt(i * 1400, i);
    row.emotions = {{}};
    chartStep(row, TimeFrame::m60);
  }
  ASSERT_EQ(row.chartSeries->size(), kWindowSeriesPoints);
  // Of the values 1 to 60 the oldest ten are dropped, which leaves 11 to 60.
  EXPECT_EQ(row.chartSeries->front().value, 11);
  EXPECT_EQ(row.chartSeries->back().value, 60);
}

TEST(ChartWindowsTest, AveragesOfNoSamplesAreNotANumber) {
  // With no samples a mean has nothing to divide by, and the result is NaN instead of a false
  // zero. All five emotions are still listed.
  for (const auto& [name, mean] : emotionAverages({})) EXPECT_TRUE(std::isnan(mean)) << name.toStdString();
  EXPECT_EQ(emotionAverages({}).size(), 5u);
}

}  // namespace
}  // namespace lumaro::test
