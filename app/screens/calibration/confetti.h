#pragma once

// A small confetti layer: star-shaped particles blown in all directions from an anchor,
// falling under gravity and slowed by drag, in three colours. Each trigger starts (or
// restarts) an emission of 2 s: one burst at once, then on every frame another with the
// emission frequency's chance. Frames run on the app's scheduler; the random source is
// seedable so tests and benchmarks see the same particles. UI thread only.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include <chrono>
#include <random>
#include <vector>

#include "app/core/subscription.h"

// The particle shape for a particle of width `width`: a five-pointed star of outer radius
// width / 2 and inner radius (width / 2) / 2.5, centred at (width / 2, width / 2).
QPainterPath drawStar(double width);

struct ConfettiParameters {
  int numberOfParticles = 30;
  double emissionFrequency = 0.02;
  double minBlastForce = 10;
  double maxBlastForce = 20;
  double gravity = 0.5;
  double drag = 0.05;
  QSizeF minimumSize{20, 10};
  QSizeF maximumSize{30, 15};
  std::vector<QColor> colors{QColor(0xFFAF2CFF), QColor(0xFFFFBB36), QColor(0xFF2F9BFF)};
  std::chrono::milliseconds emissionDuration{2000};
};

struct ConfettiParticle {
  QPointF position;
  QPointF velocity;  // pixels per frame
  QSizeF size;
  QColor color;
  double angle = 0;
  double spin = 0;
};

// The particles and their motion, without painting or timers.
class ConfettiSystem {
 public:
  explicit ConfettiSystem(ConfettiParameters parameters = {}, unsigned seed = 1);

  // Emits one burst at `anchor`.
  void burst(QPointF anchor);
  // Starts an emission at `anchor` for the emission duration, beginning with a burst.
  void trigger(QPointF anchor, std::chrono::milliseconds now);
  // Moves every particle by `frames` frames of 1/60 s and drops those below `floor`;
  // emits further bursts while an emission runs.
  void step(double frames, std::chrono::milliseconds now, double floor);
  void paint(QPainter& painter) const;

  const std::vector<ConfettiParticle>& particles() const { return particles_; }
  bool isEmitting(std::chrono::milliseconds now) const { return now < emitUntil_; }
  const ConfettiParameters& parameters() const { return parameters_; }

 private:
  ConfettiParameters parameters_;
  std::mt19937 random_;
  std::vector<ConfettiParticle> particles_;
  QPointF anchor_;
  std::chrono::milliseconds emitUntil_{0};
};

// The layer over a widget: anchored at the horizontal centre and `anchorY` of the way from
// the centre to the top (-0.7 is 70 % up), it ignores the mouse.
class ConfettiLayer : public QWidget {
  Q_OBJECT

 public:
  explicit ConfettiLayer(QWidget* parent, double anchorY = -0.7, unsigned seed = 1);
  void trigger();
  const ConfettiSystem& system() const { return system_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void frame();
  QPointF anchor() const;

  double anchorY_;
  ConfettiSystem system_;
  std::chrono::milliseconds last_{0};
  Subscription frames_;
};
