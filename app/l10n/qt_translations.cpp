/*
 * Keeps at most one Qt translator installed, held in a function-local static. Installing first
 * removes the previous one, so each early return leaves Qt's built-in English texts in place.
 */
#include "app/l10n/qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QSet>
#include <QTranslator>

#include <memory>

namespace {

std::unique_ptr<QTranslator>& installed() {
  static std::unique_ptr<QTranslator> translator;
  return translator;
}

}  // namespace

void removeQtTranslations() {
  if (!installed()) return;
  // Taken out of the application before the object is deleted below.
  if (QCoreApplication::instance()) QCoreApplication::removeTranslator(installed().get());
  installed().reset();
}

void installQtTranslations(const QString& localeName) {
  removeQtTranslations();
  if (!QCoreApplication::instance()) return;
  const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
  auto translator = std::make_unique<QTranslator>();
  // Qt's own English texts need no file.
  const QLocale locale(localeName);
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) return;
  if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
    // Keyed by the whole locale name, so two regions of one language are each reported once.
    static QSet<QString> reported;
    if (!reported.contains(localeName)) {
      reported.insert(localeName);
      qWarning("No Qt translation for \"%s\" in %s: Qt's own texts stay in English", qPrintable(localeName),
               qPrintable(folder));
    }
    return;
  }
  QCoreApplication::installTranslator(translator.get());
  // The application does not take ownership of a translator, so it has to be kept alive here.
  installed() = std::move(translator);
}
