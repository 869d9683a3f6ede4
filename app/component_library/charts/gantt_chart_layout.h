#pragma once

// The geometry of the Gantt chart: a time axis of 80 px per five-minute interval (16 px a
// minute) with 40 px of padding on both sides, lanes of 34 px bars 8 px apart, and a row
// of time labels below. Bars sit 32 px (two minutes) right of the labels of their start.
// Pure geometry; the widget paints what it gives.

#include <QDateTime>
#include <QRectF>
#include <QSizeF>

#include <cstdint>
#include <limits>

struct GanttChartLayout {
  static constexpr double intervalExtent = 80;
  static constexpr std::int64_t intervalSeconds = 300;
  static constexpr double sidePadding = 40;
  static constexpr double maxEventExtent = 34;
  static constexpr double laneSpacing = 8;
  static constexpr double maxLabelExtent = 24;
  static constexpr double naturalHeight = 192;
  static constexpr double barShift = 32;

  QDateTime start;
  QDateTime end;

  static double getExtentPerSecond() { return intervalExtent / static_cast<double>(intervalSeconds); }
  static double getMaxEventExtent() { return maxEventExtent; }
  std::int64_t getTotalDurationSeconds() const { return start.secsTo(end); }
  // The smaller of the width bound and the time axis plus both paddings.
  double chartWidth(double maxWidth = std::numeric_limits<double>::infinity()) const;
  double chartHeight(double maxHeight = std::numeric_limits<double>::infinity()) const;
  // Whole minutes of the span over five, rounded down.
  std::int64_t getIntervalCount() const;

  // The x of a label starting at `at`, and of a bar starting there.
  double labelX(const QDateTime& at) const;
  double barX(const QDateTime& at) const;
  // A bar's width: whole seconds of its span times the extent per second.
  static double width(const QDateTime& from, const QDateTime& to);
  static double laneY(int lane) { return lane * (laneSpacing + maxEventExtent); }
};
