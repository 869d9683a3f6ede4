/*
 * Runs the host's window model on Qt widgets. CreateTopLevel looks up the class's procedure and
 * gives it to a TopLevelWidget, which turns Qt events into messages for that procedure; messages
 * it leaves to DefaultProcedure come back here, where a close destroys the window. A handle is the
 * widget's address, so it must not be used once the widget is deleted. Child handles are plain
 * widgets without a procedure, and several methods treat them differently. Pixel rectangles are
 * divided by a screen's or parent's ratio on the way in and multiplied on the way out.
 */
#include "host/qt_window_layer.h"

#include <QApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <cmath>
#include <limits>
#include <optional>

namespace lumaro::host {
namespace {

constexpr double kBaseDpi = 96.0;

// The message a top-level window's procedure receives after Qt has handled an event.
std::optional<MessageKind> MessageAfter(QEvent::Type type) {
  switch (type) {
    case QEvent::Resize: return MessageKind::kSize;
    case QEvent::WindowActivate: return MessageKind::kActivate;
    case QEvent::ApplicationFontChange: return MessageKind::kFontChange;
    default: return std::nullopt;
  }
}

// A top-level window of a registered class: turns Qt's events into messages
// for the class's procedure.
class TopLevelWidget final : public QWidget {
 public:
  TopLevelWidget(QtWindowLayer& layer, WindowProcedure procedure) : layer_(layer), procedure_(procedure) {}

  void* user_data = nullptr;
  std::uint32_t style = 0;
  // Set once the procedure has had kDestroy. The widget lives on until its deferred delete, and
  // this keeps late Qt events and screen changes from reaching the procedure.
  bool destroying = false;

  MessageResult Dispatch(const Message& message) { return procedure_(layer_, QtWindowLayer::ToHandle(this), message); }

  void WatchScreenChanges() {
    // The QWindow exists only after the native window is made, so this is tried at each Show; the
    // flag keeps a second Show from connecting twice.
    if (windowHandle() == nullptr || watching_screens_) {
      return;
    }
    watching_screens_ = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this](QScreen* screen) {
      if (screen == nullptr || destroying) {
        return;
      }
      // Keep the logical size: the suggested rectangle is the current geometry
      // in the new screen's pixels.
      const double ratio = screen->devicePixelRatio();
      const QRect g(pos(), size());
      Message message = Message::Of(MessageKind::kDpiChanged);
      // At ratio 2, a widget at (100, 50) sized 400 x 300 gives the edges 200, 100, 1000, 700.
      message.suggested = {static_cast<std::int32_t>(std::lround(g.x() * ratio)),
                           static_cast<std::int32_t>(std::lround(g.y() * ratio)),
                           static_cast<std::int32_t>(std::lround((g.x() + g.width()) * ratio)),
                           static_cast<std::int32_t>(std::lround((g.y() + g.height()) * ratio))};
      Dispatch(message);
    });
  }

 protected:
  bool event(QEvent* event) override {
    if (destroying) {
      return QWidget::event(event);
    }
    if (event->type() == QEvent::Close) {
      // Returning before QWidget::event keeps Qt from hiding the window itself; it goes only if
      // the procedure leads to DestroyWindow.
      event->ignore();  // the procedure decides whether the window goes
      Dispatch(Message::Of(MessageKind::kClose));
      return true;
    }
    const bool handled = QWidget::event(event);
    if (event->type() == QEvent::Show) {
      WatchScreenChanges();
    }
    if (const auto kind = MessageAfter(event->type())) {
      Dispatch(Message::Of(*kind));
    }
    return handled;
  }

 private:
  QtWindowLayer& layer_;
  WindowProcedure procedure_;
  bool watching_screens_ = false;
};

TopLevelWidget* AsTopLevel(WindowHandle window) {
  // Null for a null handle and for a child widget, which is how the methods below tell the two
  // kinds of window apart.
  return dynamic_cast<TopLevelWidget*>(QtWindowLayer::ToWidget(window));
}

double RatioOf(const QWidget* widget) { return widget != nullptr ? widget->devicePixelRatioF() : 1.0; }

// Compares squared distances in physical pixels; a point inside a screen has distance 0, and on a
// tie the earlier screen stays. The right and bottom edges are exclusive: on a 1920-wide screen at
// the origin with ratio 1, x = 1920 is 1 pixel outside. Null only when there is no screen.
QScreen* ScreenNearest(Point point) {
  QScreen* nearest = nullptr;
  double best = std::numeric_limits<double>::max();
  for (QScreen* screen : QGuiApplication::screens()) {
    const double ratio = screen->devicePixelRatio();
    const QRect g = screen->geometry();
    const double left = g.x() * ratio;
    const double top = g.y() * ratio;
    const double right = left + g.width() * ratio;
    const double bottom = top + g.height() * ratio;
    const double dx = point.x < left ? left - point.x : (point.x >= right ? point.x - right + 1 : 0);
    const double dy = point.y < top ? top - point.y : (point.y >= bottom ? point.y - bottom + 1 : 0);
    const double distance = dx * dx + dy * dy;
    if (distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  return nearest;
}

QRect ToDeviceIndependent(const Rect& r, double ratio) {
  const auto scale = [ratio](std::int32_t v) { return static_cast<int>(std::lround(v / ratio)); };
  // The size is scaled by itself, so it does not vary with position. At ratio 1.5, left 100 and
  // width 301 give 67 and 201; rounding both edges instead would give 267 - 67 = 200.
  return QRect(QPoint(scale(r.left), scale(r.top)), QSize(scale(r.Width()), scale(r.Height())));
}

Qt::WindowFlags FlagsFor(std::uint32_t style) {
  // CustomizeWindowHint turns off Qt's default decorations, so the title and buttons come only
  // from the style bits tested below.
  Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint;
  if (style & kStyleCaption) flags |= Qt::WindowTitleHint;
  if (style & kStyleSystemMenu) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (style & kStyleMinimizeBox) flags |= Qt::WindowMinimizeButtonHint;
  if (style & kStyleMaximizeBox) flags |= Qt::WindowMaximizeButtonHint;
  return flags;
}

void ApplyTopLevelGeometry(TopLevelWidget& widget, const QRect& geometry) {
  if (widget.style & kStyleSizingBorder) {
    // Lifts the limits a fixed size may have left from an earlier style; otherwise they would
    // clamp the new geometry.
    widget.setMinimumSize(0, 0);
    widget.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    widget.setGeometry(geometry);
  } else {
    widget.setFixedSize(geometry.size());
    widget.move(geometry.topLeft());
  }
}

}  // namespace

QWidget* QtWindowLayer::ToWidget(WindowHandle window) { return reinterpret_cast<QWidget*>(window); }

WindowHandle QtWindowLayer::ToHandle(QWidget* widget) { return reinterpret_cast<WindowHandle>(widget); }

bool QtWindowLayer::RegisterWindowClass(std::string_view class_name, WindowProcedure procedure) {
  // A name already registered keeps its first procedure, and the result is false.
  return classes_.emplace(std::string(class_name), procedure).second;
}

void QtWindowLayer::UnregisterWindowClass(std::string_view class_name) {
  if (auto it = classes_.find(class_name); it != classes_.end()) {
    // Open windows hold their own copy of the procedure and go on working; only later creation
    // fails.
    classes_.erase(it);
  }
}

double QtWindowLayer::MonitorDpi(Point point) {
  QScreen* screen = ScreenNearest(point);
  // A ratio of 1.5 gives 144 DPI.
  return screen != nullptr ? kBaseDpi * screen->devicePixelRatio() : kBaseDpi;
}

WindowHandle QtWindowLayer::CreateTopLevel(const CreateWindowRequest& request) {
  const auto it = classes_.find(request.class_name);
  QScreen* screen = ScreenNearest({request.bounds.left, request.bounds.top});
  if (it == classes_.end() || screen == nullptr) {
    return nullptr;
  }
  // The widget has no parent to delete it; DestroyWindow ends its life.
  auto* widget = new TopLevelWidget(*this, it->second);
  widget->setObjectName(QString::fromStdString(request.class_name));
  widget->setWindowTitle(QString::fromStdString(request.title));
  widget->style = request.style;
  widget->setWindowFlags(FlagsFor(request.style));
  Message create = Message::Of(MessageKind::kNonClientCreate);
  create.create_parameter = request.create_parameter;
  // Sent before geometry and showing, so the procedure can store its user data before resize or
  // activation messages arrive. Its result is not looked at.
  widget->Dispatch(create);
  ApplyTopLevelGeometry(*widget, ToDeviceIndependent(request.bounds, screen->devicePixelRatio()));
  if (creation_observer_) {
    creation_observer_(widget, request.class_name);
  }
  if (request.style & kStyleVisible) {
    widget->show();
  }
  return ToHandle(widget);
}

void QtWindowLayer::DestroyWindow(WindowHandle window) {
  QWidget* widget = ToWidget(window);
  if (widget == nullptr) {
    return;
  }
  auto* top_level = AsTopLevel(window);
  if (top_level == nullptr) {
    widget->hide();
    widget->deleteLater();
    return;
  }
  if (top_level->destroying) {
    return;
  }
  // The procedure must hear of the destruction while user_data is still set, since it may find its
  // object through it. Only then are messages cut off and the pointer cleared.
  top_level->Dispatch(Message::Of(MessageKind::kDestroy));
  top_level->destroying = true;
  top_level->user_data = nullptr;
  top_level->hide();
  // Deletion waits for the event loop because this call can come from inside the widget's own
  // event(), as it does on kClose.
  top_level->deleteLater();
}

MessageResult QtWindowLayer::DefaultProcedure(WindowHandle window, const Message& message) {
  if (message.kind == MessageKind::kClose) {
    DestroyWindow(window);
  }
  return 0;
}

void QtWindowLayer::SetUserData(WindowHandle window, void* data) {
  if (auto* top_level = AsTopLevel(window)) {
    top_level->user_data = data;
  }
}

void* QtWindowLayer::UserData(WindowHandle window) {
  auto* top_level = AsTopLevel(window);
  return top_level != nullptr ? top_level->user_data : nullptr;
}

std::uint32_t QtWindowLayer::Style(WindowHandle window) {
  auto* top_level = AsTopLevel(window);
  return top_level != nullptr ? top_level->style : 0;
}

void QtWindowLayer::SetStyle(WindowHandle window, std::uint32_t style) {
  auto* top_level = AsTopLevel(window);
  if (top_level == nullptr || top_level->style == style) {
    return;
  }
  top_level->style = style;
  // Taken before the flags change and already device-independent, so it is put back below without
  // conversion.
  const QRect geometry(top_level->pos(), top_level->size());
  const Qt::WindowFlags flags = FlagsFor(style);
  if (top_level->windowHandle() != nullptr) {
    // A window that has been made changes its flags where it is. setWindowFlags would
    // unmap and map it again, and a window manager that has not taken the first map in
    // yet may lose the window: it never gets on screen then.
    top_level->overrideWindowFlags(flags);
    top_level->windowHandle()->setFlags(flags);
  } else {
    top_level->setWindowFlags(flags);
  }
  ApplyTopLevelGeometry(*top_level, geometry);
  // Needed even when the visible bit is unchanged, because setWindowFlags hides the widget.
  top_level->setVisible((style & kStyleVisible) != 0);
}

Rect QtWindowLayer::ClientRect(WindowHandle window) {
  const QWidget* widget = ToWidget(window);
  if (widget == nullptr) {
    return {};
  }
  const double ratio = RatioOf(widget);
  // The inverse of the conversion in MoveWindow: 800 wide at ratio 1.25 is 1000 pixels.
  return {0, 0, static_cast<std::int32_t>(std::lround(widget->width() * ratio)),
          static_cast<std::int32_t>(std::lround(widget->height() * ratio))};
}

void QtWindowLayer::MoveWindow(WindowHandle window, const Rect& bounds) {
  QWidget* widget = ToWidget(window);
  if (widget == nullptr) {
    return;
  }
  if (auto* top_level = AsTopLevel(window)) {
    // The target position picks the ratio, not the screen the window is on now, so a move across
    // screens uses the ratio of its destination.
    QScreen* screen = ScreenNearest({bounds.left, bounds.top});
    const double ratio = screen != nullptr ? screen->devicePixelRatio() : 1.0;
    ApplyTopLevelGeometry(*top_level, ToDeviceIndependent(bounds, ratio));
    return;
  }
  // A child's bounds are relative to its parent, so the parent's ratio applies; without a parent
  // it is 1.
  widget->setGeometry(ToDeviceIndependent(bounds, RatioOf(widget->parentWidget())));
  widget->update();
}

void QtWindowLayer::SetParent(WindowHandle child, WindowHandle parent) {
  QWidget* widget = ToWidget(child);
  if (widget == nullptr) {
    return;
  }
  widget->setParent(ToWidget(parent));
  // Qt hides a widget when its parent changes, so it must be shown again.
  widget->show();
}

void QtWindowLayer::SetFocus(WindowHandle window) {
  if (QWidget* widget = ToWidget(window)) {
    widget->setFocus(Qt::ActiveWindowFocusReason);
  }
}

void QtWindowLayer::PostQuit(int exit_code) {
  // QCoreApplication::exit does nothing while no loop is running. The flag remembers such an early
  // quit, and RunMessageLoop then returns the code without entering the loop.
  quit_posted_ = true;
  quit_code_ = exit_code;
  QCoreApplication::exit(exit_code);
}

int QtWindowLayer::RunMessageLoop() {
  const int code = quit_posted_ ? quit_code_ : QApplication::exec();
  // Windows destroyed as the loop ended may still wait for their deferred delete; this carries it
  // out now.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  return code;
}

}  // namespace lumaro::host
