#include "app/constants/asset_bundle.h"

#include <QDir>

namespace {

QString& bundleRoot() {
  static QString root = QDir::cleanPath(QStringLiteral(LUMARO_ASSETS_DIR "/.."));
  return root;
}

}  // namespace

QString AssetBundle::root() {
  return bundleRoot();
}

void AssetBundle::setRoot(const QString& folder) {
  bundleRoot() = QDir::cleanPath(folder);
}

QString AssetBundle::resolve(const QString& catalogPath) {
  return QDir(root()).filePath(catalogPath);
}
