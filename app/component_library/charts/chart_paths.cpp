/*
 * Turns point lists into curves and dashes, and paints dashed lines and point markers. The spline
 * solves for the second derivatives at the points, then converts each interval to Bézier form,
 * which naturalSplinePath strings together. Where the xs do not rise strictly, straight segments
 * of the same type stand in, so callers handle one shape of result. The painters save and restore
 * the painter around their own changes.
 */
#include "app/component_library/charts/chart_paths.h"

#include <cmath>

#include "app/component_library/charts/chart_kit.h"
#include "app/component_library/charts/chart_splines.h"

namespace charts {

namespace {

// With the control points at the thirds of each chord, the Bézier runs along the chord at even
// speed. The test i + 1 < size also keeps an empty list from underflowing.
std::vector<BezierSegment> straightSegments(const std::vector<QPointF>& p) {
  std::vector<BezierSegment> out;
  for (std::size_t i = 0; i + 1 < p.size(); ++i) {
    const QPointF third = (p[i + 1] - p[i]) / 3;
    out.push_back({p[i], p[i] + third, p[i + 1] - third, p[i + 1]});
  }
  return out;
}

}  // namespace

std::vector<BezierSegment> naturalSplineSegments(const std::vector<QPointF>& p) {
  const std::size_t n = p.size();
  if (n < 2) return {};
  std::vector<double> h(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    h[i] = p[i + 1].x() - p[i].x();
    // Written as a negation so that a NaN step is refused along with zero and negative ones; the
    // slopes below divide by h.
    if (!(h[i] > 0)) return straightSegments(p);
  }
  // Second derivatives m at the points: m[0] = m[n-1] = 0 and, for the inner points,
  //   h[i-1] m[i-1] + 2 (h[i-1] + h[i]) m[i] + h[i] m[i+1] = 6 (s[i] - s[i-1]),
  // s[i] being the slope of segment i; solved by forward elimination and back substitution.
  std::vector<double> m(n, 0.0);
  // Two points have no inner point to solve for: m stays 0 and the single segment comes out
  // straight.
  if (n > 2) {
    std::vector<double> diag(n, 0.0), rhs(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
      diag[i] = 2 * (h[i - 1] + h[i]);
      rhs[i] = 6 * ((p[i + 1].y() - p[i].y()) / h[i] - (p[i].y() - p[i - 1].y()) / h[i - 1]);
    }
    // Row 1 needs no elimination because its left neighbour m[0] is 0. The diagonal stays positive
    // while the h are positive, so the divisions hold without swapping rows.
    for (std::size_t i = 2; i + 1 < n; ++i) {
      const double factor = h[i - 1] / diag[i - 1];
      diag[i] -= factor * h[i - 1];
      rhs[i] -= factor * rhs[i - 1];
    }
    // Runs from the last inner point down, since each m[i] needs m[i + 1]; m[n - 1] is already 0.
    // Ending at 1 keeps the unsigned index from wrapping.
    for (std::size_t i = n - 2; i >= 1; --i) {
      m[i] = (rhs[i] - h[i] * m[i + 1]) / diag[i];
    }
  }
  std::vector<BezierSegment> out;
  out.reserve(n - 1);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    const double slope = (p[i + 1].y() - p[i].y()) / h[i];
    // The slopes at both ends follow from the chord and the second derivatives. For (0,0), (1,1),
    // (2,0), m[1] = -12 / 4 = -3, so the first segment starts with slope 1 + 3 / 6 = 1.5 and ends
    // with 1 - 6 / 6 = 0, level at the peak.
    const double startSlope = slope - h[i] * (2 * m[i] + m[i + 1]) / 6;
    const double endSlope = slope + h[i] * (m[i] + 2 * m[i + 1]) / 6;
    const double third = h[i] / 3;
    out.push_back({p[i],
                   {p[i].x() + third, p[i].y() + startSlope * third},
                   {p[i + 1].x() - third, p[i + 1].y() - endSlope * third},
                   p[i + 1]});
  }
  return out;
}

QPainterPath naturalSplinePath(const std::vector<QPointF>& points) {
  QPainterPath path;
  if (points.empty()) return path;
  path.moveTo(points.front());
  for (const BezierSegment& s : naturalSplineSegments(points)) path.cubicTo(s.control1, s.control2, s.end);
  return path;
}

QPointF bezierPoint(const BezierSegment& s, double t) {
  const double u = 1 - t;
  return u * u * u * s.start + 3 * u * u * t * s.control1 + 3 * u * t * t * s.control2 + t * t * t * s.end;
}

std::vector<QLineF> dashSegments(QPointF from, QPointF to, double dash, double gap) {
  const QLineF line(from, to);
  const double length = line.length();
  if (dash <= 0 || length <= 0) return {};
  if (gap <= 0) return {line};
  std::vector<QLineF> out;
  // A line of length 10 with dash 4 and gap 3 gives 0 to 4 and 7 to 10, the second cut short by
  // the line's end.
  for (double at = 0; at < length; at += dash + gap) {
    const double end = std::min(at + dash, length);
    out.emplace_back(line.pointAt(at / length), line.pointAt(end / length));
  }
  return out;
}

void paintDashedLine(QPainter& painter, QPointF from, QPointF to, const QPen& pen, double dash, double gap) {
  const auto dashes = dashSegments(from, to, dash, gap);
  if (dashes.empty()) return;
  painter.save();
  QPen flat = pen;
  // Round or square caps would lengthen each dash by half the pen width at both ends and eat into
  // the gaps.
  flat.setCapStyle(Qt::FlatCap);
  painter.setPen(flat);
  painter.drawLines(dashes.data(), static_cast<int>(dashes.size()));
  painter.restore();
}

QPen gradientPen(const QRectF& area, const std::vector<QColor>& colors, double width) {
  return QPen(QBrush(horizontalGradient(area, colors)), width);
}

void paintMarker(QPainter& painter, QPointF centre, const MarkerStyle& style) {
  if (style.radius <= 0 && style.ring <= 0) return;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  if (style.ring > 0) {
    // The ring is a full disc with the fill painted over it, so radius 4 and ring 2 leave a band 1
    // wide visible, and a translucent fill lets the ring's colour through.
    const double outer = style.radius + style.ring / 2;
    painter.setBrush(style.ringColor);
    painter.drawEllipse(centre, outer, outer);
  }
  if (style.radius > 0) {
    painter.setBrush(style.fill);
    painter.drawEllipse(centre, style.radius, style.radius);
  }
  painter.restore();
}

void paintMarkers(QPainter& painter, const std::vector<QPointF>& points,
                  const std::function<MarkerStyle(std::size_t)>& styleOf) {
  for (std::size_t i = 0; i < points.size(); ++i) paintMarker(painter, points[i], styleOf(i));
}

std::optional<std::size_t> nearestPointIndex(const std::vector<QPointF>& points, QPointF tap) {
  // The copy into optionals selects the overload of chart_splines.h, so both share one rule for
  // distance and ties.
  std::vector<std::optional<QPointF>> present(points.begin(), points.end());
  return nearestPointIndex(present, tap);
}

}  // namespace charts
