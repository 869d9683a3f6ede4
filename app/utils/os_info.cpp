/*
 * Builds the system's name and version from the first os-release file that can be opened and names
 * a product, and falls back to Qt's own system information. The parser works on plain text and
 * touches no files.
 */
#include "app/utils/os_info.h"

#include <QFile>
#include <QMap>
#include <QStringList>
#include <QSysInfo>

namespace app {

QString osInfoFromOsRelease(const QString& osRelease) {
  QMap<QString, QString> values;
  for (const QString& line : osRelease.split(QLatin1Char('\n'))) {
    const qsizetype eq = line.indexOf(QLatin1Char('='));
    // Skips comments, lines without "=" and lines with an empty key.
    if (eq <= 0 || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    QString value = line.mid(eq + 1).trimmed();
    // The size check keeps a lone quote character from counting as both opening and closing quote.
    if (value.size() >= 2 && (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\'')) &&
        value.back() == value.front()) {
      value = value.mid(1, value.size() - 2);
    }
    values.insert(line.left(eq).trimmed(), value);
  }
  const QString name = values.value(QStringLiteral("NAME"));
  if (name.isEmpty()) {
    return {};
  }
  // VERSION_ID counts only when the VERSION key is absent; a VERSION that is present but empty is
  // used as it is.
  const QString version = values.value(QStringLiteral("VERSION"), values.value(QStringLiteral("VERSION_ID")));
  return name + QStringLiteral(" v") + version;
}

QString getOSInfo() {
  for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
    QFile file(QString::fromLatin1(path));
    if (file.open(QIODevice::ReadOnly)) {
      const QString info = osInfoFromOsRelease(QString::fromUtf8(file.readAll()));
      if (!info.isEmpty()) {
        return info;
      }
    }
  }
  return QSysInfo::prettyProductName() + QStringLiteral(" v") + QSysInfo::productVersion();
}

}  // namespace app
