// A window layer in memory for the host window's tests: records what the
// window logic asks of it and delivers messages to the class procedure as the
// system would.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/engine.h"
#include "host/window_layer.h"

namespace lumaro::test {

using host::Message;
using host::MessageKind;
using host::MessageResult;
using host::Rect;
using host::WindowHandle;

// Nothing is queued: a message is handled completely before the call that sent it returns. Window
// records stay in the map after destruction, marked as not alive, so a test can still inspect
// them.
class FakeWindowLayer : public host::WindowLayer {
 public:
  struct Window {
    bool top_level = false;
    bool alive = true;
    std::uint32_t style = 0;
    Rect bounds;
    WindowHandle parent = nullptr;
    void* user_data = nullptr;
    // Null for windows from NewChild, so Send is only for windows made by CreateTopLevel.
    host::WindowProcedure procedure = nullptr;
  };

  double dpi = 96.0;
  bool fail_create = false;
  std::optional<host::Point> dpi_asked_at;
  std::optional<host::CreateWindowRequest> last_request;
  int registrations = 0;
  int unregistrations = 0;
  int default_calls = 0;
  WindowHandle focus = nullptr;
  std::optional<int> quit_code;

  // A child window, as the engine's view would be.
  WindowHandle NewChild() { return Add(Window{}); }
  // An unknown or null handle throws std::out_of_range instead of creating a record.
  Window& window(WindowHandle handle) { return *windows_.at(handle); }
  bool class_registered(std::string_view name) const { return classes_.contains(std::string(name)); }

  // Delivers a message as the system would.
  MessageResult Send(WindowHandle handle, const Message& message) {
    return window(handle).procedure(*this, handle, message);
  }

  // Each attempt is counted, including a refused one. For a name already registered, emplace keeps
  // the first procedure and the result is false.
  bool RegisterWindowClass(std::string_view name, host::WindowProcedure procedure) override {
    ++registrations;
    return classes_.emplace(std::string(name), procedure).second;
  }
  void UnregisterWindowClass(std::string_view name) override {
    ++unregistrations;
    classes_.erase(std::string(name));
  }
  double MonitorDpi(host::Point point) override {
    dpi_asked_at = point;
    return dpi;
  }
  WindowHandle CreateTopLevel(const host::CreateWindowRequest& request) override {
    // Stored before the failure check, so a test can also look at a request that was refused.
    last_request = request;
    const auto it = classes_.find(request.class_name);
    if (fail_create || it == classes_.end()) {
      return nullptr;
    }
    Window created;
    created.top_level = true;
    created.style = request.style;
    created.bounds = request.bounds;
    created.procedure = it->second;
    // The record must be in the map before the creation message goes out, because the procedure
    // may call back into the layer with this handle, for example to set its user data.
    const WindowHandle handle = Add(created);
    Message create = Message::Of(MessageKind::kNonClientCreate);
    create.create_parameter = request.create_parameter;
    Send(handle, create);
    return handle;
  }
  void DestroyWindow(WindowHandle handle) override {
    Window& destroyed = window(handle);
    if (!destroyed.alive) {
      return;
    }
    if (destroyed.procedure != nullptr) {
      // Sent while the user data is still set, so the procedure can find its object one last time.
      // Clearing it first would leave the destroy message without a receiver.
      Send(handle, Message::Of(MessageKind::kDestroy));
    }
    destroyed.alive = false;
    destroyed.user_data = nullptr;
  }
  MessageResult DefaultProcedure(WindowHandle handle, const Message& message) override {
    ++default_calls;
    // An unanswered close destroys the window, so kDestroy is delivered inside the handling of
    // kClose.
    if (message.kind == MessageKind::kClose) {
      DestroyWindow(handle);
    }
    return 0;
  }
  void SetUserData(WindowHandle handle, void* data) override { window(handle).user_data = data; }
  void* UserData(WindowHandle handle) override { return window(handle).user_data; }
  std::uint32_t Style(WindowHandle handle) override { return window(handle).style; }
  void SetStyle(WindowHandle handle, std::uint32_t style) override { window(handle).style = style; }
  // The client area is the full window size moved to the origin; no border or title bar is
  // subtracted.
  Rect ClientRect(WindowHandle handle) override {
    const Rect& bounds = window(handle).bounds;
    return {0, 0, bounds.Width(), bounds.Height()};
  }
  void MoveWindow(WindowHandle handle, const Rect& bounds) override {
    Window& moved = window(handle);
    moved.bounds = bounds;
    if (moved.top_level) {
      // The new bounds are stored first, so a handler that asks for ClientRect gets the new size.
      // Child windows move without a message.
      Send(handle, Message::Of(MessageKind::kSize));
    }
  }
  void SetParent(WindowHandle child, WindowHandle parent) override { window(child).parent = parent; }
  void SetFocus(WindowHandle handle) override { focus = handle; }
  void PostQuit(int exit_code) override { quit_code = exit_code; }
  // Returns at once, with 0 also when no quit was posted; `quit_code` tells the two apart.
  int RunMessageLoop() override { return quit_code.value_or(0); }

 private:
  WindowHandle Add(Window window) {
    auto owned = std::make_unique<Window>(window);
    // The heap address serves as the handle and is read before ownership moves into the map.
    // Records are never erased, so a handle is not reused during the layer's life.
    const auto handle = reinterpret_cast<WindowHandle>(owned.get());
    windows_.emplace(handle, std::move(owned));
    return handle;
  }

  std::map<std::string, host::WindowProcedure> classes_;
  std::map<WindowHandle, std::unique_ptr<Window>> windows_;
};

class FakeEngine : public host::Engine {
 public:
  host::PluginRegistry& plugins() override { return registry; }
  void ReloadSystemFonts() override { ++font_reloads; }

  host::PluginRegistry registry;
  int font_reloads = 0;
};

// A view controller whose engine and view can be missing and which can answer
// chosen messages itself.
class FakeViewController : public host::ViewController {
 public:
  // Belongs to the test and must outlive the controllers that refer to it. `made` is counted by
  // the factory, not by the constructor, and `engine` is a borrowed pointer.
  struct Log {
    int made = 0;
    int destroyed = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<MessageKind> offered;
    FakeEngine* engine = nullptr;
  };

  FakeViewController(Log& log, bool with_engine, WindowHandle view, std::optional<MessageKind> answers)
      : log_(log), view_(view), answers_(answers) {
    if (with_engine) {
      engine_ = std::make_unique<FakeEngine>();
      log_.engine = engine_.get();
    }
  }
  ~FakeViewController() override {
    ++log_.destroyed;
    // Cleared before the member that owns the engine is destroyed, so the log does not keep a
    // dangling pointer.
    log_.engine = nullptr;
  }

  host::Engine* engine() override { return engine_.get(); }
  WindowHandle view_window() override { return view_; }
  std::optional<MessageResult> HandleTopLevelMessage(WindowHandle, const Message& message) override {
    // Noted before the decision, so the log also holds messages the controller leaves to the
    // window.
    log_.offered.push_back(message.kind);
    // An empty `answers_` equals no kind, so such a controller answers nothing. The 42 differs
    // from the default procedure's 0 and shows who replied.
    if (answers_ == message.kind) {
      return 42;
    }
    return std::nullopt;
  }

  // A factory that makes controllers like this one.
  static host::ViewControllerFactory Factory(Log& log, bool with_engine, WindowHandle view,
                                             std::optional<MessageKind> answers = std::nullopt) {
    // The log is captured by reference and the rest by value. The size is only recorded; the
    // controller does not receive it.
    return [&log, with_engine, view, answers](std::int32_t width, std::int32_t height, const host::EngineProject&) {
      ++log.made;
      log.width = width;
      log.height = height;
      return std::make_unique<FakeViewController>(log, with_engine, view, answers);
    };
  }

 private:
  Log& log_;
  std::unique_ptr<FakeEngine> engine_;
  WindowHandle view_;
  std::optional<MessageKind> answers_;
};

}  // namespace lumaro::test
