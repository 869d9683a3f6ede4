// The window layer over Qt Widgets. Geometry passed in and out is in physical
// pixels; Qt's device-independent pixels are converted with the screen's
// device pixel ratio (DPI = 96 × ratio). A top-level window without a sizing
// border keeps a fixed size. A top-level window's bounds place the top-left
// corner of its frame and give the size of its client area. UI thread only;
// needs a QApplication.
#pragma once

#include <functional>
#include <map>
#include <string>

#include "host/window_layer.h"

class QWidget;

namespace lumaro::host {

class QtWindowLayer : public WindowLayer {
 public:
  // Called for every new top-level window before it is shown.
  using CreationObserver = std::function<void(QWidget* window, std::string_view class_name)>;

  QtWindowLayer() = default;
  QtWindowLayer(const QtWindowLayer&) = delete;
  QtWindowLayer& operator=(const QtWindowLayer&) = delete;

  static QWidget* ToWidget(WindowHandle window);
  static WindowHandle ToHandle(QWidget* widget);

  void SetCreationObserver(CreationObserver observer) { creation_observer_ = std::move(observer); }

  bool RegisterWindowClass(std::string_view class_name, WindowProcedure procedure) override;
  void UnregisterWindowClass(std::string_view class_name) override;
  double MonitorDpi(Point point) override;
  WindowHandle CreateTopLevel(const CreateWindowRequest& request) override;
  void DestroyWindow(WindowHandle window) override;
  MessageResult DefaultProcedure(WindowHandle window, const Message& message) override;
  void SetUserData(WindowHandle window, void* data) override;
  void* UserData(WindowHandle window) override;
  std::uint32_t Style(WindowHandle window) override;
  void SetStyle(WindowHandle window, std::uint32_t style) override;
  Rect ClientRect(WindowHandle window) override;
  void MoveWindow(WindowHandle window, const Rect& bounds) override;
  void SetParent(WindowHandle child, WindowHandle parent) override;
  void SetFocus(WindowHandle window) override;
  void PostQuit(int exit_code) override;
  int RunMessageLoop() override;

 private:
  std::map<std::string, WindowProcedure, std::less<>> classes_;
  CreationObserver creation_observer_;
  bool quit_posted_ = false;
  int quit_code_ = 0;
};

}  // namespace lumaro::host
