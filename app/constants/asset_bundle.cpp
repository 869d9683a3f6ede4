/*
 * Keeps one bundle root for the whole process, found on first use from the loaded binary and
 * replaceable through setRoot(), and joins catalogue paths to it.
 */
#include "app/constants/asset_bundle.h"

#include <dlfcn.h>

#include <QDir>
#include <QFileInfo>

namespace {

QString& bundleRoot() {
  static QString root = AssetBundle::moduleFolder();
  return root;
}

}  // namespace

QString AssetBundle::moduleFolder() {
  Dl_info info{};
  // dladdr returns 0 on failure; an empty root makes paths resolve against the working directory.
  if (dladdr(reinterpret_cast<void*>(&AssetBundle::moduleFolder), &info) == 0 || info.dli_fname == nullptr) {
    return QString();
  }
  return QFileInfo(QString::fromLocal8Bit(info.dli_fname)).canonicalPath();
}

QString AssetBundle::root() { return bundleRoot(); }

void AssetBundle::setRoot(const QString& folder) { bundleRoot() = QDir::cleanPath(folder); }

QString AssetBundle::resolve(const QString& catalogPath) { return QDir(root()).filePath(catalogPath); }
