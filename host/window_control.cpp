/*
 * Connects the host window to window operations that a module reaches through a C function table
 * or the C++ service interface. An observer on the window layer hands each window of the host
 * class to TakeOver; the held pointer, the two limits and the centring then refer to that window.
 * Operations called before that have no effect on a window, and limits set earlier are cleared by
 * TakeOver, so they must be set after it.
 */
#include "host/window_control.h"

#include <QCursor>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <functional>
#include <utility>

#include "host/qt_window_layer.h"
#include "host/win32_window.h"

namespace lumaro::host {
namespace {

// The context must be the pointer the constructor stored in the table, a WindowControl* turned
// into void*; any other pointer type would make this cast invalid.
WindowControl& Self(void* context) { return *static_cast<WindowControl*>(context); }

// Centres the outer frame, title bar included, because move() positions the frame and not the
// client area. An 800x600 frame in a 1920x1040 work area at the origin goes to (560, 220).
void CenterOn(QWidget& window, const QScreen* screen) {
  if (screen == nullptr) {
    return;
  }
  QRect frame = window.frameGeometry();
  frame.moveCenter(screen->availableGeometry().center());
  window.move(frame.topLeft());
}

// Runs an action once, when its window is first on screen, then goes. The window's own
// paint event does not tell: when opaque widgets cover all of it (the module's content
// does), Qt paints only them and the window gets none. So it watches the native window's
// exposure too (made at the first show), and the first paint for a window without one.
class FirstFrameFilter final : public QObject {
 public:
  // The window is the filter's parent, so a filter whose window never appears is deleted with it.
  // The native window may not exist yet, which is why it is looked up again on later events.
  FirstFrameFilter(QWidget* window, std::function<void()> action)
      : QObject(window), window_(window), action_(std::move(action)) {
    window->installEventFilter(this);
    WatchNativeWindow();
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Paint: Run(); break;
      case QEvent::Expose:
        // An expose event also arrives when a window stops being visible, so the current state is
        // checked before the action runs.
        if (auto* native = qobject_cast<QWindow*>(watched); native != nullptr && native->isExposed()) {
          Run();
        }
        break;
      // The native window can be created or replaced at these moments, so the filter moves on to
      // the current one.
      case QEvent::WinIdChange:
      case QEvent::Show: WatchNativeWindow(); break;
      default: break;
    }
    return false;
  }

 private:
  void WatchNativeWindow() {
    QWindow* native = window_->windowHandle();
    if (native != nullptr && native != native_) {
      native_ = native;
      native->installEventFilter(this);
    }
  }

  // The first paint or exposure wins. The action is taken out before it is called, so a second
  // event that arrives before the deferred deletion finds it empty. Deletion has to be deferred
  // because this runs inside the object's own eventFilter.
  void Run() {
    if (!action_) {
      return;
    }
    window_->removeEventFilter(this);
    if (native_ != nullptr) {
      native_->removeEventFilter(this);
    }
    std::exchange(action_, nullptr)();
    deleteLater();
  }

  QWidget* window_;
  QPointer<QWindow> native_;
  std::function<void()> action_;
};

// Sends every size change of its window to the facility, which keeps the size within
// the limits the application set.
class SizeLimitFilter final : public QObject {
 public:
  SizeLimitFilter(QWidget* window, std::function<void()> enforce) : QObject(window), enforce_(std::move(enforce)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) {
      enforce_();
    }
    return false;
  }

 private:
  std::function<void()> enforce_;
};

}  // namespace

WindowControl& WindowControl::Instance() {
  static WindowControl instance;
  return instance;
}

void WindowControl::RegisterWith(PluginRegistrar& registrar) { registrar.Publish(&Instance()); }

WindowControl::WindowControl() {
  // The table points back at this object, which is why the class cannot be copied. The lambdas
  // capture nothing, as conversion to plain C function pointers requires.
  table_.context = this;
  table_.when_ready_to_show = [](void* context, void (*callback)(void*), void* user) {
    if (callback != nullptr) {
      // `user` is kept as a bare pointer, so the module must keep it valid until the callback has
      // run or the window is gone.
      Self(context).WhenReadyToShow([callback, user] { callback(user); });
    }
  };
  table_.set_minimum_size = [](void* context, int32_t width, int32_t height) {
    Self(context).SetMinimumSize({width, height});
  };
  table_.set_maximum_size = [](void* context, int32_t width, int32_t height) {
    Self(context).SetMaximumSize({width, height});
  };
  table_.set_size = [](void* context, int32_t width, int32_t height) { Self(context).SetSize({width, height}); };
  table_.center = [](void* context) { Self(context).Center(); };
  table_.set_title = [](void* context, const char* title) {
    Self(context).SetTitle(QString::fromUtf8(title != nullptr ? title : ""));
  };
  table_.show = [](void* context) { Self(context).Show(); };
  table_.start_dragging = [](void* context) { Self(context).StartDragging(); };
}

void WindowControl::Attach(QtWindowLayer& layer) {
  // The observer captures this object by pointer, so the facility must outlive the layer's use of
  // it.
  layer.SetCreationObserver([this](QWidget* window, std::string_view class_name) {
    if (class_name == kHostWindowClass) {
      TakeOver(window);
    }
  });
}

void WindowControl::TakeOver(QWidget* window) {
  window_ = window;
  minimum_.reset();
  maximum_.reset();
  // An earlier window may still be alive after a newer one is taken over. The comparison keeps its
  // resizes from applying limits to the newer window.
  window->installEventFilter(new SizeLimitFilter(window, [this, window] {
    if (window_ == window) {
      EnforceLimits();
    }
  }));
  // No screen is found when the pointer lies outside all of them; the primary screen then serves.
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  CenterOn(*window, screen != nullptr ? screen : QGuiApplication::primaryScreen());
}

void WindowControl::WhenReadyToShow(std::function<void()> callback) {
  if (!callback || window_ == nullptr) {
    return;
  }
  // The raw pointer is used as the timer's context object, so Qt drops the queued callback if the
  // window is destroyed first.
  QWidget* window = window_.data();
  auto run_after_frame = [window, callback = std::move(callback)] {
    // Queued behind the paint that is under way.
    QTimer::singleShot(0, window, callback);
  };
  // A window already on screen may get no further expose event, so waiting for one with a filter
  // could take forever.
  if (window->windowHandle() != nullptr && window->windowHandle()->isExposed()) {
    run_after_frame();
    return;
  }
  new FirstFrameFilter(window, std::move(run_after_frame));
}

void WindowControl::SetMinimumSize(QSize size) {
  minimum_ = size;
  EnforceLimits();
}

void WindowControl::SetMaximumSize(QSize size) {
  maximum_ = size;
  EnforceLimits();
}

// The maximum is applied last and so wins over a larger minimum. With limits 800x600 and 1000x700,
// 1200x500 first grows to 1200x600 and is then cut to 1000x600.
QSize WindowControl::Limited(QSize size) const {
  if (minimum_) {
    size = size.expandedTo(*minimum_);
  }
  if (maximum_) {
    size = size.boundedTo(*maximum_);
  }
  return size;
}

void WindowControl::SetSize(QSize size) {
  if (window_ == nullptr) {
    return;
  }
  // The host window has no sizing border, so its size is fixed between calls.
  window_->setFixedSize(Limited(size));
}

// setFixedSize causes another resize event, which leads back here through SizeLimitFilter. The
// comparison ends that cycle, since limiting an already limited size changes nothing.
void WindowControl::EnforceLimits() {
  if (window_ == nullptr) {
    return;
  }
  const QSize limited = Limited(window_->size());
  if (limited != window_->size()) {
    window_->setFixedSize(limited);
  }
}

void WindowControl::Center() {
  if (window_ != nullptr) {
    // Uses the screen the window is on, unlike TakeOver, which goes by the pointer.
    CenterOn(*window_, window_->screen());
  }
}

void WindowControl::SetTitle(const QString& title) {
  if (window_ != nullptr) {
    window_->setWindowTitle(title);
  }
}

void WindowControl::Show() {
  if (window_ != nullptr) {
    // Showing a window that is already visible neither brings it forward nor activates it, hence
    // the two further calls.
    window_->show();
    window_->raise();
    window_->activateWindow();
  }
}

void WindowControl::StartDragging() {
  // The native handle is null until Qt has created the native window; a drag request before then
  // is ignored.
  if (window_ != nullptr && window_->windowHandle() != nullptr) {
    window_->windowHandle()->startSystemMove();
  }
}

}  // namespace lumaro::host
