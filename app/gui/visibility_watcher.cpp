/*
 * Measures how much of a widget lies inside its ancestors and reports it through a callback.
 * watch() attaches a follower object to the widget, which recomputes the fraction on show, hide,
 * move, resize, window state and parent events and passes on only real changes. The process-wide
 * watcher is the Qt one unless a replacement pointer, which is not owned here, has been set.
 */
#include "app/gui/visibility_watcher.h"

#include <QEvent>
#include <QPointer>
#include <QWidget>

#include <cmath>

namespace {

// A child of the watched widget: follows its own and its window's events and reports
// when the fraction changes.
class VisibilityFollower final : public QObject {
 public:
  // Being a child of the widget, the follower is deleted with it, which is why watch() keeps no
  // pointer.
  VisibilityFollower(QWidget* widget, QString key, VisibilityWatcher::Callback onChanged)
      : QObject(widget), widget_(widget), key_(std::move(key)), onChanged_(std::move(onChanged)) {
    widget->installEventFilter(this);
    followWindow();
    report();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Show:
      case QEvent::Hide:
      case QEvent::Resize:
      case QEvent::Move:
      case QEvent::WindowStateChange: report(); break;
      case QEvent::ParentChange:
        if (watched == widget_) followWindow();
        report();
        break;
      default: break;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void followWindow() {
    QWidget* window = widget_ ? widget_->window() : nullptr;
    if (window == window_) return;
    if (window_) window_->removeEventFilter(this);
    window_ = window;
    if (window_ && window_ != widget_) window_->installEventFilter(this);
  }
  void report() {
    if (!widget_) return;
    const double fraction = visibleFraction(widget_);
    // Without reported_ a first fraction of 0 would equal the initial last_ and never be sent. The
    // tolerance absorbs rounding in the division.
    if (reported_ && std::abs(fraction - last_) < 1e-9) return;
    // Stored before the callback runs, so an event it triggers is compared with the new value.
    reported_ = true;
    last_ = fraction;
    // The callback may destroy the widget and with it this object.
    auto callback = onChanged_;
    callback({key_, fraction});
  }

  QPointer<QWidget> widget_;
  QPointer<QWidget> window_;
  QString key_;
  VisibilityWatcher::Callback onChanged_;
  bool reported_ = false;
  double last_ = 0;
};

class QtVisibilityWatcher final : public VisibilityWatcher {
 public:
  void watch(QWidget* widget, const QString& key, Callback onChanged) override {
    if (widget) new VisibilityFollower(widget, key, std::move(onChanged));
  }
};

VisibilityWatcher* replacement = nullptr;

}  // namespace

double visibleFraction(const QWidget* widget) {
  if (!widget || !widget->isVisible() || widget->window()->isMinimized()) return 0;
  const QRect own = widget->rect();
  if (own.isEmpty()) return 0;
  // The part of the widget inside every ancestor up to the window.
  QRect visible = own;
  // Each parent's rectangle is mapped into the widget's own coordinates and intersected. A 100x50
  // widget at x = -25 in a 200x200 window sees it start at x = 25, so 75x50 remains and the result
  // is 3750 / 5000 = 0.75.
  for (const QWidget* w = widget; w && !w->isWindow(); w = w->parentWidget()) {
    const QWidget* parent = w->parentWidget();
    if (!parent) break;
    const QRect parentInOwn(widget->mapFrom(parent, QPoint(0, 0)), parent->size());
    visible &= parentInOwn;
  }
  const double area = double(own.width()) * own.height();
  return visible.isEmpty() ? 0 : double(visible.width()) * visible.height() / area;
}

VisibilityWatcher& visibilityWatcher() {
  static QtVisibilityWatcher qt;
  return replacement ? *replacement : qt;
}

void setVisibilityWatcher(VisibilityWatcher* watcher) { replacement = watcher; }
