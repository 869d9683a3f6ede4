// What the host window needs of the UI engine: the project it runs, the engine
// with its plugin registry, and a view controller that owns the engine and the
// view in which the application draws. ModuleViewController is the
// implementation over the application module; tests use fakes.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/plugin_registry.h"
#include "host/window_layer.h"

namespace lumaro::host {

// The engine project: the data folder and what lies in it, and the entry-point
// arguments.
struct EngineProject {
  std::filesystem::path data_folder;
  std::filesystem::path assets_folder;  // <data>/assets
  std::filesystem::path app_module;     // <data>/libapp.so
  std::vector<std::string> entry_arguments;

  // A relative folder is taken relative to `program_folder`.
  static EngineProject FromFolder(const std::filesystem::path& folder, const std::filesystem::path& program_folder);
};

class Engine {
 public:
  virtual ~Engine() = default;
  virtual PluginRegistry& plugins() = 0;
  virtual void ReloadSystemFonts() = 0;
};

class ViewController {
 public:
  virtual ~ViewController() = default;  // stops the view and the engine
  // Null when the engine could not be made.
  virtual Engine* engine() = 0;
  // The native window of the view; null when the view could not be made.
  virtual WindowHandle view_window() = 0;
  // Offers a top-level window message to the engine and its plugins; a result
  // means the message is handled.
  virtual std::optional<MessageResult> HandleTopLevelMessage(WindowHandle window, const Message& message) = 0;
};

// Makes a view controller of a pixel size for a project.
using ViewControllerFactory = std::function<std::unique_ptr<ViewController>(std::int32_t width, std::int32_t height,
                                                                            const EngineProject& project)>;

}  // namespace lumaro::host
