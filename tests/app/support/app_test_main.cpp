// Main of the application tests: one offscreen QApplication for the whole run,
// the library's data folder kept in a temporary folder, the asset bundle that the
// build puts into the host's data folder, and the process-wide registrations given back
// after every test.
#include <gtest/gtest.h>

#include <QApplication>

#include "app/constants/asset_bundle.h"
#include "app/support/gallery.h"
#include "app/support/process_globals.h"
#include "app_test_paths.h"
#include "support/temp_dir.h"

int main(int argc, char** argv) {
  // Offscreen, with the gallery's ratio-2 screen beside the ordinary one.
  lumaro::test::prepareGalleryScreens();
  lumaro::test::IsolateDataFolder();
  AssetBundle::setRoot(QStringLiteral(LUMARO_TEST_DATA_DIR));
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  lumaro::test::restoreProcessGlobalsAfterEachTest();
  return RUN_ALL_TESTS();
}
