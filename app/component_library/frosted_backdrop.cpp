/*
 * Captures the part of the window behind a widget, blurs it and paints it under a tint within a
 * rounded shape. Showing or resizing leads to refresh(), which hides the widget, renders the
 * window and stores the blurred picture. Painting only draws that stored picture, so later changes
 * behind the widget stay unseen until the next refresh. `capturing_` keeps the hiding and showing
 * from starting another capture.
 */
#include "app/component_library/frosted_backdrop.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// One horizontal box pass of radius r over every row of a premultiplied ARGB picture.
void boxRows(const QImage& in, QImage& out, int r) {
  const int w = in.width();
  const int h = in.height();
  const int span = 2 * r + 1;
  for (int y = 0; y < h; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(in.constScanLine(y));
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    int sum[4] = {0, 0, 0, 0};
    auto add = [&](QRgb p, int sign) {
      sum[0] += sign * qAlpha(p);
      sum[1] += sign * qRed(p);
      sum[2] += sign * qGreen(p);
      sum[3] += sign * qBlue(p);
    };
    // Fills the window for x = 0; positions outside the row repeat its edge pixel, so borders do
    // not darken.
    for (int i = -r; i <= r; ++i) add(src[std::clamp(i, 0, w - 1)], 1);
    for (int x = 0; x < w; ++x) {
      dst[x] = qRgba(sum[1] / span, sum[2] / span, sum[3] / span, sum[0] / span);
      // Sliding the window adds the entering pixel and drops the leaving one, so the cost per
      // pixel does not grow with r.
      add(src[std::min(x + r + 1, w - 1)], 1);
      add(src[std::max(x - r, 0)], -1);
    }
  }
}

// Box radii of three passes whose sum approaches a Gaussian of `sigma`.
std::vector<int> boxRadii(double sigma) {
  const int n = 3;
  const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
  int lower = static_cast<int>(std::floor(ideal));
  // Box widths must be odd to have a centre pixel. For sigma 3, `ideal` is 6.08, `lower` becomes 5
  // and `upper` 7; m = 1.5 rounds to 2, giving radii 2, 2 and 3.
  if (lower % 2 == 0) --lower;
  const int upper = lower + 2;
  const double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4 * lower - 4);
  const int smaller = static_cast<int>(std::round(m));
  std::vector<int> radii;
  for (int i = 0; i < n; ++i) radii.push_back(((i < smaller ? lower : upper) - 1) / 2);
  return radii;
}

QImage transposed(const QImage& image) { return image.transformed(QTransform(0, 1, 1, 0, 0, 0)); }

}  // namespace

QImage gaussianBlur(const QImage& source, double sigma) {
  if (sigma <= 0 || source.isNull()) return source;
  // Scale down so that about 3 pixels of sigma remain.
  const double factor = std::max(1.0, sigma / 3.0);
  const QSize small(std::max(1, static_cast<int>(std::round(source.width() / factor))),
                    std::max(1, static_cast<int>(std::round(source.height() / factor))));
  // Premultiplied colours let the channels be averaged independently without transparent pixels
  // tinting the result.
  QImage work = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                    .scaled(small, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const double smallSigma = sigma / factor;
  const auto radii = boxRadii(smallSigma);
  QImage scratch(work.size(), work.format());
  for (int r : radii) {
    boxRows(work, scratch, r);
    std::swap(work, scratch);
  }
  // Swapping rows and columns lets boxRows() do the vertical passes too; the scratch picture is
  // made anew because width and height have changed places.
  work = transposed(work);
  scratch = QImage(work.size(), work.format());
  for (int r : radii) {
    boxRows(work, scratch, r);
    std::swap(work, scratch);
  }
  work = transposed(work);
  return work.scaled(source.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

FrostedBackdrop::FrostedBackdrop(double sigma, QColor tint, QWidget* parent)
    : QWidget(parent), sigma_(sigma), tint_(tint) {}

void FrostedBackdrop::setCorners(double radius, bool topOnly) {
  radius_ = radius;
  topOnly_ = topOnly;
  update();
}

void FrostedBackdrop::refresh() {
  QWidget* top = window();
  // A backdrop that is itself the window has nothing behind it. Dropping the old picture leaves
  // only the tint to paint.
  if (!top || top == this || capturing_ || size().isEmpty()) {
    blurred_ = QImage();
    return;
  }
  // Render the window without this backdrop (and what it holds).
  capturing_ = true;
  const bool wasVisible = isVisible();
  if (wasVisible) setVisible(false);
  const QRect area(mapTo(top, QPoint(0, 0)), size());
  QImage behind(area.size(), QImage::Format_ARGB32_Premultiplied);
  behind.fill(Qt::black);
  top->render(&behind, QPoint(), QRegion(area));
  // This raises showEvent while `capturing_` is still set; clearing the flag earlier would make
  // refresh() call itself again.
  if (wasVisible) setVisible(true);
  capturing_ = false;
  blurred_ = gaussianBlur(behind, sigma_);
  update();
}

void FrostedBackdrop::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  const QRectF box(rect());
  if (radius_ <= 0) {
    shape.addRect(box);
  } else if (!topOnly_) {
    shape.addRoundedRect(box, radius_, radius_);
  } else {
    // The box is extended downwards by the radius, so the lower rounding falls below the widget
    // and the intersection cuts it off, leaving square bottom corners.
    shape.addRoundedRect(box.adjusted(0, 0, 0, radius_), radius_, radius_);
    shape = shape.intersected([&] {
      QPainterPath clip;
      clip.addRect(box);
      return clip;
    }());
  }
  painter.setClipPath(shape);
  if (!blurred_.isNull()) painter.drawImage(rect(), blurred_);
  painter.fillPath(shape, tint_);
}

void FrostedBackdrop::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!capturing_) refresh();
}

void FrostedBackdrop::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // A hidden backdrop skips the capture, since showEvent takes one anyway.
  if (isVisible() && !capturing_) refresh();
}
