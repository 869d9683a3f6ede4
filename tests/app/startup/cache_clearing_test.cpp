// Deleting the device library's databases at the first start and at logout, and the
// sessions-folder step.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>

#include <fstream>

#include "app/gui/cache_clearing.h"
#include "app/gui/my_app.h"
#include "app/gui/router.h"
#include "app/gui/widget_scope.h"
#include "app/support/fakes/fake_holders.h"
#include "app/support/manual_scheduler.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

// These tests run the deletion code on real files in temporary folders and look at what is left.
// The first group calls the clearing functions directly, with databases, companion files, links
// and folders in place. The logout group builds the app over fake holders, whose shared log
// records the order of the calls, and checks that the holders are reset, the database is deleted
// and the device holder is replaced.
void touch(const fs::path& path) { std::ofstream(path) << "rows"; }

// The order of a directory iterator is unspecified, so the names are sorted before a test compares
// them with a fixed list.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(CacheClearing, TheFirstStartDeletesBothDatabasesWithTheirCompanionsAndNothingElse) {
  struct Case {
    std::vector<std::string> present;
  };
  // The cases run from all files present to none at all, since a missing file must not stop the
  // deletion of the others. The unrelated session.dat is added to each and must be the only
  // survivor.
  const Case cases[] = {
      {{"kestrel_local_db.db", "kestrel_local_db_v1.db", "kestrel_local_db_v1.db-wal", "kestrel_local_db_v1.db-shm",
        "kestrel_local_db.db-journal"}},
      {{"kestrel_local_db_v1.db"}},  // the first deletion finds nothing
      {{}},
  };
  for (const auto& c : cases) {
    TempDir folder;
    for (const auto& name : c.present) touch(folder / name);
    touch(folder / "session.dat");
    clearCacheFromMain(folder.path());
    EXPECT_THAT(namesIn(folder.path()), ElementsAre("session.dat"));
  }
}

// Deletion must act on the link and not follow it: the link to a folder is removed while the file
// in that folder stays. A real folder under a companion's name isn't empty here, so it has to go
// recursively.
TEST(CacheClearing, ALinkNamedAsTheDatabaseIsRemovedItselfAndAFolderWithItsContent) {
  TempDir folder;
  TempDir elsewhere;
  touch(elsewhere / "precious.db");
  fs::create_symlink(elsewhere / "precious.db", folder / "kestrel_local_db_v1.db");
  fs::create_directory_symlink(elsewhere.path(), folder / "kestrel_local_db_v1.db-wal");
  fs::create_directories(folder / "kestrel_local_db_v1.db-shm" / "inner");
  touch(folder / "kestrel_local_db_v1.db-shm" / "inner" / "page");
  clearKestrelLocalDB(folder.path());
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_TRUE(fs::exists(elsewhere / "precious.db"));
}

TEST(CacheClearing, TheSessionsStepNeverTakesItsEmptyPathForTheWorkingFolder) {
  TempDir outer;
  const fs::path working = outer / "working";
  fs::create_directories(working / "sessions");
  touch(working / "keep.txt");
  const QString previous = QDir::currentPath();
  // An empty path can resolve to the current folder, so the test first moves into a disposable
  // one. A wrong deletion would then hit keep.txt and not the folder the tests run in.
  ASSERT_TRUE(QDir::setCurrent(QString::fromStdString(working.string())));
  clearSessionsDirectory(QString());
  clearSessionsDirectory();
  // The working folder belongs to the whole process, so it is put back before the checks and
  // before the temporary folder goes.
  QDir::setCurrent(previous);
  EXPECT_TRUE(fs::exists(working / "keep.txt"));
  EXPECT_TRUE(fs::exists(working / "sessions"));
  // A named folder goes with its content.
  clearSessionsDirectory(QString::fromStdString((working / "sessions").string()));
  EXPECT_FALSE(fs::exists(working / "sessions"));
}

TEST(CacheClearing, TheDataFolderFollowsTheLibrarysRule) {
  ScopedEnv data("XDG_DATA_HOME", "/tmp/lumaro-data-home");
  EXPECT_EQ(kestrelDataFolder(), fs::path("/tmp/lumaro-data-home/Kestrel Data"));
}

class LogoutTest : public testing::Test {
 protected:
  LogoutTest() {
    app = new MyApp(holders.makers(), &window);
    // Keeps the holder from before the logout, so that a test can tell it from the one provided
    // afterwards.
    device = std::static_pointer_cast<FakeDeviceScreenBloc>(readProvided<DeviceScreenBloc>(app->navigator()));
    chart = readProvided<ChartScreenBloc>(app->navigator());
    course = readProvided<CourseCubit>(app->navigator());
    touch(folder / "kestrel_local_db_v1.db");
    // Building the app may log calls too; the tests compare the whole log, so it has to start
    // empty here.
    holders.log.clear();
  }
  ~LogoutTest() override {
    delete app;
    // The router is global and must not keep the key of a navigator that was just deleted.
    appRouter.setNavigatorKey(nullptr);
  }
  void logout() {
    clearCacheOnLogout(
        chart, course, device, [this](AsyncResult) { done = true; }, folder.path());
    // Runs the events already posted by the logout, so the tests can check its outcome straight
    // away.
    QCoreApplication::processEvents();
  }

  ManualScheduler scheduler;
  FakeHolders holders;
  QWidget window;
  TempDir folder;
  MyApp* app = nullptr;
  std::shared_ptr<FakeDeviceScreenBloc> device;
  std::shared_ptr<ChartScreenBloc> chart;
  std::shared_ptr<CourseCubit> course;
  bool done = false;
};

TEST_F(LogoutTest, ResetsTheHoldersInOrderThenDeletesTheDatabaseAndSwapsTheDeviceHolder) {
  logout();
  EXPECT_TRUE(done);
  EXPECT_THAT(holders.log, ElementsAre("deleteDevices", "stopMonitoring", "clearEmotions", "clearTrackingsBuffers",
                                       "clearCharts", "clearState", "disconnect", "destroy"));
  EXPECT_FALSE(device->fakeClient.hasHandle());
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_NE(readProvided<DeviceScreenBloc>(app->navigator()), device);
  EXPECT_TRUE(device->isClosed());
}

// The expected log is the same as for a smooth logout: a failing step must not keep the later ones
// from being called.
TEST_F(LogoutTest, FailingStepsAreLoggedAndTheDeletionAndTheSwapStillRun) {
  device->fakeClient.handle = false;  // "disconnect Empty handle", "client destroy Empty handle"
  device->failing["deleteDevices"] = QStringLiteral("device busy");
  logout();
  EXPECT_TRUE(done);
  EXPECT_THAT(holders.log, ElementsAre("deleteDevices", "stopMonitoring", "clearEmotions", "clearTrackingsBuffers",
                                       "clearCharts", "clearState", "disconnect", "destroy"));
  EXPECT_TRUE(fs::is_empty(folder.path()));
  EXPECT_NE(readProvided<DeviceScreenBloc>(app->navigator()), device);
}

}  // namespace
}  // namespace lumaro::test
