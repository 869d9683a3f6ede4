/*
 * Loads the application module, hands it a C context and ties its run to the life of the view.
 * Create loads the engine, builds the view and queues the entry call, which runs on a later turn
 * of the event loop, when the window code has registered the plugins. On destruction the engine
 * goes first, so the module's stop function runs while the view still exists.
 */
#include "host/module_view_controller.h"

#include <dlfcn.h>

#include <QTimer>
#include <cstdio>
#include <exception>
#include <system_error>

#include "host/qt_window_layer.h"
#include "host/window_control.h"

namespace lumaro::host {

std::unique_ptr<ModuleEngine> ModuleEngine::Load(const EngineProject& project) {
  const std::string path = project.app_module.string();
  std::error_code error;
  // With an error_code the check gives false for a path that cannot be examined, where the other
  // overload would throw.
  if (!std::filesystem::is_regular_file(project.app_module, error)) {
    std::fprintf(stderr,
                 "lumaro_bci: the application module is not there yet: %s is missing.\n"
                 "Build the application module into that folder, then start lumaro_bci again.\n",
                 path.c_str());
    return nullptr;
  }
  // Never unloaded: the module's Qt objects and statics live until the process ends.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (module == nullptr) {
    std::fprintf(stderr, "lumaro_bci: cannot load the application module %s: %s\n", path.c_str(), dlerror());
    return nullptr;
  }
  auto entry = reinterpret_cast<LumaroAppEntry>(dlsym(module, LUMARO_APP_ENTRY_NAME));
  if (entry == nullptr) {
    std::fprintf(stderr, "lumaro_bci: the application module %s has no entry point %s.\n", path.c_str(),
                 LUMARO_APP_ENTRY_NAME);
    return nullptr;
  }
  // The stop function is optional: a module without it still loads, and the destructor then skips
  // the call.
  auto stop = reinterpret_cast<LumaroAppStop>(dlsym(module, LUMARO_APP_STOP_NAME));
  return std::unique_ptr<ModuleEngine>(new ModuleEngine(project, entry, stop));
}

ModuleEngine::ModuleEngine(const EngineProject& project, LumaroAppEntry entry, LumaroAppStop stop)
    : entry_(entry),
      stop_(stop),
      arguments_(project.entry_arguments),
      data_folder_(project.data_folder.string()),
      assets_folder_(project.assets_folder.string()) {
  // The context keeps raw pointers into arguments_, argument_pointers_ and the folder strings, so
  // none of them may change after construction. The pointer list is filled completely before
  // data() is taken, because growing it could move it. Two arguments give a count of 2 and two C
  // strings, with no closing null pointer.
  for (const std::string& argument : arguments_) {
    argument_pointers_.push_back(argument.c_str());
  }
  context_.abi_version = LUMARO_HOST_ABI_VERSION;
  context_.argument_count = argument_pointers_.size();
  context_.arguments = argument_pointers_.data();
  context_.data_folder = data_folder_.c_str();
  context_.assets_folder = assets_folder_.c_str();
  context_.services = registry_.c_view();
}

ModuleEngine::~ModuleEngine() {
  if (entered_ && stop_ != nullptr) {
    stop_();
  }
}

void ModuleEngine::Run(QWidget* view) {
  view_ = view;
  // A zero timer fires only once control is back in the event loop, which leaves the caller time
  // to register the plugins.
  QTimer::singleShot(0, &lifetime_, [this] { CallEntry(); });
}

void ModuleEngine::CallEntry() {
  // Null if the widget was destroyed between Run and this call, since view_ is a QPointer.
  context_.view = view_.data();
  auto* window_control = registry_.Get<platform::WindowControlService>();
  // The module gets the window-control table only when the registered service is the host's own
  // instance; for any other result the field is null.
  context_.window_control = window_control == &WindowControl::Instance() ? WindowControl::Instance().table() : nullptr;
  // Set before the call, so the destructor runs the stop function even after an entry that threw.
  entered_ = true;
  // The entry is a C function; nothing should come back as an exception, but
  // if something does it must not unwind through the event loop.
  try {
    entry_(&context_);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "lumaro_bci: the application's entry point failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "lumaro_bci: the application's entry point failed.\n");
  }
}

void ModuleEngine::ReloadSystemFonts() {
  ++font_reloads_;
  if (view_ != nullptr) {
    view_->updateGeometry();
    view_->update();
  }
}

std::unique_ptr<ViewController> ModuleViewController::Create(std::int32_t width, std::int32_t height,
                                                             const EngineProject& project) {
  auto controller = std::make_unique<ModuleViewController>();
  controller->engine_ = ModuleEngine::Load(project);
  if (controller->engine_ == nullptr) {
    return controller;
  }
  controller->view_ = std::make_unique<QWidget>();
  controller->view_->setObjectName(QStringLiteral("LumaroEngineView"));
  controller->view_->setFocusPolicy(Qt::StrongFocus);
  // The requested size is in device pixels, while Qt sizes widgets in logical ones: at a ratio of
  // 2, 360 by 740 becomes 180 by 370.
  const double ratio = controller->view_->devicePixelRatioF();
  controller->view_->resize(static_cast<int>(width / ratio), static_cast<int>(height / ratio));
  controller->engine_->Run(controller->view_.get());
  return controller;
}

ModuleViewController::~ModuleViewController() {
  engine_.reset();  // the application stops before its view goes
  view_.reset();
}

WindowHandle ModuleViewController::view_window() { return QtWindowLayer::ToHandle(view_.get()); }

std::optional<MessageResult> ModuleViewController::HandleTopLevelMessage(WindowHandle window, const Message& message) {
  return engine_ != nullptr ? engine_->plugins().OfferTopLevelMessage(window, message) : std::nullopt;
}

}  // namespace lumaro::host
