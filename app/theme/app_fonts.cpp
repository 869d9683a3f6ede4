/*
 * Makes the theme's font family resolve to Inter, registering font files only when the system
 * lacks the family.
 */
#include "app/theme/app_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "app/constants/asset_bundle.h"
#include "app/theme/app_typography.h"

QStringList appFontFolders() {
  return {QDir(AssetBundle::root()).filePath(QStringLiteral("fonts")),
          QStringLiteral("/usr/share/fonts/opentype/inter"), QStringLiteral("/usr/share/fonts/truetype/inter")};
}

bool installAppFonts() {
  if (!QFontDatabase::families().contains(kMontStandIn)) {
    for (const QString& folder : appFontFolders()) {
      const QDir dir(folder);
      // Upright weights only: Inter-Regular.otf, Inter-Bold.otf, ...
      for (const QString& file : dir.entryList({"Inter-*.otf", "Inter-*.ttf"}, QDir::Files)) {
        if (file.contains(QLatin1String("Italic"))) continue;
        QFontDatabase::addApplicationFont(dir.filePath(file));
      }
      // The first folder that supplies the family ends the search, so the same weights are not
      // registered twice from a later folder.
      if (QFontDatabase::families().contains(kMontStandIn)) break;
    }
  }
  QFont::insertSubstitution(kAppFontFamily, kMontStandIn);
  // QFontInfo reports the family actually matched, so the result is false when no folder held
  // usable files, although the substitution is set regardless.
  return QFontInfo(QFont(kAppFontFamily)).family() == kMontStandIn;
}
