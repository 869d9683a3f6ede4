// The application module's entry: the host program calls lumaro_app_main once, on the UI
// thread, with its window's view, its services and its window control. It prepares the
// assets, fonts and theme and starts the application's start sequence (app/gui/app_main.h).
// lumaro_app_stop ends the application when the window goes, before its view is destroyed.
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>

#include <string_view>

#include "app/constants/asset_bundle.h"
#include "app/gui/app_main.h"
#include "app/gui/my_app.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme_data.h"
#include "app/theme/app_typography.h"
#include "app/utils/console_filter.h"
#include "app/utils/host_services.h"
#include "app/utils/keep_awake.h"
#include "app/utils/local_notification.h"
#include "app/utils/tray.h"
#include "app_module.h"
#include "platform_services.h"

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(const LumaroHostContext* host) {
  if (host == nullptr || host->abi_version != LUMARO_HOST_ABI_VERSION || host->view == nullptr) {
    return 1;
  }
  // The console shows warnings, errors and notices; every line goes to the console log
  // beside the other logs, and "--verbose" (before "--") brings them all to the console.
  bool verbose = false;
  for (std::size_t i = 0; i < host->argument_count && host->arguments != nullptr; ++i) {
    const std::string_view argument = host->arguments[i] != nullptr ? host->arguments[i] : "";
    if (argument == "--") break;
    verbose = verbose || argument == "--verbose";
  }
  app::installConsoleFilter(verbose, QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation) +
                                         QStringLiteral("/Logs/console.log"));
  // The assets lie beside this module (the host's data folder), wherever it was copied.
  AssetBundle::setRoot(AssetBundle::moduleFolder());
  qInfo("Asset bundle: %s", qUtf8Printable(QDir::toNativeSeparators(AssetBundle::root())));
  if (installAppFonts()) {
    qInfo("Theme font \"%s\" served by \"%s\"", qUtf8Printable(kAppFontFamily),
          qUtf8Printable(QFontInfo(QFont(kAppFontFamily)).family()));
  } else {
    qWarning("Theme font \"%s\" not found; the system's default font stands in", qUtf8Printable(kAppFontFamily));
  }
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    AppThemeData().themeData.applyTo(*app);
  }

  setHostServices(host->services);
  // "Quit app" closes the window as its close button does.
  setAppWindowCloser([view = QPointer<QWidget>(static_cast<QWidget*>(host->view))] {
    if (view) view->window()->close();
  });

  StartEnvironment environment;
  environment.view = static_cast<QWidget*>(host->view);
  environment.windowControl = host->window_control;
  environment.toasts = std::make_shared<DesktopToastFacility>(
      lumaro::platform::Find<lumaro::platform::NotificationService>(host->services));
  environment.keepAwake = std::make_shared<ScreenSaverInhibitor>();
  environment.dependencies = productDependencies();
  appMain(std::move(environment));
  return 0;
}

extern "C" __attribute__((visibility("default"))) void lumaro_app_stop() {
  try {
    MyApp::shutDown();
  } catch (...) {
    // Nothing may cross into the host as an exception; the process is ending.
  }
}
