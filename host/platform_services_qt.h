// The Qt and Linux implementations of the platform services (platform_services.h),
// one per registration name. The window-control service is the facility in
// window_control.h. UI thread only.
#pragma once

#include <memory>

#include "host/platform_services.h"

namespace lumaro::host {

// Qt Multimedia: one media player with its audio output per player.
std::unique_ptr<platform::AudioPlayerService> MakeAudioPlayerService();
// QNetworkInformation with the first back end that reports reachability (unknown when
// the system offers none).
std::unique_ptr<platform::ReachabilityService> MakeReachabilityService();
// The system locale's UI languages.
std::unique_ptr<platform::LocalizationService> MakeLocalizationService();
// Desktop notifications over the session D-Bus (org.freedesktop.Notifications).
std::unique_ptr<platform::NotificationService> MakeNotificationService();
// The object store runs on SQLite, which the application links itself: always available.
std::unique_ptr<platform::ObjectStoreRuntimeService> MakeObjectStoreRuntimeService();
// A desktop program asks for no permissions: every one is granted.
std::unique_ptr<platform::PermissionService> MakePermissionService();
// Shows the files' folder in the file manager, where the user can pass them on.
std::unique_ptr<platform::SharingService> MakeSharingService();
// QSystemTrayIcon with a context menu.
std::unique_ptr<platform::TrayService> MakeTrayService();
// QDesktopServices.
std::unique_ptr<platform::LinkLauncherService> MakeLinkLauncherService();

}  // namespace lumaro::host
