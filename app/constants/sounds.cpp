/*
 * Turns a sound's path into its bundle file path and a local-file URL.
 */
#include "app/constants/sounds.h"

#include "app/constants/asset_bundle.h"

QString AudioAssetSource::filePath() const { return AssetBundle::resolve(QStringLiteral("assets/") + path); }

QUrl AudioAssetSource::url() const { return QUrl::fromLocalFile(filePath()); }
