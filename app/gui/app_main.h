#pragma once

// The application's start sequence, run once on the UI thread after the host made its
// window. Each step is an asynchronous continuation on the UI thread; a step that is
// waited for starts only when the one before it completed:
//    1 bindings         5 orientations (nothing here)  10 one-time cache clean
//    2 logger settings  6 configureDependencies        11 sessions-folder step
//    3 notifications    7 StoreService::init           12 the root view (MyApp)
//      (not waited)     8 certificate (guarded)        13 the version (the host's, up to "+")
//    4 keep-awake       9 toast set-up                 14 window geometry, title, show
// A failed step is logged by name; the window then shows a plain message instead of
// staying hidden. An offline store that cannot be opened (step 7) shows what is wrong and
// waits for the user: a new store in place of a damaged or foreign one, another try
// after a full disk or a read-only folder, or the end of the application.

#include <QString>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>

#include "app/di/configure_dependencies.h"
#include "app/state_holder_makers.h"
#include "app/utils/app_version.h"
#include "host/app_module.h"

class KeepAwake;
class ServiceContainer;
class ToastFacility;

struct StartEnvironment {
  // The host's view; the root view fills it.
  QWidget* view = nullptr;
  // The host's window control; null leaves the window as it is.
  const LumaroWindowControl* windowControl = nullptr;
  std::shared_ptr<ToastFacility> toasts;
  std::shared_ptr<KeepAwake> keepAwake;
  DependencyOptions dependencies;
  // The container configureDependencies fills (getIt when null).
  ServiceContainer* container = nullptr;
  // The device library's data folder (kestrelDataFolder() when empty).
  std::filesystem::path kestrelDataFolder;
  StateHolderMakers holders = productHolderMakers();
  // After the last step, or with the failed step's name.
  std::function<void(const QString& failedStep)> finished = {};
  // Set once the window was asked to show (a failure screen shows it before step 14).
  bool windowShown = false;
};

// The certificate asset that step 8 adds to the default TLS configuration.
inline constexpr auto kCertificateAsset = "assets/ca/lets-encrypt-r3.pem";
// Design size of the responsive sizing.
inline constexpr int kDesignWidth = 390;
inline constexpr int kDesignHeight = 766;

// Starts the sequence and returns; the steps run from the event loop.
void appMain(StartEnvironment environment);

// Step 8: adds the certificate authorities of a PEM file to the application's default
// TLS configuration, on top of the system's; verification stays on. False (and nothing
// changed) when the file is missing, unreadable or holds no valid certificate.
bool addTrustedCertificate(const QString& pemPath);
