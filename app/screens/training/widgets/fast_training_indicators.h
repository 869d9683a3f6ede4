#pragma once

// The semicircular score gauges of the quick trainings: the painter, the gauge view and
// the score gauge with its caption. Views of their fields; UI thread only.

#include <QColor>
#include <QPixmap>
#include <QRectF>
#include <QSizeF>
#include <QWidget>

#include <utility>

class QLabel;
class QPainter;

// The arcs of a gauge in a box of `size`: they lie on the circle of radius height
// centred at the middle of the bottom edge. Angles are radians, clockwise from three
// o'clock (screen y pointing down).
struct GaugeArcs {
  QRectF circle;        // the circle's bounding square
  double start = 0;     // π for a half circle, π / 1.17 for the gauge shape
  double sweep = 0;     // the whole track: π, or 1.28 π
  double progress = 0;  // the progress arc's sweep: sweep × value (value clamped to 0 … 1)
};
GaugeArcs gaugeArcs(QSizeF size, double value, bool isHalfCircle);

class CustomPainterFastTrainingIndicator {
 public:
  struct Fields {
    std::pair<QColor, QColor> gradient{Qt::white, Qt::white};  // left to right
    double strokeWidth = 20;
    double value = 0;
    QColor backgroundColor = QColor(255, 255, 255, 26);
    bool isHalfCircle = true;
    bool hasGlow = false;
  };

  explicit CustomPainterFastTrainingIndicator(Fields fields) : fields_(std::move(fields)) {}

  // The background track, then the progress arc (none for a value of 0) in the gradient
  // laid over the circle's square; with the glow the progress arc again, blurred with a
  // sigma of 9. Round ends.
  void paint(QPainter& painter, QSizeF size) const;

 private:
  void drawArc(QPainter& painter, const QRectF& circle, const QColor& color, bool isProgress,
               bool addGlow = false) const;

  Fields fields_;
};

// The gauge in a box 2 × radius wide and radius high, plus strokeWidth / 2 on every side
// when padded and, with the glow, the glow's room around that; the gauge shape's ends
// below the box widen the widget downwards.
class FastTrainingSemicircularIndicator : public QWidget {
  Q_OBJECT

 public:
  struct Fields {
    double radius = 100;
    double strokeWidth = 20;
    double value = 0;
    QColor backgroundColor = QColor(255, 255, 255, 26);
    std::pair<QColor, QColor> gradient{Qt::white, Qt::white};
    bool isPadded = true;
    bool isHalfCircle = true;
    bool hasGlow = false;
  };

  explicit FastTrainingSemicircularIndicator(Fields fields, QWidget* parent = nullptr);

  const Fields& fields() const { return fields_; }
  void setValue(double value);
  // The radius, and the room at the left and right for the glow (at most glowRoom(), all
  // of it when not given; the room above and below is always glowRoom()).
  void setRadius(double radius, double sideRoom = -1);
  // The box the painter draws in (inside the padding and the glow's room).
  QRectF gaugeBox() const;
  // How far the glow reaches beyond the stroke: three sigmas; 0 without the glow.
  double glowRoom() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Fields fields_;
  // The gauge as painted, kept while its size and fields stand: the texts laid over it
  // repaint it often, and its glow is a blur.
  QPixmap picture_;
  double sideRoom_ = 0;
};

// A block whose background is a gauge at its top centre, with a radius of half the
// window's width less 36; the block's own layout puts its content over the gauge. A
// glowing gauge takes what the block leaves at its sides, up to its glow's room: a screen
// lays such a block out across the window's width so that nothing cuts the glow.
class SemicircularGaugeBlock : public QWidget {
  Q_OBJECT

 public:
  explicit SemicircularGaugeBlock(FastTrainingSemicircularIndicator::Fields gauge, QWidget* parent = nullptr);

  FastTrainingSemicircularIndicator* gauge() const { return gauge_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  void fitGauge();

  FastTrainingSemicircularIndicator* gauge_ = nullptr;
};

// The score gauge during a quick training: a white glowing gauge of stroke 20 over
// "Score", the score in large digits and `text`.
class FastTrainingProgressIndicator : public SemicircularGaugeBlock {
  Q_OBJECT

 public:
  FastTrainingProgressIndicator(int score, const QString& text, QWidget* parent = nullptr);

  void setScore(int score, const QString& text);
  int score() const { return score_; }
  QString shownScore() const;
  QString shownText() const;

 private:
  int score_ = 0;
  QLabel* scoreLabel_ = nullptr;
  QLabel* text_ = nullptr;
};
