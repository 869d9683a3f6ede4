// The native window layer under the host window: window classes with a message
// procedure, top-level and child windows, styles, DPI and the message loop.
// Geometry is in physical pixels. QtWindowLayer is the implementation; tests use
// a fake. Everything runs on the UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lumaro::host {

struct NativeWindowTag;
using WindowHandle = NativeWindowTag*;  // null: no window

using MessageResult = std::intptr_t;

struct Point {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
  std::int32_t width = 0;
  std::int32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
  std::int32_t left = 0;
  std::int32_t top = 0;
  std::int32_t right = 0;
  std::int32_t bottom = 0;
  std::int32_t Width() const { return right - left; }
  std::int32_t Height() const { return bottom - top; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Style bits of a top-level window.
enum WindowStyle : std::uint32_t {
  kStyleVisible = 1u << 0,
  kStyleCaption = 1u << 1,
  kStyleSystemMenu = 1u << 2,
  kStyleMinimizeBox = 1u << 3,
  kStyleMaximizeBox = 1u << 4,
  kStyleSizingBorder = 1u << 5,
};

enum class MessageKind {
  kNonClientCreate,  // first message of a new window; carries the creation parameter
  kClose,            // the user asks to close; the default procedure destroys the window
  kDestroy,          // the window is being destroyed
  kDpiChanged,       // carries the suggested rectangle for the new DPI
  kSize,             // the client area changed size
  kActivate,         // the window became active
  kFontChange,       // the system fonts changed
};

struct Message {
  MessageKind kind = MessageKind::kSize;
  void* create_parameter = nullptr;  // kNonClientCreate
  Rect suggested;                    // kDpiChanged

  static Message Of(MessageKind kind) {
    Message message;
    message.kind = kind;
    return message;
  }
};

class WindowLayer;
using WindowProcedure = MessageResult (*)(WindowLayer& layer, WindowHandle window, const Message& message);

struct CreateWindowRequest {
  std::string class_name;
  std::string title;  // UTF-8
  std::uint32_t style = 0;
  Rect bounds;  // screen coordinates
  void* create_parameter = nullptr;
};

class WindowLayer {
 public:
  virtual ~WindowLayer() = default;

  // False when the class is already registered.
  virtual bool RegisterWindowClass(std::string_view class_name, WindowProcedure procedure) = 0;
  virtual void UnregisterWindowClass(std::string_view class_name) = 0;

  // DPI of the monitor nearest to a screen point (96 at 100 %).
  virtual double MonitorDpi(Point point) = 0;

  // Creates a top-level window of a registered class; its procedure receives
  // kNonClientCreate before this returns. Null when the class is unknown or the
  // window cannot be made.
  virtual WindowHandle CreateTopLevel(const CreateWindowRequest& request) = 0;
  // Sends kDestroy to the window's procedure, then destroys the window.
  virtual void DestroyWindow(WindowHandle window) = 0;
  // What a procedure returns for messages it does not handle (kClose destroys).
  virtual MessageResult DefaultProcedure(WindowHandle window, const Message& message) = 0;

  virtual void SetUserData(WindowHandle window, void* data) = 0;
  virtual void* UserData(WindowHandle window) = 0;

  virtual std::uint32_t Style(WindowHandle window) = 0;
  virtual void SetStyle(WindowHandle window, std::uint32_t style) = 0;

  virtual Rect ClientRect(WindowHandle window) = 0;
  // Top-level windows: screen coordinates; children: the parent's client area.
  virtual void MoveWindow(WindowHandle window, const Rect& bounds) = 0;
  virtual void SetParent(WindowHandle child, WindowHandle parent) = 0;
  virtual void SetFocus(WindowHandle window) = 0;

  // Ends the message loop with this code (also when it has not started yet).
  virtual void PostQuit(int exit_code) = 0;
  // Runs until PostQuit; returns its code.
  virtual int RunMessageLoop() = 0;
};

}  // namespace lumaro::host
