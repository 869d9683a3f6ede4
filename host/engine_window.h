// The host window: a Win32Window whose content is the engine's view. It owns
// the view controller, registers the platform plugins once the view exists and
// lets the engine and the plugins look at every message first. UI thread only.
#pragma once

#include <memory>

#include "host/engine.h"
#include "host/win32_window.h"

namespace lumaro::host {

class EngineWindow : public Win32Window {
 public:
  EngineWindow(WindowLayer& layer, EngineProject project, ViewControllerFactory make_controller);
  ~EngineWindow() override;

  ViewController* controller() { return controller_.get(); }

 protected:
  MessageResult HandleMessage(WindowHandle window, const Message& message) override;
  // False when the engine or its view cannot be made; no plugin is registered then.
  bool CreateContent() override;
  void ReleaseContent() override;

 private:
  EngineProject project_;
  ViewControllerFactory make_controller_;
  std::unique_ptr<ViewController> controller_;
};

}  // namespace lumaro::host
