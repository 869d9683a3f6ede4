#pragma once

// The frosted backdrop of sheets, bars and pop-ups: a Gaussian blur of what lies behind
// a widget. The blur is approximated the usual fast way: the picture is scaled down so
// that the remaining sigma is a few pixels, blurred there by three box passes (whose
// sum approaches a Gaussian of the same sigma) and scaled back up smoothly.

#include <QColor>
#include <QImage>
#include <QWidget>

// `source` blurred with a Gaussian of `sigma` pixels; the same picture when sigma <= 0.
QImage gaussianBlur(const QImage& source, double sigma);

// Paints, as its background, the blurred picture of the window region it covers,
// then `tint` over it. The capture is taken when the backdrop is shown or resized and
// when refresh() is called; the widgets it holds are not part of it.
class FrostedBackdrop : public QWidget {
  Q_OBJECT

 public:
  FrostedBackdrop(double sigma, QColor tint, QWidget* parent = nullptr);

  // Captures and blurs what lies behind again.
  void refresh();
  const QImage& blurred() const { return blurred_; }
  // Corners rounded with `radius` at the top only (sheets) or everywhere.
  void setCorners(double radius, bool topOnly);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  double sigma_;
  QColor tint_;
  double radius_ = 0;
  bool topOnly_ = true;
  bool capturing_ = false;
  QImage blurred_;
};
