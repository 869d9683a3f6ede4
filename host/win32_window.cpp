/*
 * Ties a C++ object to a host window through the layer's user data. Open creates the window, whose
 * first message stores the object and its handle; later messages reach HandleMessage, which keeps
 * the child filling the client area and focused. Teardown serves reopening, destruction and
 * kDestroy alike. The window class is shared by the live objects and goes with the last one.
 */
#include "host/win32_window.h"

namespace lumaro::host {
namespace {

int live_object_count = 0;
bool class_registered = false;

constexpr double kBaseDpi = 96.0;

// At scale 1.25, 100 becomes 125 and 15 becomes 18 (from 18.75).
std::int32_t Scale(std::int32_t value, double scale) {
  return static_cast<std::int32_t>(value * scale);  // truncates toward zero
}

}  // namespace

Win32Window::Win32Window(WindowLayer& layer) : layer_(layer) { ++live_object_count; }

Win32Window::~Win32Window() {
  // Counted down first, so that Teardown sees 0 for the last object and unregisters the class.
  --live_object_count;
  Teardown();
}

int Win32Window::LiveObjectCount() { return live_object_count; }
bool Win32Window::ClassRegistered() { return class_registered; }

bool Win32Window::Open(const std::string& title, Point origin, Size size) {
  Teardown();
  if (!class_registered) {
    layer_.RegisterWindowClass(kHostWindowClass, &Win32Window::WindowProcedure);
    class_registered = true;
  }

  const double scale = layer_.MonitorDpi(origin) / kBaseDpi;
  CreateWindowRequest request;
  request.class_name = std::string(kHostWindowClass);
  request.title = title;
  request.style = kStyleVisible | kStyleCaption | kStyleSystemMenu | kStyleMinimizeBox | kStyleMaximizeBox;
  const std::int32_t left = Scale(origin.x, scale);
  const std::int32_t top = Scale(origin.y, scale);
  request.bounds = {left, top, left + Scale(size.width, scale), top + Scale(size.height, scale)};
  request.create_parameter = this;
  // WindowProcedure runs inside this call and sets window_, so CreateContent can already use it.
  const WindowHandle window = layer_.CreateTopLevel(request);

  if (window == nullptr) {
    return false;
  }
  // Neither resizable by a border nor maximisable.
  layer_.SetStyle(window, layer_.Style(window) & ~std::uint32_t{kStyleMaximizeBox});
  return CreateContent();
}

void Win32Window::Teardown() {
  // Must tolerate repeated calls: destroying the window below re-enters Teardown through kDestroy.
  ReleaseContent();
  if (window_ != nullptr) {
    const WindowHandle window = window_;
    // Cleared before the call, so the re-entered Teardown finds no window to destroy again.
    window_ = nullptr;
    layer_.DestroyWindow(window);
  }
  child_ = nullptr;
  if (live_object_count == 0 && class_registered) {
    layer_.UnregisterWindowClass(kHostWindowClass);
    class_registered = false;
  }
}

Rect Win32Window::ClientRect() { return window_ != nullptr ? layer_.ClientRect(window_) : Rect{}; }

void Win32Window::AttachChild(WindowHandle child) {
  child_ = child;
  layer_.SetParent(child, window_);
  layer_.MoveWindow(child, ClientRect());
  layer_.SetFocus(child);
}

MessageResult Win32Window::WindowProcedure(WindowLayer& layer, WindowHandle window, const Message& message) {
  if (message.kind == MessageKind::kNonClientCreate) {
    auto* self = static_cast<Win32Window*>(message.create_parameter);
    layer.SetUserData(window, self);
    self->window_ = window;
    return layer.DefaultProcedure(window, message);
  }
  // Null once the layer has cleared the user data, and then the default handling applies.
  if (auto* self = static_cast<Win32Window*>(layer.UserData(window))) {
    return self->HandleMessage(window, message);
  }
  return layer.DefaultProcedure(window, message);
}

MessageResult Win32Window::HandleMessage(WindowHandle window, const Message& message) {
  switch (message.kind) {
    case MessageKind::kDestroy:
      // The layer is already destroying this window, so Teardown must not ask for it again.
      window_ = nullptr;
      Teardown();
      if (quit_when_destroyed_) {
        layer_.PostQuit(0);
      }
      return 0;
    case MessageKind::kDpiChanged: layer_.MoveWindow(window, message.suggested); return 0;
    case MessageKind::kSize:
      if (child_ != nullptr) {
        layer_.MoveWindow(child_, ClientRect());
      }
      return 0;
    case MessageKind::kActivate:
      if (child_ != nullptr) {
        layer_.SetFocus(child_);
      }
      return 0;
    default: return layer_.DefaultProcedure(window_ != nullptr ? window_ : window, message);
  }
}

}  // namespace lumaro::host
