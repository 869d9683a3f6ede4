#pragma once

// Values naming one raster or vector asset of the catalogue, and the views that show them.

#include <QColor>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

class QSvgRenderer;

// How a picture fills its box.
enum class ImageFit { fill, contain, cover, none, scaleDown };

// The rectangle a picture of `source` size takes inside `box` for `fit`, centred.
QRectF fittedRect(QSizeF source, const QRectF& box, ImageFit fit);

class AssetGenImage {
 public:
  constexpr explicit AssetGenImage(const char* path) : path_(path) {}
  QString path() const { return QString::fromLatin1(path_); }
  // The picture itself (for decorations); a null pixmap when the file cannot be read.
  QPixmap provider() const;
  // A view of the picture; a missing size follows the picture's own.
  QWidget* image(std::optional<double> width = {}, std::optional<double> height = {}, ImageFit fit = ImageFit::contain,
                 QWidget* parent = nullptr) const;

 private:
  const char* path_;
};

class SvgGenImage {
 public:
  constexpr explicit SvgGenImage(const char* path) : path_(path) {}
  QString path() const { return QString::fromLatin1(path_); }
  // A view that scales the drawing to fit inside its box without cropping, centred; with
  // `color` the drawing is painted in that colour wherever it is opaque.
  QWidget* svg(std::optional<QColor> color = {}, std::optional<double> width = {}, std::optional<double> height = {},
               QWidget* parent = nullptr) const;
  // Paints the drawing into `box` the same way (for painters).
  void paint(QPainter& painter, const QRectF& box, std::optional<QColor> color = {}) const;

 private:
  const char* path_;
};

// Shows a raster picture; a picture that cannot be read shows nothing.
class AssetImageView : public QWidget {
  Q_OBJECT
 public:
  AssetImageView(const QString& catalogPath, ImageFit fit, QWidget* parent = nullptr);
  void setAsset(const QString& catalogPath);
  QSize sizeHint() const override;
  const QPixmap& pixmap() const { return pixmap_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap pixmap_;
  ImageFit fit_;
};

class SvgPictureView : public QWidget {
  Q_OBJECT
 public:
  SvgPictureView(const SvgGenImage& image, std::optional<QColor> color, QWidget* parent = nullptr);
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  SvgGenImage image_;
  std::optional<QColor> color_;
};
