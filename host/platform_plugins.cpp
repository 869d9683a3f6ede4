#include "host/platform_plugins.h"

#include <array>

#include "host/window_control.h"

namespace lumaro::host {
namespace {

// Services whose implementation lives outside the host: each publishes which
// Linux implementation stands behind it.
template <const LumaroPlatformServiceInfo& kInfo>
void PublishInfo(PluginRegistrar& registrar) {
  registrar.Publish(&kInfo);
}

constexpr LumaroPlatformServiceInfo kAudioPlayer{LUMARO_SERVICE_AUDIO_PLAYER, "Qt Multimedia"};
constexpr LumaroPlatformServiceInfo kReachability{LUMARO_SERVICE_NETWORK_REACHABILITY,
                                                  "QNetworkInformation"};
constexpr LumaroPlatformServiceInfo kLocalization{LUMARO_SERVICE_LOCALIZATION,
                                                  "QLocale and ICU"};
constexpr LumaroPlatformServiceInfo kToasts{LUMARO_SERVICE_TOAST_NOTIFICATIONS,
                                            "desktop notifications over D-Bus"};
constexpr LumaroPlatformServiceInfo kObjectStore{LUMARO_SERVICE_OBJECT_STORE_RUNTIME,
                                                 "object store over SQLite"};
constexpr LumaroPlatformServiceInfo kPermissions{LUMARO_SERVICE_PERMISSIONS, "always granted"};
constexpr LumaroPlatformServiceInfo kSharing{LUMARO_SERVICE_SHARING, "QDesktopServices"};
constexpr LumaroPlatformServiceInfo kTray{LUMARO_SERVICE_SYSTEM_TRAY, "QSystemTrayIcon"};
constexpr LumaroPlatformServiceInfo kLinks{LUMARO_SERVICE_LINK_LAUNCHER, "QDesktopServices"};

constexpr std::array kPlugins{
    PlatformPlugin{LUMARO_SERVICE_AUDIO_PLAYER, &PublishInfo<kAudioPlayer>},
    PlatformPlugin{LUMARO_SERVICE_WINDOW_CONTROL, &WindowControl::RegisterWith},
    PlatformPlugin{LUMARO_SERVICE_NETWORK_REACHABILITY, &PublishInfo<kReachability>},
    PlatformPlugin{LUMARO_SERVICE_LOCALIZATION, &PublishInfo<kLocalization>},
    PlatformPlugin{LUMARO_SERVICE_TOAST_NOTIFICATIONS, &PublishInfo<kToasts>},
    PlatformPlugin{LUMARO_SERVICE_OBJECT_STORE_RUNTIME, &PublishInfo<kObjectStore>},
    PlatformPlugin{LUMARO_SERVICE_PERMISSIONS, &PublishInfo<kPermissions>},
    PlatformPlugin{LUMARO_SERVICE_SHARING, &PublishInfo<kSharing>},
    PlatformPlugin{LUMARO_SERVICE_SYSTEM_TRAY, &PublishInfo<kTray>},
    PlatformPlugin{LUMARO_SERVICE_LINK_LAUNCHER, &PublishInfo<kLinks>},
};

}  // namespace

std::span<const PlatformPlugin> PlatformPlugins() { return kPlugins; }

void RegisterPlatformPlugins(Engine& engine) {
  for (const PlatformPlugin& plugin : kPlugins) {
    plugin.register_with(engine.plugins().GetRegistrarForPlugin(plugin.name));
  }
}

}  // namespace lumaro::host
