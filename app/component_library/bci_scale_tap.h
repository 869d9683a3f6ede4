#pragma once

// The tap wrapper of every tappable element: while a pointer is down on it and it has
// an action, its content shrinks to `scale` of its size along the spring curve (300 ms)
// and returns on release or cancel; a completed tap (press and release inside) runs
// the action. Without an action it neither shrinks nor reacts. No ink, no highlight.
// The platform's click feedback has no desktop counterpart.

#include <QWidget>

#include <functional>

#include "app/component_library/kit_animation.h"

class QGraphicsOpacityEffect;

// The pressable shell shared by the kit's buttons: it holds one content widget (the
// face) and shrinks it about its centre while pressed.
class PressableShell : public QWidget {
  Q_OBJECT

 public:
  explicit PressableShell(QWidget* parent = nullptr);

  void setOnPressed(std::function<void()> onPressed);
  bool hasAction() const { return static_cast<bool>(onPressed_); }
  // The size factor while pressed and the curve of its change.
  void setPressScale(double scale, KitAnimation::Curve curve);
  // The opacity while pressed (1: no fade), changed along the ease curve.
  void setPressOpacity(double opacity);
  double currentScale() const { return scale_.value(); }
  double currentOpacity() const { return opacity_.value(); }
  bool isPressed() const { return pressed_; }

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void setFace(QWidget* face);
  QWidget* face() const { return face_; }
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool event(QEvent* event) override;

 private:
  void setPressed(bool pressed);
  void placeFace();

  QWidget* face_ = nullptr;
  QGraphicsOpacityEffect* fade_ = nullptr;
  std::function<void()> onPressed_;
  double pressScale_ = 0.97;
  double pressOpacity_ = 1;
  bool pressed_ = false;
  KitAnimation scale_;
  KitAnimation opacity_;
};

class BciScaleTap : public PressableShell {
  Q_OBJECT

 public:
  BciScaleTap(QWidget* child, std::function<void()> onPressed, double scale = 0.97, QWidget* parent = nullptr);
};
