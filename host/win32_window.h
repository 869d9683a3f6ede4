// A top-level window that scales its requested geometry by the monitor's DPI,
// keeps one child window filling its client area and can end the message loop
// when it is destroyed. Runs on the UI thread.
#pragma once

#include <string>

#include "host/window_layer.h"

namespace lumaro::host {

// Class name of the host window; the window-control facility recognises the
// window by it.
inline constexpr std::string_view kHostWindowClass = "LUMARO_BCI_HOST_WINDOW";

class Win32Window {
 public:
  explicit Win32Window(WindowLayer& layer);
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates and shows the window with origin and size in logical pixels at
  // 96 DPI, then its content. False when the window or its content cannot be
  // made; an earlier window of this object is torn down first.
  bool Open(const std::string& title, Point origin, Size size);
  // Releases the content and destroys the window; unregisters the window class
  // when no window object is left.
  void Teardown();

  Rect ClientRect();
  // Makes `child` the content: parented, filling the client area, focused.
  void AttachChild(WindowHandle child);
  void SetQuitWhenDestroyed(bool quit) { quit_when_destroyed_ = quit; }

  WindowHandle handle() const { return window_; }

  // The procedure of the window class: routes each message to the object
  // stored in the window's user data at kNonClientCreate.
  static MessageResult WindowProcedure(WindowLayer& layer, WindowHandle window, const Message& message);

  // Process-wide state, for diagnostics and tests.
  static int LiveObjectCount();
  static bool ClassRegistered();

 protected:
  virtual MessageResult HandleMessage(WindowHandle window, const Message& message);
  // Called once the native window exists.
  virtual bool CreateContent() { return true; }
  // Called when the window goes away.
  virtual void ReleaseContent() {}

  WindowLayer& layer() { return layer_; }

 private:
  WindowLayer& layer_;
  bool quit_when_destroyed_ = false;
  WindowHandle window_ = nullptr;
  WindowHandle child_ = nullptr;
};

}  // namespace lumaro::host
