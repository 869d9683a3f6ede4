#pragma once

// Where the application's assets lie. Catalogue paths are relative to the bundle root
// ("assets/image/headband.png"); the root is the folder that holds "assets/" and
// "fonts/". By default it is the folder of the binary that carries this code: the
// host's data folder, where the build puts the module libapp.so beside the assets.
// Nothing of the source tree is compiled in, so a copied or installed program finds its
// assets where it runs.

#include <QString>

class AssetBundle {
 public:
  static QString root();
  static void setRoot(const QString& folder);
  // The file of a catalogue path on disk.
  static QString resolve(const QString& catalogPath);
  // The folder of the binary (module or program) that carries this code.
  static QString moduleFolder();
};
