#pragma once

// A horizontal time chart: bars placed by start time along the time axis and by lane
// down the chart, a row of time labels below them and background bands behind the lanes.
// The geometry is GanttChartLayout's. The chart is as wide as its whole span (48,080 px
// for 50 hours), so it sits in a horizontal scroll view; a paint covers only the slice
// that is exposed. It takes no pointer input. UI thread only.

#include <QColor>
#include <QDateTime>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <functional>
#include <vector>

#include "app/component_library/charts/gantt_chart_layout.h"

class QPainter;

namespace gantt {

// The content of a timeline bar: a box with corners rounded by 6 px and a horizontal
// gradient from `color` at 20 % opacity on the left to full opacity on the right.
struct Event {
  QColor color;
  QString title = {};
  void paint(QPainter& painter, const QRectF& box) const;
  bool operator==(const Event&) const = default;
};

}  // namespace gantt

// One bar: its span, its lane and its content.
struct GanttChartEvent {
  QDateTime start;
  QDateTime end;
  int lane = 0;
  gantt::Event content;
  bool operator==(const GanttChartEvent&) const = default;
};

// One time label: its span (one step of intervals) and its text; always in lane 0.
struct GanttChartLabelEvent {
  QDateTime start;
  QDateTime end;
  QString text;
};

// Makes a label every `step` intervals of five minutes over a span.
struct GanttChartLabelGenerator {
  int step = 1;
  std::function<QString(const QDateTime&)> labelBuilder;
  // (whole minutes of the span / 5, rounded down) / step, rounded up, labels from `start`.
  std::vector<GanttChartLabelEvent> generate(const QDateTime& start, const QDateTime& end) const;
};

// What an interval painter needs of the chart.
struct GanttChartPainterData {
  double intervalExtent = GanttChartLayout::intervalExtent;
  double intervalHeight = 0;
  std::int64_t intervalCount = 0;
  double originX = GanttChartLayout::sidePadding;
  double originY = GanttChartLayout::maxLabelExtent;
};

// Bands behind the lanes: for each offset y a line 34 px thick centred 17 px above y,
// stroked left to right with a gradient of its colours (the lists repeat when fewer).
struct GanttChartEventAlignedLines {
  std::vector<double> lineOffsets;
  std::vector<std::vector<QColor>> lineColors;
  double lineThickness = GanttChartLayout::maxEventExtent;

  // The region of interval `index` (-1 and intervalCount + 1 included by the chart).
  static QRectF calculateRegion(const GanttChartPainterData& data, QPointF offset, std::int64_t index);
  void paintInterval(QPainter& painter, const QRectF& region) const;
};

class GanttChart : public QWidget {
  Q_OBJECT

 public:
  // The chart over start..end, `height` high (the label row at its bottom).
  GanttChart(const QDateTime& start, const QDateTime& end, std::vector<GanttChartEvent> events,
             std::vector<GanttChartEventAlignedLines> intervalPainters, const GanttChartLabelGenerator& labelGenerator,
             int height, QWidget* parent = nullptr);

  const GanttChartLayout& layout() const { return layout_; }
  const std::vector<GanttChartEvent>& events() const { return events_; }
  const std::vector<GanttChartLabelEvent>& labels() const { return labels_; }
  GanttChartPainterData painterData() const;

  // Where a bar and a label are drawn.
  QRectF barRect(const GanttChartEvent& event) const;
  QRectF labelRect(const GanttChartLabelEvent& label) const;

  // Paints the part of the chart inside `slice` (chart coordinates): the bands of the
  // intervals it meets, then the labels and bars that meet it.
  void paintSlice(QPainter& painter, const QRectF& slice) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GanttChartLayout layout_;
  std::vector<GanttChartEvent> events_;
  std::vector<QRectF> barRects_;
  std::vector<GanttChartEventAlignedLines> intervalPainters_;
  std::vector<GanttChartLabelEvent> labels_;
};
