#include "app/theme/app_fonts.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>

#include "app/theme/app_typography.h"

QStringList appFontFolders() {
  return {QStringLiteral(LUMARO_ASSETS_DIR "/fonts"),
          QStringLiteral("/usr/share/fonts/opentype/inter"),
          QStringLiteral("/usr/share/fonts/truetype/inter")};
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
    }
  }
  QFont::insertSubstitution(kAppFontFamily, kMontStandIn);
  return QFontInfo(QFont(kAppFontFamily)).family() == kMontStandIn;
}
