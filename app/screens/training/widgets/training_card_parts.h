#pragma once

// Pieces shared by the trainings tab's cards: the card's box, its rounded picture, the
// parts of a state line and the texts cut after a number of lines. UI thread only.

#include <QLabel>
#include <QPixmap>
#include <QWidget>

#include "app/theme/text_style.h"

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

// A plain text in at most `maxLines` lines of its width, the last one cut with an
// ellipsis when the whole text needs more; it asks its layout for the height of the
// lines it shows. text() is what is shown; fullText() what it was given.
class LineLimitedLabel final : public QLabel {
  Q_OBJECT

 public:
  LineLimitedLabel(QString text, int maxLines, const TextStyle& style, const QColor& color, QWidget* parent = nullptr);

  const QString& fullText() const { return fullText_; }
  // Shows `text` in place of the one given, cut the same way.
  void setFullText(const QString& text);
  // The text as shown at `width`: its first lines, the last one elided when cut.
  QString shownAt(int width) const;

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QString fullText_;
  int maxLines_;
};
