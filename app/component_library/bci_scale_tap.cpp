/*
 * Turns mouse presses into a pressed flag, and the flag into two animations: one resizes the face
 * about the shell's centre, the other fades it. The flag changes in setPressed alone, which press,
 * release, hiding, a lost mouse grab and the removal of the action all go through.
 */
#include "app/component_library/bci_scale_tap.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>

#include <cmath>

#include "app/component_library/curves.h"

using namespace std::chrono_literals;

PressableShell::PressableShell(QWidget* parent)
    : QWidget(parent),
      scale_(1, 300ms, curves::spring, [this] { placeFace(); }),
      opacity_(1, 300ms, curves::ease, [this] {
        if (fade_) fade_->setOpacity(opacity_.value());
      }) {}

void PressableShell::setOnPressed(std::function<void()> onPressed) {
  const bool had = hasAction();
  onPressed_ = std::move(onPressed);
  // Losing the action during a press lets the face grow back at once; the later release then finds
  // pressed_ false and runs nothing.
  if (!onPressed_) setPressed(false);
  // The shell paints nothing of its own; only a change between with and without an
  // action is worth a repaint.
  if (had != hasAction()) update();
}

void PressableShell::setPressScale(double scale, KitAnimation::Curve curve) {
  pressScale_ = scale;
  // Starting the new animation at the current value keeps the face from jumping when the curve is
  // replaced.
  scale_ = KitAnimation(scale_.value(), 300ms, curve, [this] { placeFace(); });
}

void PressableShell::setPressOpacity(double opacity) {
  pressOpacity_ = opacity;
  // The effect is made once and belongs to the face, so setFace has to come before this call for
  // the fade to show.
  if (opacity < 1 && !fade_ && face_) {
    fade_ = new QGraphicsOpacityEffect(face_);
    fade_->setOpacity(opacity_.value());
    face_->setGraphicsEffect(fade_);
  }
}

void PressableShell::setFace(QWidget* face) {
  face_ = face;
  face_->setParent(this);
  face_->setAttribute(Qt::WA_TransparentForMouseEvents, false);
  placeFace();
  updateGeometry();
}

// The face's hints within the face's own limits, so a face of fixed height keeps it.
QSize PressableShell::sizeHint() const {
  if (!face_) return QWidget::sizeHint();
  // A face with a hint 40 high and a fixed height of 48 reports 48.
  return face_->sizeHint().expandedTo(face_->minimumSize()).boundedTo(face_->maximumSize());
}

QSize PressableShell::minimumSizeHint() const {
  if (!face_) return QWidget::minimumSizeHint();
  return face_->minimumSizeHint().expandedTo(face_->minimumSize()).boundedTo(face_->maximumSize());
}

void PressableShell::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && onPressed_) {
    setPressed(true);
    event->accept();
    return;
  }
  QWidget::mousePressEvent(event);
}

void PressableShell::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressed_) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  // The shell returns to unpressed before the action runs, because no member may be touched once
  // the action has destroyed the widget.
  setPressed(false);
  event->accept();
  if (rect().contains(event->position().toPoint()) && onPressed_) {
    auto action = onPressed_;  // the action may replace or destroy this widget
    action();
  }
}

void PressableShell::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeFace();
}

bool PressableShell::event(QEvent* event) {
  // Qt sends this when the face's own hints change; passing it on makes the outer layout ask for
  // the new size.
  if (event->type() == QEvent::LayoutRequest) updateGeometry();
  // After either event no release may arrive, and the face would stay shrunk.
  if (event->type() == QEvent::Hide || event->type() == QEvent::UngrabMouse) setPressed(false);
  return QWidget::event(event);
}

void PressableShell::setPressed(bool pressed) {
  if (pressed_ == pressed) return;
  pressed_ = pressed;
  scale_.animateTo(pressed ? pressScale_ : 1.0);
  if (pressOpacity_ < 1) opacity_.animateTo(pressed ? pressOpacity_ : 1.0);
}

void PressableShell::placeFace() {
  if (!face_) return;
  const double s = scale_.value();
  const double w = width() * s;
  const double h = height() * s;
  // At scale 0.97 a shell 200 wide gives a face 194 wide placed at x 3, so the shrinking is even
  // on both sides.
  face_->setGeometry(static_cast<int>(std::lround((width() - w) / 2)),
                     static_cast<int>(std::lround((height() - h) / 2)), static_cast<int>(std::lround(w)),
                     static_cast<int>(std::lround(h)));
}

BciScaleTap::BciScaleTap(QWidget* child, std::function<void()> onPressed, double scale, QWidget* parent)
    : PressableShell(parent) {
  setPressScale(scale, curves::spring);
  setFace(child);
  setOnPressed(std::move(onPressed));
}
