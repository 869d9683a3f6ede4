#pragma once

// Pieces shared by the trainings tab's cards: the card's box, its rounded picture and
// the parts of a state line. UI thread only.

#include <QPixmap>
#include <QWidget>

class QLabel;
class SvgGenImage;

// A text of a card's state line: the white caption style, one line, plain text.
QLabel* stateLineCaption(const QString& text, QWidget* parent);
// A picture of a card's state line, 16 wide, in white.
QWidget* stateLineIcon(const SvgGenImage& image, QWidget* parent);
// The frame of a framed state line: a 1-pixel white border at 10 % with corners of 24.
void paintStateLineFrame(QWidget& line);

// A white dot 2 across with 8 on each side.
class DotSeparator final : public QWidget {
  Q_OBJECT

 public:
  explicit DotSeparator(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// The card's box: dark grey, a 1-pixel white border at 10 %, corners of radius 40.
class TrainingCardBox final : public QWidget {
  Q_OBJECT

 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// A raster picture `side` square, covering it, with rounded corners and a faint border.
class RoundedPicture final : public QWidget {
  Q_OBJECT

 public:
  RoundedPicture(QPixmap pixmap, double side, double radius, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPixmap pixmap_;
  double radius_;
};
