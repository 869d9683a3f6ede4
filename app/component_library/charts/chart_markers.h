#pragma once

// Markers for the chart kit: the pulse ring that grows and fades about a live chart's
// newest point, and the circle markers of a series. UI thread only (ringAt is pure).

#include <QColor>
#include <QPainter>
#include <QPointF>
#include <QRectF>

#include <functional>

namespace charts {

// The phase of the pulse runs from 0 to this over each period.
inline constexpr double kPulsePhaseEnd = 15;

struct PulseRing {
  double radius;
  double opacity;
};
// The ring at phase t (0 to kPulsePhaseEnd): radius t + 5, opacity 1 - t / 15; phases
// outside the range are clamped.
PulseRing ringAt(double t);

// Runs `paint` once per band of a few device rows across `reach` (logical), clipped to the
// band. Qt fills the spans of a shape on several threads once one fill has about a
// hundred of them, which for a small shape on the UI thread costs several times the fill
// itself; in bands the same pixels come from one thread. For a painter that rotates or
// shears, `paint` runs once.
inline constexpr int kBandRows = 8;
void paintInBands(QPainter& painter, const QRectF& reach, const std::function<void()>& paint);
// The same with bands of `rows` device rows. Each band rasterises the whole shape again
// (clipped), so bands suit small shapes.
void paintInBands(QPainter& painter, const QRectF& reach, int rows, const std::function<void()>& paint);

// The ring (3 wide) in `color` at the ring's opacity, and a filled dot of radius 7 over it.
void paintPulseMarker(QPainter& painter, QPointF centre, const QColor& color, double t);

// A circle of `diameter` filled with `fill`, with a border `borderWidth` wide in `border`.
void paintCircleMarker(QPainter& painter, QPointF centre, double diameter, const QColor& fill, const QColor& border,
                       double borderWidth);

}  // namespace charts
