#pragma once

// Where the application's assets lie. Catalogue paths are relative to the bundle root
// ("assets/image/headband.png"); the root is the folder that holds "assets/" (by default
// the source tree's, set by the build). The module's entry may point it elsewhere.

#include <QString>

class AssetBundle {
 public:
  static QString root();
  static void setRoot(const QString& folder);
  // The file of a catalogue path on disk.
  static QString resolve(const QString& catalogPath);
};
