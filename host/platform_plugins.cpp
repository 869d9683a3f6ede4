/*
 * Binds each service name to a function that publishes its implementation, and walks that table to
 * register them all. For each row the engine supplies a registrar for the name, and the row's
 * function publishes through it.
 */
#include "host/platform_plugins.h"

#include <array>

#include "host/platform_services_qt.h"
#include "host/window_control.h"

namespace lumaro::host {
namespace {

// Each service comes from its Qt/Linux implementation; the window-control facility is
// the host's own.
template <auto kMake>
void PublishMade(PluginRegistrar& registrar) {
  // The maker is a template argument, so makers with different return types all fit the one plain
  // function pointer type in PlatformPlugin.
  registrar.Publish(kMake());
}

constexpr std::array kPlugins{
    PlatformPlugin{LUMARO_SERVICE_AUDIO_PLAYER, &PublishMade<&MakeAudioPlayerService>},
    PlatformPlugin{LUMARO_SERVICE_WINDOW_CONTROL, &WindowControl::RegisterWith},
    PlatformPlugin{LUMARO_SERVICE_NETWORK_REACHABILITY, &PublishMade<&MakeReachabilityService>},
    PlatformPlugin{LUMARO_SERVICE_LOCALIZATION, &PublishMade<&MakeLocalizationService>},
    PlatformPlugin{LUMARO_SERVICE_TOAST_NOTIFICATIONS, &PublishMade<&MakeNotificationService>},
    PlatformPlugin{LUMARO_SERVICE_OBJECT_STORE_RUNTIME, &PublishMade<&MakeObjectStoreRuntimeService>},
    PlatformPlugin{LUMARO_SERVICE_PERMISSIONS, &PublishMade<&MakePermissionService>},
    PlatformPlugin{LUMARO_SERVICE_SHARING, &PublishMade<&MakeSharingService>},
    PlatformPlugin{LUMARO_SERVICE_SYSTEM_TRAY, &PublishMade<&MakeTrayService>},
    PlatformPlugin{LUMARO_SERVICE_LINK_LAUNCHER, &PublishMade<&MakeLinkLauncherService>},
};

}  // namespace

// The span points into a constant of static storage, so it stays valid for the whole run.
std::span<const PlatformPlugin> PlatformPlugins() { return kPlugins; }

void RegisterPlatformPlugins(Engine& engine) {
  for (const PlatformPlugin& plugin : kPlugins) {
    plugin.register_with(engine.plugins().GetRegistrarForPlugin(plugin.name));
  }
}

}  // namespace lumaro::host
