#pragma once

// Wide lines with round joins and caps painted straight into an image, for a live chart
// that repaints several long lines many times a second. A pixel's coverage follows the
// distance of its centre from the line (an edge one pixel wide, as a smooth stroke has),
// so a line costs about its own area, however many points it bends through; its colour
// can fade in along x. UI thread only: an instance keeps its scratch buffers between lines.

#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QRect>
#include <QRgb>

#include <cstdint>
#include <optional>
#include <vector>

class WideLineRaster {
 public:
  // The points of `path` times `scale`: its move-to and line-to points, and each cubic
  // flattened to within half a pixel of the scaled curve.
  static std::vector<QPointF> flatten(const QPainterPath& path, double scale);

  // Along x in image pixels: the line's alpha grows linearly from 0 at `from` to full at `to`.
  struct Fade {
    double from;
    double to;
  };

  // Paints the polylines (image pixels) as one line `width` wide in `color` over `image`
  // (premultiplied ARGB32), source-over, touching nothing outside `clip`. Where the
  // polylines overlap, their coverages join (the line is not drawn twice). A polyline of
  // one point paints a dot; images of other formats and empty clips are left alone.
  void paint(QImage& image, const QRect& clip, const std::vector<std::vector<QPointF>>& polylines, double width,
             QRgb color, std::optional<Fade> fade = std::nullopt);

 private:
  void cover(QPointF a, QPointF b, double radius);

  // Coverage (0 to 255) of the pixels of bounds_, row by row, and each row's touched span.
  QRect bounds_;
  std::vector<std::uint8_t> coverage_;
  std::vector<int> rowFirst_;
  std::vector<int> rowLast_;
};
