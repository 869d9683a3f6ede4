// The engine over the application module: loads "libapp.so" from the project's
// data folder, owns the view widget in which the application draws and the
// plugin registry, and calls the module's entry point once the event loop runs
// (after the plugins are registered). UI thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "host/app_module.h"
#include "host/engine.h"

namespace lumaro::host {

class ModuleEngine final : public Engine {
 public:
  // Null, with a plain message on standard error, when the module is missing,
  // cannot be loaded or has no entry point.
  static std::unique_ptr<ModuleEngine> Load(const EngineProject& project);
  ~ModuleEngine() override;  // runs the module's stop function if the entry ran

  PluginRegistry& plugins() override { return registry_; }
  void ReloadSystemFonts() override;
  int font_reloads() const { return font_reloads_; }

  // Calls the entry point with `view` on a later turn of the event loop.
  void Run(QWidget* view);

 private:
  ModuleEngine(const EngineProject& project, LumaroAppEntry entry, LumaroAppStop stop);
  void CallEntry();

  LumaroAppEntry entry_;
  LumaroAppStop stop_;
  std::vector<std::string> arguments_;
  std::vector<const char*> argument_pointers_;
  std::string data_folder_;
  std::string assets_folder_;
  PluginRegistry registry_;
  LumaroHostContext context_{};
  QPointer<QWidget> view_;
  QObject lifetime_;  // queued calls die with the engine
  bool entered_ = false;
  int font_reloads_ = 0;
};

class ModuleViewController final : public ViewController {
 public:
  // A ViewControllerFactory; the controller has no engine when the module
  // cannot be loaded.
  static std::unique_ptr<ViewController> Create(std::int32_t width, std::int32_t height, const EngineProject& project);
  ~ModuleViewController() override;

  Engine* engine() override { return engine_.get(); }
  WindowHandle view_window() override;
  std::optional<MessageResult> HandleTopLevelMessage(WindowHandle window, const Message& message) override;

 private:
  std::unique_ptr<ModuleEngine> engine_;
  std::unique_ptr<QWidget> view_;
};

}  // namespace lumaro::host
