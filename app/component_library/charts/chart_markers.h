#pragma once

// Markers for the chart kit: the pulse ring that grows and fades about a live chart's
// newest point, and the circle markers of a series. UI thread only (ringAt is pure).

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPointF>
#include <QRect>
#include <QRectF>

#include <functional>
#include <vector>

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

// The rows of `area` (device pixels) in bands of at most `rows` device rows, the last one
// cut to the area. Where `ratio` (device pixels per logical pixel) is whole, each band holds
// a whole number of logical rows, one at least, so bands met in logical coordinates fall on
// whole device rows; elsewhere bands are `rows` high.
//
// Why bands: Qt's raster engine spreads a fill or copy of about a hundred spans or more
// over its pool threads, which on the UI thread costs several times the fill itself (a
// ring of the pulse 145 against 25 us, a 390 x 330 copy 257 against 52 us). Band by band
// the same pixels come from one thread.
std::vector<QRect> deviceBands(const QRect& area, int rows, qreal ratio);

// Runs `paint` once per band of `deviceBands` across `reach` (logical), clipped to the
// band. Each band rasterises the whole shape again (clipped), so bands suit small shapes.
// Where the painter rotates, shears, scales by other than a whole number or moves by part
// of a device row, `paint` runs once.
inline constexpr int kBandRows = 8;
void paintInBands(QPainter& painter, const QRectF& reach, const std::function<void()>& paint);
void paintInBands(QPainter& painter, const QRectF& reach, int rows, const std::function<void()>& paint);

// The ring (3 wide) in `color` at the ring's opacity, and a filled dot of radius 7 over it.
void paintPulseMarker(QPainter& painter, QPointF centre, const QColor& color, double t);

// The pulse marker of paintPulseMarker with its ring kept as pictures, one per colour,
// pixel ratio and step of the phase (kRingPhaseStep), and copied where a marker goes:
// drawing a ring costs tens of microseconds, copying its picture a few. On a painter that
// scales by a whole number and moves by whole device pixels the marker sits on the nearest
// whole device pixel, as a copied picture does. The phase is taken to its nearest step (the
// radius moves by at most a quarter of a pixel); where the painter is not as above, the
// marker at that phase is drawn as paintPulseMarker draws it. UI thread only.
class PulseMarkerPictures {
 public:
  static constexpr double kRingPhaseStep = 0.5;
  void paint(QPainter& painter, QPointF centre, const QColor& color, double t);
  // How many ring pictures were drawn so far.
  int ringsDrawn() const { return ringsDrawn_; }

 private:
  struct Ring {
    QRgb color;
    int ratio;
    int step;
    QImage picture;  // the ring centred on the picture's middle corner
  };
  const Ring& ringFor(const QColor& color, int ratio, int step);

  std::vector<Ring> rings_;
  int ringsDrawn_ = 0;
};

// A circle of `diameter` filled with `fill`, with a border `borderWidth` wide in `border`.
void paintCircleMarker(QPainter& painter, QPointF centre, double diameter, const QColor& fill, const QColor& border,
                       double borderWidth);

}  // namespace charts
