/* The contract between the host program lumaro_bci and the application module.
 *
 * The host loads the module "libapp.so" from the "data" folder beside the
 * program, resolves the entry point LUMARO_APP_ENTRY_NAME by name and calls it
 * once, on the UI thread, after the host window exists and the ten platform
 * services are registered. Everything the host hands over stays valid until the
 * module's optional stop function LUMARO_APP_STOP_NAME has returned; the host
 * calls it when the window goes away, just before the view is destroyed.
 *
 * The module is never unloaded while the process runs.
 */
#ifndef LUMARO_HOST_APP_MODULE_H
#define LUMARO_HOST_APP_MODULE_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define LUMARO_APP_ENTRY_NAME "lumaro_app_main"
#define LUMARO_APP_STOP_NAME "lumaro_app_stop"
#define LUMARO_APP_MODULE_FILE "libapp.so"
#define LUMARO_HOST_ABI_VERSION 1u

/* Registration names of the platform services, in their registration order. */
#define LUMARO_SERVICE_AUDIO_PLAYER "AudioPlayerPlugin"
#define LUMARO_SERVICE_WINDOW_CONTROL "WindowControlPlugin"
#define LUMARO_SERVICE_NETWORK_REACHABILITY "NetworkReachabilityPlugin"
#define LUMARO_SERVICE_LOCALIZATION "LocalizationPlugin"
#define LUMARO_SERVICE_TOAST_NOTIFICATIONS "ToastNotificationPlugin"
#define LUMARO_SERVICE_OBJECT_STORE_RUNTIME "ObjectStoreRuntimePlugin"
#define LUMARO_SERVICE_PERMISSIONS "PermissionPlugin"
#define LUMARO_SERVICE_SHARING "SharePlugin"
#define LUMARO_SERVICE_SYSTEM_TRAY "SystemTrayPlugin"
#define LUMARO_SERVICE_LINK_LAUNCHER "LinkLauncherPlugin"

/* The window-control facility over the host window. Sizes are logical pixels
 * at 96 DPI; the facility scales them by the window's DPI. A size is clamped
 * between the minimum and maximum sizes set before it. Every function must be
 * called on the UI thread; after the window is gone the calls do nothing. */
typedef struct LumaroWindowControl {
  void* context;
  /* Runs callback(user) once, after the first frame has been shown. */
  void (*when_ready_to_show)(void* context, void (*callback)(void* user), void* user);
  void (*set_minimum_size)(void* context, int32_t width, int32_t height);
  void (*set_maximum_size)(void* context, int32_t width, int32_t height);
  void (*set_size)(void* context, int32_t width, int32_t height);
  /* Centres the window on the work area of its screen. */
  void (*center)(void* context);
  void (*set_title)(void* context, const char* title_utf8);
  void (*show)(void* context);
  /* Starts moving the window with the pointer (while a button is held). */
  void (*start_dragging)(void* context);
} LumaroWindowControl;

/* The registry of platform services. find() returns the service published under
 * a registration name, a lumaro::platform::PlatformService* of the interface that
 * platform_services.h declares for that name (read it with lumaro::platform::Find),
 * or NULL for an unknown name. */
typedef struct LumaroServiceRegistry {
  void* context;
  size_t (*count)(void* context);
  /* Registration name at a position in registration order; NULL past the end. */
  const char* (*name_at)(void* context, size_t index);
  const void* (*find)(void* context, const char* name);
} LumaroServiceRegistry;

typedef struct LumaroHostContext {
  uint32_t abi_version; /* LUMARO_HOST_ABI_VERSION */
  /* Command-line arguments after the program name, as UTF-8. An argument that
   * is not valid UTF-8 arrives as an empty text in its place. */
  size_t argument_count;
  const char* const* arguments;
  const char* data_folder;   /* absolute path of the "data" folder */
  const char* assets_folder; /* absolute path of the application's assets */
  /* The QWidget that fills the window's client area; the application draws in
   * it (adds its own widgets as children). Owned by the host. */
  void* view;
  const LumaroServiceRegistry* services;
  const LumaroWindowControl* window_control;
} LumaroHostContext;

/* Entry point. The return value is informational: the program's exit code does
 * not depend on it. */
typedef int (*LumaroAppEntry)(const LumaroHostContext* host);
/* Optional: stop the application before its view is destroyed. */
typedef void (*LumaroAppStop)(void);

#ifdef __cplusplus
}
#endif

#endif /* LUMARO_HOST_APP_MODULE_H */
