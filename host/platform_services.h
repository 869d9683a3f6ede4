// The platform services that the host registers and the application module uses,
// each behind a small interface. The host publishes one object per registration name
// (app_module.h); the module reaches it, typed, with
//   auto* audio = lumaro::platform::Find<lumaro::platform::AudioPlayerService>(host->services);
// Both sides are built from this header with the same compiler and Qt, so the objects
// cross the module boundary as they are. Implementations: platform_services_qt.h (Qt and
// Linux), tests/host/fake_platform_services.h (fakes). Every call on the UI thread.
#pragma once

#include <QSize>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>
#include <vector>

#include "host/app_module.h"

namespace lumaro::platform {

class PlatformService {
 public:
  virtual ~PlatformService() = default;
  // Which Linux implementation stands behind the service ("Qt Multimedia", "stub", ...).
  virtual QString implementation() const = 0;
};

// Dropping it ends what it was handed out for (a watch, a menu entry).
using Registration = std::shared_ptr<void>;

// The host window, as the application sizes, places and shows it. Sizes are logical
// pixels; the window keeps its size within the limits.
class WindowControlService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_WINDOW_CONTROL;
  // Runs `callback` once after the window's first frame; never when the window is gone.
  virtual void WhenReadyToShow(std::function<void()> callback) = 0;
  virtual void SetMinimumSize(QSize size) = 0;
  virtual void SetMaximumSize(QSize size) = 0;
  virtual void SetSize(QSize size) = 0;  // clamped between the limits
  virtual void Center() = 0;
  virtual void SetTitle(const QString& title) = 0;
  virtual void Show() = 0;
  virtual void StartDragging() = 0;
};

// One sound being played.
class AudioPlayer {
 public:
  virtual ~AudioPlayer() = default;
  // A local file or a resource; an unreadable source plays nothing.
  virtual void SetSource(const QUrl& source) = 0;
  virtual void SetLooping(bool looping) = 0;
  virtual void SetVolume(double volume) = 0;  // 0 to 1
  virtual void Play() = 0;
  virtual void Pause() = 0;
  virtual void Stop() = 0;
};

class AudioPlayerService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_AUDIO_PLAYER;
  virtual std::unique_ptr<AudioPlayer> CreatePlayer() = 0;
};

enum class Reachability { unknown, disconnected, local, site, online };

class ReachabilityService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_NETWORK_REACHABILITY;
  // unknown where the system offers no reachability back end.
  virtual Reachability Current() const = 0;
  [[nodiscard]] virtual Registration Watch(std::function<void(Reachability)> changed) = 0;
};

class LocalizationService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_LOCALIZATION;
  // The user's preferred languages, most preferred first ("es-ES", "en").
  virtual QStringList PreferredLanguages() const = 0;
};

class NotificationService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_TOAST_NOTIFICATIONS;
  // Shows a desktop notification under the application's name; false when none could
  // be shown (no notification service on the desktop).
  virtual bool Show(const QString& title, const QString& body) = 0;
};

class ObjectStoreRuntimeService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_OBJECT_STORE_RUNTIME;
  // True when the store's database engine can be used.
  virtual bool Available() const = 0;
};

enum class Permission { notifications, bluetooth, microphone, storage };

class PermissionService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_PERMISSIONS;
  virtual bool IsGranted(Permission permission) const = 0;
  // Calls `answer` with the user's decision.
  virtual void Request(Permission permission, std::function<void(bool granted)> answer) = 0;
};

class SharingService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_SHARING;
  // Offers local files to the user's other programs; false when nothing could be offered.
  virtual bool ShareFiles(const QStringList& paths) = 0;
};

// One entry of the tray icon's context menu.
struct TrayMenuItem {
  enum class Kind { label, separator };
  Kind kind = Kind::label;
  QString text;
  bool enabled = true;
  // Runs when an enabled label is chosen.
  std::function<void()> chosen = {};
};

// The application's icon in the desktop's notification area, with its context menu; one
// icon per service. Where the desktop has no tray the icon is never made and the calls
// that need it do nothing.
class TrayService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_SYSTEM_TRAY;
  // False where the desktop has no system tray.
  virtual bool Available() const = 0;
  // Shows the icon, replacing one shown before; `id` names it for the desktop and
  // `title` is set as SetTitle sets it. False when no icon could be shown.
  virtual bool Create(const QString& id, const QString& title, const QString& iconPath, const QString& toolTip) = 0;
  // Replaces the icon's context menu.
  virtual void SetMenu(std::vector<TrayMenuItem> items) = 0;
  // Pops the context menu up at the pointer.
  virtual void PopUpMenu() = 0;
  // A Linux tray shows no title beside the icon, so a title shows as the tooltip's
  // second line; an empty title removes it.
  virtual void SetTitle(const QString& title) = 0;
  // Removes the icon and its menu.
  virtual void Remove() = 0;
  // The icon's events, by name: "click" (the primary button), "right-click" (the
  // context request), "double-click". Kept while the registration is kept.
  [[nodiscard]] virtual Registration Watch(std::function<void(const QString& event)> event) = 0;
};

class LinkLauncherService : public PlatformService {
 public:
  static constexpr const char* kName = LUMARO_SERVICE_LINK_LAUNCHER;
  // Opens `url` in the user's browser; false when it could not be handed over.
  virtual bool Open(const QUrl& url) = 0;
};

// The service of type S that the host published, or null.
template <typename S>
S* Find(const LumaroServiceRegistry* registry) {
  if (registry == nullptr) return nullptr;
  const void* found = registry->find(registry->context, S::kName);
  auto* service = static_cast<PlatformService*>(const_cast<void*>(found));
  return static_cast<S*>(service);
}

}  // namespace lumaro::platform
