// The application module's entry: the host program calls lumaro_app_main once,
// on the UI thread, with its window's view and services.
#include <QApplication>
#include <QDir>
#include <QFontInfo>
#include <QVBoxLayout>
#include <QWidget>

#include "app/constants/asset_bundle.h"
#include "app/generated/l10n.h"
#include "app/theme/app_fonts.h"
#include "app/theme/app_theme_data.h"
#include "app/theme/app_typography.h"
#include "app/theme/design_units.h"
#include "app/utils/router.h"
#include "app/utils/router_navigator.h"
#include "app_module.h"

extern "C" __attribute__((visibility("default"))) int lumaro_app_main(
    const LumaroHostContext* host) {
  if (host == nullptr || host->abi_version != LUMARO_HOST_ABI_VERSION || host->view == nullptr) {
    return 1;
  }
  // The assets lie beside this module (the host's data folder), wherever it was copied.
  AssetBundle::setRoot(AssetBundle::moduleFolder());
  qInfo("Asset bundle: %s", qUtf8Printable(QDir::toNativeSeparators(AssetBundle::root())));
  if (installAppFonts()) {
    qInfo("Theme font \"%s\" served by \"%s\"", qUtf8Printable(kAppFontFamily),
          qUtf8Printable(QFontInfo(QFont(kAppFontFamily)).family()));
  } else {
    qWarning("Theme font \"%s\" not found; the system's default font stands in",
             qUtf8Printable(kAppFontFamily));
  }
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
    AppThemeData().themeData.applyTo(*app);
  }

  auto* view = static_cast<QWidget*>(host->view);
  // Texts follow the system's preferred languages; the view is the scope every screen reads them from.
  AppLocalizationDelegate::installScope(view);
  qInfo("Texts in \"%s\"", qUtf8Printable(intl::currentLocaleName()));
  DesignUnits::follow(view);
  auto key = std::make_shared<NavigatorKey>();
  appRouter.setNavigatorKey(key);
  auto* layout = new QVBoxLayout(view);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new Navigator(key, view));
  return 0;
}
