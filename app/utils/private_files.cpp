/*
 * Creates folders and files for one user and then checks what is really at the path, since it may
 * have existed before. Type and owner are verified before the mode is narrowed.
 */
#include "app/utils/private_files.h"

#include <QFile>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace app {

bool makePrivateFolder(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QByteArray path = QFile::encodeName(folder);
  // Each missing component in turn, so that a new parent is private too.
  for (qsizetype slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
    const QByteArray parent = path.left(slash);
    // An existing parent is accepted as it is; only the last folder is checked and narrowed.
    if (::mkdir(parent.constData(), 0700) != 0 && errno != EEXIST) return false;
  }
  if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) return false;
  struct stat info {};
  // lstat describes a link itself, so a link to a folder fails the S_ISDIR test.
  if (::lstat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid()) return false;
  return (info.st_mode & 07777) == 0700 || ::chmod(path.constData(), 0700) == 0;
}

bool makePrivateFile(const QString& file) {
  const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  struct stat info {};
  // Checking and narrowing go through the descriptor, so both apply to the file that was opened
  // even if the path changes meanwhile.
  const bool own = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::getuid();
  const bool narrow = own && ((info.st_mode & 07777) == 0600 || ::fchmod(fd, 0600) == 0);
  ::close(fd);
  return narrow;
}

}  // namespace app
