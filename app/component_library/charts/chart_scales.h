#pragma once

// The kit's mappings of values to pixels along one axis: linear for numbers and
// date-time for moments. Pure values; they may be used anywhere. A domain or a pixel
// range of zero length never divides by zero: every value maps to the range's start
// (and every pixel back to the domain's start). A domain given high to low mirrors
// the axis.

#include <QPointF>
#include <QRectF>

#include "app/utils/instant.h"

namespace charts {

class LinearScale {
 public:
  LinearScale(double domainStart, double domainEnd, double rangeStart, double rangeEnd)
      : domainStart_(domainStart), domainEnd_(domainEnd), rangeStart_(rangeStart), rangeEnd_(rangeEnd) {}

  // Pixel of `value`; values outside the domain map outside the range (no clamping).
  double map(double value) const;
  // Value at `pixel`: the inverse of map.
  double invert(double pixel) const;

  double domainStart() const { return domainStart_; }
  double domainEnd() const { return domainEnd_; }
  double rangeStart() const { return rangeStart_; }
  double rangeEnd() const { return rangeEnd_; }

 private:
  double domainStart_;
  double domainEnd_;
  double rangeStart_;
  double rangeEnd_;
};

// Moments mapped linearly at microsecond resolution.
class DateTimeScale {
 public:
  DateTimeScale(app::Instant start, app::Instant end, double rangeStart, double rangeEnd);

  double map(app::Instant moment) const;
  // The moment at `pixel`, rounded to the microsecond.
  app::Instant invert(double pixel) const;

 private:
  app::Instant start_;
  LinearScale scale_;
};

// A plane's two linear scales over a pixel rectangle: x from left to right, y upwards
// (the domain's start at the rectangle's bottom).
struct PlaneScales {
  LinearScale x;
  LinearScale y;

  static PlaneScales over(const QRectF& area, double minX, double maxX, double minY, double maxY);
  QPointF map(QPointF value) const { return {x.map(value.x()), y.map(value.y())}; }
  QPointF invert(QPointF pixel) const { return {x.invert(pixel.x()), y.invert(pixel.y())}; }
};

}  // namespace charts
