#pragma once

// The round gauge of the rest screen: waves filling a black circle up to `progress`
// percent, a rotating glow around it and the percentage (truncated) in the centre. Its
// 2-second loop runs on appScheduler() while the gauge is shown.

#include <QSizeF>
#include <QWidget>

#include "app/core/subscription.h"

class QPainter;

namespace WavePainter {
// The level of the waves: the bottom at 0 %, the top at 100 %.
double level(double progress, double height);
// Paints the circle and both waves at animation value t (0 to 1).
void paint(QPainter& painter, QSizeF size, double t, double progress);
}  // namespace WavePainter

namespace CircleGlowPainter {
// The sharp ring and the blurred ring, turned by 2 pi t.
void paint(QPainter& painter, QSizeF size, double t);
}  // namespace CircleGlowPainter

class CircleRestAnimationWidget : public QWidget {
  Q_OBJECT

 public:
  explicit CircleRestAnimationWidget(double progress, QWidget* parent = nullptr);

  void setProgress(double progress);
  double progress() const { return progress_; }
  // The centre text without the sign.
  QString valueText() const;
  // The animation's value, 0 to 1.
  double animationValue() const { return t_; }
  bool isAnimating() const { return ticker_.active(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  double progress_;
  double t_ = 0;
  std::chrono::milliseconds startedAt_{0};
  Subscription ticker_;
};
