/*
 * Ties the engine's view to the native window. Creating the content makes a controller of the
 * client area's size, checks it, registers the plugins and then attaches the view. Messages go to
 * the controller first and reach the base window when it gives no result.
 */
#include "host/engine_window.h"

#include "host/platform_plugins.h"

namespace lumaro::host {

EngineWindow::EngineWindow(WindowLayer& layer, EngineProject project, ViewControllerFactory make_controller)
    : Win32Window(layer), project_(std::move(project)), make_controller_(std::move(make_controller)) {}

EngineWindow::~EngineWindow() { controller_.reset(); }

bool EngineWindow::CreateContent() {
  if (!Win32Window::CreateContent()) {
    return false;
  }
  const Rect client = ClientRect();
  // An earlier controller is destroyed before the next one is made, so the two never overlap.
  controller_.reset();
  controller_ = make_controller_(client.Width(), client.Height(), project_);
  if (controller_ == nullptr || controller_->engine() == nullptr || controller_->view_window() == nullptr) {
    return false;
  }
  RegisterPlatformPlugins(*controller_->engine());
  AttachChild(controller_->view_window());
  return true;
}

void EngineWindow::ReleaseContent() {
  if (controller_ != nullptr) {
    // The move empties the member before the controller is destroyed, so a message that arrives
    // during the teardown finds null and goes to the base window.
    auto controller = std::move(controller_);
    controller.reset();
  }
}

MessageResult EngineWindow::HandleMessage(WindowHandle window, const Message& message) {
  if (controller_ != nullptr) {
    if (auto result = controller_->HandleTopLevelMessage(window, message)) {
      return *result;
    }
  }
  if (message.kind == MessageKind::kFontChange && controller_ != nullptr && controller_->engine() != nullptr) {
    controller_->engine()->ReloadSystemFonts();
  }
  return Win32Window::HandleMessage(window, message);
}

}  // namespace lumaro::host
