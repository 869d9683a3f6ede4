#pragma once

// Records the paint events the widgets of one window get, offscreen: which widget, and
// the part of the window it was asked to paint. `paintNow` lets the window paint what is
// due, so a test sees what the next frame would paint.

#include <QCoreApplication>
#include <QEvent>
#include <QPaintEvent>
#include <QPointer>
#include <QRegion>
#include <QWidget>

#include <vector>

namespace lumaro::test {

class PaintRecorder final : public QObject {
 public:
  struct Paint {
    QPointer<QWidget> widget;
    QRect inWindow;           // the part painted, in the window's coordinates
    QRegion inWindowExactly;  // the same to the pixel (the part is its bounding rectangle)
  };

  explicit PaintRecorder(QWidget* window) : window_(window) { QCoreApplication::instance()->installEventFilter(this); }
  ~PaintRecorder() override { QCoreApplication::instance()->removeEventFilter(this); }

  // Lets the window paint what is due (and what the work queued so far makes due), then
  // forgets what was painted before.
  void reset() {
    for (int pass = 0; pass < 3; ++pass) paintNow();
    paints.clear();
  }
  // Lets the window paint what is due now.
  void paintNow() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::sendPostedEvents(window_, QEvent::UpdateRequest);
    QCoreApplication::processEvents();
  }
  // The painted widgets that are neither `widget`, nor one of its ancestors, nor one of its
  // descendants: what a change of `widget` alone should not repaint.
  std::vector<QWidget*> paintedBesides(const QWidget* widget) const {
    std::vector<QWidget*> out;
    for (const Paint& paint : paints) {
      QWidget* painted = paint.widget;
      if (!painted) continue;
      if (painted == widget || painted->isAncestorOf(widget) || widget->isAncestorOf(painted)) continue;
      out.push_back(painted);
    }
    return out;
  }
  // The whole area painted, in the window's coordinates.
  QRegion paintedArea() const {
    QRegion area;
    for (const Paint& paint : paints) area += paint.inWindow;
    return area;
  }

  std::vector<Paint> paints;

 protected:
  bool eventFilter(QObject* target, QEvent* event) override {
    if (event->type() != QEvent::Paint) return false;
    auto* widget = qobject_cast<QWidget*>(target);
    if (!widget || widget->window() != window_) return false;
    const auto* paint = static_cast<QPaintEvent*>(event);
    const QRect part = paint->rect();
    const QPoint offset = widget->mapTo(window_, QPoint(0, 0));
    paints.push_back(
        {widget, QRect(widget->mapTo(window_, part.topLeft()), part.size()), paint->region().translated(offset)});
    return false;
  }

 private:
  QWidget* window_;
};

}  // namespace lumaro::test
