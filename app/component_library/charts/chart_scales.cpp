/*
 * Maps values to pixels and back by linear interpolation. DateTimeScale hands a LinearScale the
 * time elapsed since its start, and PlaneScales pairs two of them over a rectangle.
 */
#include "app/component_library/charts/chart_scales.h"

#include <cmath>

namespace charts {

double LinearScale::map(double value) const {
  const double span = domainEnd_ - domainStart_;
  if (span == 0) return rangeStart_;
  return rangeStart_ + (value - domainStart_) / span * (rangeEnd_ - rangeStart_);
}

double LinearScale::invert(double pixel) const {
  const double span = rangeEnd_ - rangeStart_;
  if (span == 0) return domainStart_;
  return domainStart_ + (pixel - rangeStart_) / span * (domainEnd_ - domainStart_);
}

// Counting from the start keeps the numbers small, so converting them to double loses less
// precision than whole timestamps would.
DateTimeScale::DateTimeScale(app::Instant start, app::Instant end, double rangeStart, double rangeEnd)
    : start_(start), scale_(0, static_cast<double>((end - start).count()), rangeStart, rangeEnd) {}

double DateTimeScale::map(app::Instant moment) const {
  return scale_.map(static_cast<double>((moment - start_).count()));
}

app::Instant DateTimeScale::invert(double pixel) const {
  return start_ + app::Duration(std::llround(scale_.invert(pixel)));
}

PlaneScales PlaneScales::over(const QRectF& area, double minX, double maxX, double minY, double maxY) {
  // Passing bottom before top turns y upwards: with y from 0 to 10 over pixels 0 to 100, the value
  // 10 lands on pixel 0.
  return {LinearScale(minX, maxX, area.left(), area.right()), LinearScale(minY, maxY, area.bottom(), area.top())};
}

}  // namespace charts
