#include "app/screens/monitoring/wide_line_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

// x times a (0 to 255) for each channel of a premultiplied pixel, rounded.
inline std::uint32_t byteMul(std::uint32_t x, std::uint32_t a) {
  std::uint32_t t = (x & 0xff00ffu) * a;
  t = ((t + ((t >> 8) & 0xff00ffu) + 0x800080u) >> 8) & 0xff00ffu;
  x = ((x >> 8) & 0xff00ffu) * a;
  x = (x + ((x >> 8) & 0xff00ffu) + 0x800080u) & 0xff00ff00u;
  return x | t;
}

// The cubic from p0 to p3 as line ends appended to `out` (p0 is already there), in as
// few pieces as keep every piece within `tolerance` of the curve across its path: the
// curve strays from its chord by at most 3/4 of its control points' distance from it,
// and n pieces cut that by n squared. Every piece of a wide line repaints the pixels it
// shares with its neighbours, so the pieces are kept no shorter than needed.
void flattenCubic(QPointF p0, QPointF p1, QPointF p2, QPointF p3, double tolerance, std::vector<QPointF>& out) {
  const QPointF chord = p3 - p0;
  const double length = std::hypot(chord.x(), chord.y());
  const auto offChord = [&](QPointF p) {
    const QPointF v = p - p0;
    return length > 1e-9 ? std::abs(v.x() * chord.y() - v.y() * chord.x()) / length : std::hypot(v.x(), v.y());
  };
  const double stray = 0.75 * std::max(offChord(p1), offChord(p2));
  const int pieces = std::clamp(static_cast<int>(std::ceil(std::sqrt(stray / tolerance))), 1, 32);
  for (int i = 1; i <= pieces; ++i) {
    const double t = static_cast<double>(i) / pieces;
    const double u = 1 - t;
    out.push_back(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
  }
}

}  // namespace

std::vector<QPointF> WideLineRaster::flatten(const QPainterPath& path, double scale) {
  std::vector<QPointF> out;
  out.reserve(static_cast<std::size_t>(path.elementCount()) * 2);
  const double tolerance = 0.5;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    if (e.type == QPainterPath::CurveToElement && i + 2 < path.elementCount() && !out.empty()) {
      flattenCubic(out.back(), QPointF(e) * scale, QPointF(path.elementAt(i + 1)) * scale,
                   QPointF(path.elementAt(i + 2)) * scale, tolerance, out);
      i += 2;
    } else {
      out.push_back(QPointF(e) * scale);
    }
  }
  return out;
}

void WideLineRaster::paint(QImage& image, const QRect& clip, const std::vector<std::vector<QPointF>>& polylines,
                           double width, QRgb color, std::optional<Fade> fade) {
  if (image.format() != QImage::Format_ARGB32_Premultiplied || width <= 0) return;
  const double radius = width / 2;
  QRectF reach;
  for (const auto& line : polylines)
    for (const QPointF& p : line) reach = reach.united(QRectF(p, QSizeF(0.001, 0.001)));
  bounds_ = reach.adjusted(-radius - 1, -radius - 1, radius + 1, radius + 1).toAlignedRect() & clip & image.rect();
  if (bounds_.isEmpty()) return;
  const std::size_t cells = static_cast<std::size_t>(bounds_.width()) * static_cast<std::size_t>(bounds_.height());
  if (coverage_.size() < cells) coverage_.assign(cells, 0);
  rowFirst_.assign(static_cast<std::size_t>(bounds_.height()), std::numeric_limits<int>::max());
  rowLast_.assign(static_cast<std::size_t>(bounds_.height()), -1);

  for (const auto& line : polylines) {
    if (line.size() == 1) cover(line.front(), line.front(), radius);
    for (std::size_t i = 1; i < line.size(); ++i) cover(line[i - 1], line[i], radius);
  }

  // The fade's alpha at each column's centre.
  std::vector<std::uint32_t> columnAlpha(static_cast<std::size_t>(bounds_.width()), 255);
  if (fade && fade->to > fade->from) {
    for (int x = 0; x < bounds_.width(); ++x) {
      const double f = std::clamp((bounds_.left() + x + 0.5 - fade->from) / (fade->to - fade->from), 0.0, 1.0);
      columnAlpha[static_cast<std::size_t>(x)] = static_cast<std::uint32_t>(f * 255 + 0.5);
    }
  }
  // The line's colour at each alpha, premultiplied.
  const std::uint32_t premultiplied = qPremultiply(color);
  std::uint32_t source[256];
  for (std::uint32_t a = 0; a < 256; ++a) source[a] = byteMul(premultiplied, a);
  for (int row = 0; row < bounds_.height(); ++row) {
    const int first = rowFirst_[static_cast<std::size_t>(row)];
    const int last = rowLast_[static_cast<std::size_t>(row)];
    if (last < first) continue;
    std::uint8_t* cov = coverage_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(bounds_.width());
    auto* pixels = reinterpret_cast<std::uint32_t*>(image.scanLine(bounds_.top() + row)) + bounds_.left();
    // Eight pixels at a time, so that runs of untouched ones pass at one test each.
    for (int chunk = first; chunk <= last; chunk += 8) {
      const int end = std::min(chunk + 8, last + 1);
      if (end - chunk == 8) {
        std::uint64_t eight;
        std::memcpy(&eight, cov + chunk, sizeof eight);
        if (eight == 0) continue;
      }
      for (int x = chunk; x < end; ++x) {
        const std::uint32_t c = cov[x];
        if (c == 0) continue;
        cov[x] = 0;  // left clear for the next line
        const std::uint32_t a = (c * columnAlpha[static_cast<std::size_t>(x)] * 257 + 0x8080) >> 16;
        const std::uint32_t over = source[a];
        const std::uint32_t under = pixels[x];
        const std::uint32_t overAlpha = over >> 24;
        pixels[x] = under == 0 || overAlpha == 255 ? over : over + byteMul(under, 255 - overAlpha);
      }
    }
  }
}

// Raises the coverage of the pixels near the segment from a to b (a capsule of `radius`):
// full within radius - 0.5 of the segment, falling to none at radius + 0.5. Only the
// pixels of the soft edge are measured; those inside get full coverage at once.
void WideLineRaster::cover(QPointF a, QPointF b, double radius) {
  const double outer = radius + 0.5;
  const double inner = radius - 0.5;
  const double dx = b.x() - a.x(), dy = b.y() - a.y();
  const double length = std::hypot(dx, dy);
  const bool point = length <= 1e-9;
  const double ux = point ? 1 : dx / length, uy = point ? 0 : dy / length;
  const double infinity = std::numeric_limits<double>::infinity();
  // Where the horizontal line y = yc crosses the capsule of radius r: the two end discs and
  // the band between them. Empty when left > right.
  const auto crossing = [&](double yc, double r, double& left, double& right) {
    left = infinity;
    right = -infinity;
    const auto disc = [&](QPointF end) {
      const double h2 = r * r - (yc - end.y()) * (yc - end.y());
      if (h2 <= 0) return;
      const double h = std::sqrt(h2);
      left = std::min(left, end.x() - h);
      right = std::max(right, end.x() + h);
    };
    disc(a);
    if (!point) disc(b);
    if (point) return;
    // Along the segment: 0 <= (x - ax) ux + (yc - ay) uy <= length; across it:
    // |(yc - ay) ux - (x - ax) uy| <= r.
    const double along = (yc - a.y()) * uy, across = (yc - a.y()) * ux;
    double lo = -infinity, hi = infinity;
    if (std::abs(ux) > 1e-9) {
      const double p = -along / ux, q = (length - along) / ux;
      lo = std::max(lo, std::min(p, q));
      hi = std::min(hi, std::max(p, q));
    } else if (along < 0 || along > length) {
      return;
    }
    if (std::abs(uy) > 1e-9) {
      const double p = (across - r) / uy, q = (across + r) / uy;
      lo = std::max(lo, std::min(p, q));
      hi = std::min(hi, std::max(p, q));
    } else if (std::abs(across) > r) {
      return;
    }
    if (lo <= hi) {
      left = std::min(left, a.x() + lo);
      right = std::max(right, a.x() + hi);
    }
  };
  const auto measured = [&](int x, double yc) -> std::uint8_t {
    const double xc = x + 0.5;
    const double t = std::clamp((xc - a.x()) * ux + (yc - a.y()) * uy, 0.0, point ? 0.0 : length);
    const double ex = xc - (a.x() + t * ux), ey = yc - (a.y() + t * uy);
    const double d = std::sqrt(ex * ex + ey * ey);
    if (d >= outer) return 0;
    return static_cast<std::uint8_t>(std::min(1.0, outer - d) * 255 + 0.5);
  };

  const int top = std::max(bounds_.top(), static_cast<int>(std::floor(std::min(a.y(), b.y()) - outer)));
  const int bottom = std::min(bounds_.bottom(), static_cast<int>(std::ceil(std::max(a.y(), b.y()) + outer)));
  for (int y = top; y <= bottom; ++y) {
    const double yc = y + 0.5;
    double left, right;
    crossing(yc, outer, left, right);
    if (!(left <= right)) continue;
    const int first = std::max(bounds_.left(), static_cast<int>(std::ceil(left - 0.5)));
    const int last = std::min(bounds_.right(), static_cast<int>(std::floor(right - 0.5)));
    if (last < first) continue;
    int innerFirst = last + 1, innerLast = last;
    if (inner > 0) {
      double innerLeft, innerRight;
      crossing(yc, inner, innerLeft, innerRight);
      if (innerLeft <= innerRight) {
        innerFirst = std::max(first, static_cast<int>(std::ceil(innerLeft - 0.5)));
        innerLast = std::min(last, static_cast<int>(std::floor(innerRight - 0.5)));
        if (innerLast < innerFirst) {
          innerFirst = last + 1;
          innerLast = last;
        }
      }
    }
    const std::size_t row = static_cast<std::size_t>(y - bounds_.top());
    std::uint8_t* cov = coverage_.data() + row * static_cast<std::size_t>(bounds_.width()) - bounds_.left();
    // A pixel already fully covered (inside a neighbouring piece) is not measured again.
    for (int x = first; x < innerFirst; ++x)
      if (cov[x] != 255) cov[x] = std::max(cov[x], measured(x, yc));
    if (innerFirst <= innerLast)
      std::memset(cov + innerFirst, 255, static_cast<std::size_t>(innerLast - innerFirst + 1));
    for (int x = std::max(first, innerLast + 1); x <= last; ++x)
      if (cov[x] != 255) cov[x] = std::max(cov[x], measured(x, yc));
    rowFirst_[row] = std::min(rowFirst_[row], first - bounds_.left());
    rowLast_[row] = std::max(rowLast_[row], last - bounds_.left());
  }
}
