// The ten platform plugins and their registration with the engine.
#pragma once

#include <span>
#include <string_view>

#include "host/engine.h"

namespace lumaro::host {

struct PlatformPlugin {
  std::string_view name;  // registration name
  void (*register_with)(PluginRegistrar& registrar);
};

// The plugins in their registration order.
std::span<const PlatformPlugin> PlatformPlugins();

// Registers every plugin, in order, each through the engine's registrar for its name.
void RegisterPlatformPlugins(Engine& engine);

}  // namespace lumaro::host
