// Shared main of every test executable: keeps the library's data folder and the
// device layer's log inside a temporary folder of this run, never in the user's home.
#include <gtest/gtest.h>

#include "support/temp_dir.h"

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  lumaro::test::IsolateDataFolder();
  return RUN_ALL_TESTS();
}
