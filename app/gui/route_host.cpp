/*
 * Draws one route of the navigator and moves it in and out. enter and leave choose a phase and
 * hand a start value, an end value and a duration to animateFrom; step, called with the current
 * time, turns elapsed time into progress_, where 0 is out and 1 is fully in. applyProgress then
 * carries that one value to the content's position, its opacity and the backdrop. Taps and drags
 * only call dismiss_ with the route's id; the phase changes when leave or markReplaced is called.
 */
#include "app/gui/route_host.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

namespace {

constexpr double kPageRise = 0.25;  // share of the height a page rises while it comes in

}  // namespace

RouteHost::RouteHost(QWidget* area, const Route& route, QWidget* content, std::function<void(std::uint64_t)> dismiss)
    : QWidget(area), area_(area), dismiss_(std::move(dismiss)), id_(route.id), spec_(route.spec), content_(content) {
  setAttribute(Qt::WA_NoSystemBackground);
  if (content_) {
    content_->setParent(this);
    content_->installEventFilter(this);
    content_->show();
  }
}

void RouteHost::enter(Scheduler::Duration now, bool animate) {
  // A zero forward duration goes straight to shown, so step reports no end for it.
  phase_ = animate && spec_.forward.count() > 0 ? Phase::entering : Phase::shown;
  animateFrom(now, phase_ == Phase::entering ? 0.0 : 1.0, 1.0, spec_.forward);
}

void RouteHost::leave(Scheduler::Duration now) {
  phase_ = Phase::leaving;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  // Starts from the present progress, so a route dismissed at 0.6 of its entrance leaves from 0.6
  // without a jump.
  animateFrom(now, progress_, 0.0, spec_.reverse);
}

void RouteHost::markReplaced() {
  phase_ = Phase::replaced;
  setAttribute(Qt::WA_TransparentForMouseEvents);
}

bool RouteHost::step(Scheduler::Duration now) {
  if (!animating()) return false;
  const double span = static_cast<double>(duration_.count());
  // A zero span counts as finished, which avoids a division by zero.
  const double t = span <= 0 ? 1.0 : std::clamp((now - start_).count() / span, 0.0, 1.0);
  const QEasingCurve curve(phase_ == Phase::entering ? QEasingCurve::OutCubic : QEasingCurve::InCubic);
  progress_ = from_ + (to_ - from_) * curve.valueForProgress(t);
  applyProgress();
  if (t < 1.0) return false;
  if (phase_ == Phase::entering) phase_ = Phase::shown;
  return true;
}

void RouteHost::applyProgress() {
  layoutContent();
  const bool fades = spec_.transition != RouteTransition::slideUp;
  if (content_ && fades) {
    if (progress_ >= 1.0) {
      // Full opacity drops the effect, which Qt then deletes, so a shown page is painted directly.
      content_->setGraphicsEffect(nullptr);
    } else {
      auto* effect = qobject_cast<QGraphicsOpacityEffect*>(content_->graphicsEffect());
      if (!effect) {
        effect = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(effect);
      }
      effect->setOpacity(progress_);
    }
  }
  update();
}

void RouteHost::layoutContent() {
  setGeometry(area_->rect());
  if (!content_) return;
  const int width = this->width();
  const int height = this->height();
  switch (spec_.kind) {
    case RouteKind::page:
    case RouteKind::waiting: {
      const int rise =
          spec_.transition == RouteTransition::page ? static_cast<int>((1.0 - progress_) * kPageRise * height) : 0;
      content_->setGeometry(0, rise, width, height);
      break;
    }
    case RouteKind::popUp:
    case RouteKind::sheet: {
      int wanted = content_->hasHeightForWidth() ? content_->heightForWidth(width) : content_->sizeHint().height();
      wanted = std::clamp(wanted, 0, height);
      // For a height of 800 and a wanted height of 300, progress 0.5 hides 150, so the content's
      // top sits at 650.
      const int hidden = static_cast<int>((1.0 - progress_) * wanted);
      content_->setGeometry(0, height - wanted + hidden, width, wanted);
      break;
    }
  }
}

void RouteHost::paintEvent(QPaintEvent*) {
  if (spec_.opaque() || spec_.barrier.alpha() == 0) return;
  QColor barrier = spec_.barrier;
  barrier.setAlphaF(static_cast<float>(barrier.alphaF() * progress_));
  QPainter(this).fillRect(rect(), barrier);
}

void RouteHost::mousePressEvent(QMouseEvent* event) {
  event->accept();  // nothing beneath a route gets input
  if (!spec_.barrierDismissible || !content_) return;
  // A press the content ignored also arrives here, hence the check that it fell outside the
  // content.
  if (!content_->geometry().contains(event->position().toPoint())) dismiss_(id_);
}

bool RouteHost::eventFilter(QObject* watched, QEvent* event) {
  if (watched != content_ || !spec_.dragDismissible) return false;
  if (event->type() == QEvent::MouseButtonPress) {
    dragStart_ = static_cast<QMouseEvent*>(event)->globalPosition().y();
  } else if (event->type() == QEvent::MouseButtonRelease && dragStart_) {
    const double dragged = static_cast<QMouseEvent*>(event)->globalPosition().y() - *dragStart_;
    dragStart_.reset();
    // The drag must exceed a quarter of the content's height and at least 40: 75 for a height of
    // 300, 40 for 120.
    if (dragged > std::max(40.0, content_->height() / 4.0)) {
      dismiss_(id_);
      return true;
    }
  }
  return false;
}

void RouteHost::animateFrom(Scheduler::Duration now, double from, double to, std::chrono::milliseconds duration) {
  start_ = now;
  from_ = from;
  to_ = to;
  duration_ = duration;
  progress_ = from;
  // The caller must set the phase first: outside entering and leaving, step does nothing, so the
  // end value applies at once.
  if (!animating()) progress_ = to;
  applyProgress();
}
