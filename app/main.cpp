// The application module's entry: the host program calls lumaro_app_main once,
// on the UI thread, with its window's view and services.
#include <QApplication>
#include <QVBoxLayout>
#include <QWidget>

#include "app/constants/asset_bundle.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme_data.h"
#include "app/theme/design_units.h"
#include "app/utils/router.h"
#include "app/utils/router_navigator.h"
#include "app_module.h"

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(
    const LumaroHostContext* host) {
  if (host == nullptr || host->abi_version != LUMARO_HOST_ABI_VERSION || host->view == nullptr) {
    return 1;
  }
  AssetBundle::setRoot(QString::fromUtf8(host->assets_folder));
  installAppFonts();
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    AppThemeData().themeData.applyTo(*app);
  }

  auto* view = static_cast<QWidget*>(host->view);
  DesignUnits::follow(view);
  auto key = std::make_shared<NavigatorKey>();
  appRouter.setNavigatorKey(key);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Navigator(key, view));
  return 0;
}
