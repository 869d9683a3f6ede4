#include "app/gui/asset_gen_image.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cmath>
#include <memory>

#include "app/constants/asset_bundle.h"

QRectF fittedRect(QSizeF source, const QRectF& box, ImageFit fit) {
  if (source.isEmpty() || box.isEmpty()) return {};
  QSizeF size = source;
  switch (fit) {
    case ImageFit::fill: size = box.size(); break;
    case ImageFit::contain: size = source.scaled(box.size(), Qt::KeepAspectRatio); break;
    case ImageFit::cover: size = source.scaled(box.size(), Qt::KeepAspectRatioByExpanding); break;
    case ImageFit::none: break;
    case ImageFit::scaleDown:
      if (source.width() > box.width() || source.height() > box.height()) {
        size = source.scaled(box.size(), Qt::KeepAspectRatio);
      }
      break;
  }
  QRectF rect(QPointF(), size);
  rect.moveCenter(box.center());
  return rect;
}

QPixmap AssetGenImage::provider() const { return QPixmap(AssetBundle::resolve(path())); }

QWidget* AssetGenImage::image(std::optional<double> width, std::optional<double> height, ImageFit fit,
                              QWidget* parent) const {
  auto* view = new AssetImageView(path(), fit, parent);
  if (width) view->setFixedWidth(static_cast<int>(std::lround(*width)));
  if (height) view->setFixedHeight(static_cast<int>(std::lround(*height)));
  return view;
}

QWidget* SvgGenImage::svg(std::optional<QColor> color, std::optional<double> width, std::optional<double> height,
                          QWidget* parent) const {
  auto* view = new SvgPictureView(*this, color, parent);
  if (width) view->setFixedWidth(static_cast<int>(std::lround(*width)));
  if (height) view->setFixedHeight(static_cast<int>(std::lround(*height)));
  return view;
}

namespace {

// The drawings read so far, by file: a painter that paints one at every frame reads and
// parses its file once. A file that does not read is not kept, so it is tried again. UI
// thread only, as painting widgets is.
std::shared_ptr<QSvgRenderer> svgRenderer(const QString& file) {
  static QHash<QString, std::shared_ptr<QSvgRenderer>> renderers;
  if (auto found = renderers.find(file); found != renderers.end()) return *found;
  auto renderer = std::make_shared<QSvgRenderer>(file);
  if (renderer->isValid()) renderers.insert(file, renderer);
  return renderer;
}

// The tinted pictures made so far, by file, size in device pixels and colour; a few
// dozen at most, the icons a screen shows.
QImage tintedLayer(const QString& file, QSvgRenderer& renderer, QSizeF size, qreal ratio, const QColor& color) {
  static QCache<QString, QImage> layers(64);
  const QSize pixels = (size * ratio).toSize();
  const QString key = QStringLiteral("%1|%2x%3|%4|%5")
                          .arg(file)
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(ratio)
                          .arg(color.rgba64().toArgb32(), 0, 16);
  if (const QImage* layer = layers.object(key)) return *layer;
  // Tint: draw the picture, then fill it with the colour only where it is opaque.
  QImage layer(pixels, QImage::Format_ARGB32_Premultiplied);
  layer.setDevicePixelRatio(ratio);
  layer.fill(Qt::transparent);
  QPainter p(&layer);
  p.setRenderHint(QPainter::Antialiasing);
  renderer.render(&p, QRectF(QPointF(), size));
  p.setCompositionMode(QPainter::CompositionMode_SourceIn);
  p.fillRect(QRectF(QPointF(), size), color);
  p.end();
  layers.insert(key, new QImage(layer));
  return layer;
}

}  // namespace

void SvgGenImage::paint(QPainter& painter, const QRectF& box, std::optional<QColor> color) const {
  const QString file = AssetBundle::resolve(path());
  const auto renderer = svgRenderer(file);
  if (!renderer->isValid() || box.isEmpty()) return;
  const QRectF target = fittedRect(renderer->defaultSize(), box, ImageFit::contain);
  if (!color) {
    renderer->render(&painter, target);
    return;
  }
  const qreal ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  painter.drawImage(target.topLeft(), tintedLayer(file, *renderer, target.size(), ratio, *color));
}

AssetImageView::AssetImageView(const QString& catalogPath, ImageFit fit, QWidget* parent) : QWidget(parent), fit_(fit) {
  setAsset(catalogPath);
}

void AssetImageView::setAsset(const QString& catalogPath) {
  // Loading is synchronous, so the old picture stays until the new one replaces it; a
  // file that cannot be read leaves the view empty (there is no error picture).
  pixmap_ = QPixmap(AssetBundle::resolve(catalogPath));
  updateGeometry();
  update();
}

QSize AssetImageView::sizeHint() const {
  return pixmap_.isNull() ? QSize(0, 0) : pixmap_.deviceIndependentSize().toSize();
}

void AssetImageView::paintEvent(QPaintEvent*) {
  if (pixmap_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setClipRect(rect());
  painter.drawPixmap(fittedRect(pixmap_.deviceIndependentSize(), rect(), fit_), pixmap_, QRectF(pixmap_.rect()));
}

SvgPictureView::SvgPictureView(const SvgGenImage& image, std::optional<QColor> color, QWidget* parent)
    : QWidget(parent), image_(image), color_(color) {}

QSize SvgPictureView::sizeHint() const {
  const auto renderer = svgRenderer(AssetBundle::resolve(image_.path()));
  return renderer->isValid() ? renderer->defaultSize() : QSize(0, 0);
}

void SvgPictureView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  image_.paint(painter, rect(), color_);
}
