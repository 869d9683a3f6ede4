#include "app/utils/preferences_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// Qt's folder for the files of a program that names no organisation.
constexpr char kEarlierOrganization[] = "Unknown Organization";

QString fileUnder(const QString& organization) {
  return QSettings(QSettings::NativeFormat, QSettings::UserScope, organization, QCoreApplication::applicationName())
      .fileName();
}

// The folder of `file`, made for the user alone when it is not there yet.
bool makeFolderOf(const QString& file) {
  const QString folder = QFileInfo(file).path();
  if (QFileInfo(folder).isDir()) return true;
  return QDir().mkpath(QFileInfo(folder).path()) &&
         QDir().mkdir(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

}  // namespace

QString productPreferencesFile() {
  const QString file = fileUnder(QString::fromLatin1(kPreferencesOrganization));
  const QString earlier = fileUnder(QString::fromLatin1(kEarlierOrganization));
  // Made here, for the user alone, before anything is written into it.
  const bool folderMade = makeFolderOf(file);
  const QFileInfo earlierInfo(earlier);
  if (earlier == file || !earlierInfo.isFile() || QFileInfo(file).exists() || QFileInfo(file).isSymLink()) {
    return file;
  }
  // A rename keeps the file's mode (a link stays a link) and never replaces a file that has
  // come in the meantime.
  if (!folderMade || !QFile::rename(earlier, file)) {
    qWarning("The preferences file %s could not be moved to %s: it is used where it is", qUtf8Printable(earlier),
             qUtf8Printable(file));
    return earlier;
  }
  qInfo("The preferences file moved from %s to %s", qUtf8Printable(earlier), qUtf8Printable(file));
  QDir().rmdir(earlierInfo.path());  // only when nothing else is in it
  return file;
}
