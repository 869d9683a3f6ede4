#pragma once

// What the live monitoring chart shows, apart from painting: the plane of each time
// scale, the series of a metric in pixels, the trackball bubble's label and dot colour,
// and the texts of values and times. Pure functions.

#include <QColor>
#include <QDateTime>
#include <QPointF>
#include <QRectF>
#include <QString>

#include <optional>
#include <vector>

#include "app/bloc/monitoring/monitoring_cubits.h"
#include "app/component_library/charts/chart_kit.h"

class S;

namespace monitoring_chart {

// Milliseconds since the epoch: the chart's x.
double xOf(const QDateTime& time);
// The x of each point in order. Reading a time's milliseconds is dear, so a paint works
// them out once and hands them to the functions below.
std::vector<double> xsOf(const std::vector<TimeSeriesValues>& points);

// The one-minute view (timeScaleIndex 0) ends 1 s after the newest point; the
// fifteen-minute view follows the data. y runs from 0 to 101. At least two points.
charts::ChartPlane planeFor(const std::vector<double>& xs, int timeScaleIndex);

// The metric's points in pixels (`xs` from xsOf); none where the point lacks the value.
std::vector<std::optional<QPointF>> seriesPixels(const std::vector<TimeSeriesValues>& points,
                                                 const std::vector<double>& xs,
                                                 const MonitoringGraphicAttributes& metric,
                                                 const charts::ChartMapping& mapping);

// A percentage to the nearest whole number, halves away from zero: 57.5 gives "58".
QString percentText(double value);

// The trackball bubble's label and dot colour for a series name (a metric's stored word).
struct BubbleStyle {
  QString label;
  QColor dot;
};
BubbleStyle bubbleStyle(const QString& seriesName, const S& s);

// Hour, minute and second joined by ":" without leading zeros: 09:05:07 gives "9:5:7".
QString bubbleTime(const QDateTime& time);

// The left edge of a label `width` wide centred on `x`, moved as little as needed to lie
// whole between 0 and `room` (at 0 when it is wider than the room).
double labelLeft(double x, double width, double room);

// The centres of labels `height` high asked for at `wanted` (in any order), moved as
// little as needed so that no two overlap and all lie between `top` and `bottom` when
// they fit there; each result is at the index of its wish.
std::vector<double> spreadLabels(const std::vector<double>& wanted, double height, double top, double bottom);

// The phase (0 to 15) of a repeating 1 s period `elapsedMs` after it started.
double pulsePhase(qint64 elapsedMs);

}  // namespace monitoring_chart
