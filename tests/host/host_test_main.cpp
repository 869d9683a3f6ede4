// Main of the host tests: one offscreen QApplication for the whole run, and the
// library's data folder kept in a temporary folder.
#include <gtest/gtest.h>

#include <QApplication>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  lumaro::test::IsolateDataFolder();
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
