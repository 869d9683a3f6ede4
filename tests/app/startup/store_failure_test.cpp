// An offline store that cannot be opened at start: the window says what is wrong and
// where the file is, a damaged or foreign store can be set aside for a new one (the old
// file kept, renamed), a full disk or a read-only folder is said as such, and an unset
// HOME never puts the store under "/".
#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <fstream>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include "app/component_library/bci_button.h"
#include "app/component_library/bci_footer_button.h"
#include "app/di/get_it.h"
#include "app/generated/l10n.h"
#include "app/objectbox/objectbox_model.h"
#include "app/objectbox/store_service.h"
#include "app/screens/store_failure/store_failure_screen.h"
#include "app/support/backend_fixture.h"
#include "app/support/start_fixture.h"
#include "app/utils/tray.h"

namespace lumaro::test {
namespace {

namespace fs = std::filesystem;
using objectbox::StoreError;
using objectbox::StoreProblem;

// A store with enough records to span many pages, closed again.
void writeStore(const fs::path& folder) {
  auto store = objectbox::openStore(folder);
  objectbox::Box<LocalNfb> box(store);
  // 300 records of 400 characters hold at least 120,000 bytes, more than the largest SQLite page
  // (65,536 bytes), so halving the file in the truncated case really cuts pages away.
  for (int i = 0; i < 300; ++i) {
    LocalNfb nfb;
    nfb.externalSessionId = QStringLiteral("session-%1").arg(i);
    nfb.request = QString(400, QLatin1Char('x'));
    box.put(nfb);
  }
}

// Changes the store's tables through plain SQLite, past the model checks of `openStore`. Without
// OPEN_CREATE a missing file throws instead of becoming an empty database, and the connection
// closes on return, before the start under test opens the file.
void editModel(const fs::path& folder, const char* sql) {
  SQLite::Database db((folder / "data.db").string(), SQLite::OPEN_READWRITE);
  db.exec(sql);
}

// Makes a folder unwritable for this process: a mode without write access for a plain
// user, the immutable flag for root (whom modes do not stop). Undone on destruction.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(const fs::path& folder) : folder_(folder) {
    if (::geteuid() != 0) {
      // Mode 0500 leaves the owner reading and entering the folder, so the code under test can
      // still look inside and fails only when it has to create or change an entry.
      ok_ = ::chmod(folder.c_str(), 0500) == 0;
      return;
    }
    ok_ = setImmutable(true);
  }
  // Must run before the test's folders are cleaned up: entries of an immutable folder cannot be
  // removed, not even by root. The same user check as in the constructor picks the matching way
  // back, and nothing is undone when the protection never took hold.
  ~ReadOnlyFolder() {
    if (!ok_) return;
    if (::geteuid() != 0)
      ::chmod(folder_.c_str(), 0700);
    else
      setImmutable(false);
  }
  // False when the mode or flag could not be set, for instance on a file system without inode
  // flags; tests have to check it and skip, or they would run against a writable folder.
  bool ok() const { return ok_; }

 private:
  // Reads the inode flags, changes the one bit and writes them back, so other flags of the folder
  // survive. Returns false when any of these steps fails.
  bool setImmutable(bool on) {
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    // The short circuit matters: after a failed read `flags` does not hold the folder's real
    // flags, and writing it would clear the others.
    done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return done;
  }
  fs::path folder_;
  bool ok_ = false;
};

// The entries of a folder whose names start with `prefix`.
std::vector<fs::path> entriesStartingWith(const fs::path& folder, const std::string& prefix) {
  // Looks at direct entries only, in no particular order, and throws when the folder does not
  // exist. Callers therefore check the count before they use an element.
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().starts_with(prefix)) found.push_back(entry.path());
  return found;
}

// Drives the real start sequence up to the failure screen and past it. A test prepares the disk
// below `home()`, calls `startWithStore`, inspects the screen and `service_`, then presses a
// footer button and checks how the start ended.
class StoreFailureTest : public StartFixture {
 protected:
  fs::path home() const { return folder / "home"; }
  fs::path storeFolder() const { return home() / "Documents" / "lumaro_local_db"; }
  fs::path database() const { return storeFolder() / "data.db"; }

  // Starts with the real store service on `storeFolder()` (or `service`).
  void startWithStore(std::shared_ptr<StoreService> service = nullptr) {
    if (!service) service = std::make_shared<StoreService>(storeFolder());
    // The test keeps the same object that the container is given, so `failure()` and `isOpen()`
    // can be read from it while the start waits.
    service_ = service;
    auto env = environment();
    env.dependencies.store = [service] { return service; };
    // Tests that start several times in a loop would otherwise still hold the result of the round
    // before, and the wait below would end at once.
    finished.reset();
    appMain(std::move(env));
    // Either outcome ends the wait, so a start that unexpectedly succeeds shows up quickly. A
    // failed ASSERT leaves only this helper, which is why tests check `failureScreen()` again
    // themselves.
    ASSERT_TRUE(pumpUntil([this] { return failureScreen() != nullptr || finished.has_value(); }));
    settle();
  }
  // Searches the view afresh on each call and gives null when no failure screen is there, so it
  // stays usable after a retry, when an earlier pointer may be stale.
  StoreFailureScreen* failureScreen() const { return view.findChild<StoreFailureScreen*>(); }
  void press(BciButton* button) {
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
    settle();
  }
  // The start goes on after the user's choice and ends with the root view.
  void expectStarted() {
    ASSERT_TRUE(pumpUntil([this] { return finished.has_value(); }));
    settle();
    // An empty string means the start succeeded; a failed one holds the name of the step instead,
    // such as "storeService". An unset optional does not compare equal to either.
    EXPECT_EQ(finished, QString());
    EXPECT_NE(root(), nullptr);
    EXPECT_TRUE(service_->isOpen());
    // Widgets released with `deleteLater` stay children until their deferred delete event is
    // delivered; without this the lookup below could still find the dismissed screen.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(failureScreen(), nullptr);
  }

  std::shared_ptr<StoreService> service_;
};

struct DamagedCase {
  const char* name;
  StoreProblem problem;
  // Spoils the store in `folder` (a store was written there first unless `fresh`).
  std::function<void(const fs::path& folder)> spoil;
};

// Each round writes a good store, spoils it in one way, starts, compares the screen with the
// expected problem and then starts fresh. The old content must survive under a new name and the
// replacement must be usable.
TEST_F(StoreFailureTest, ADamagedOrForeignStoreIsExplainedAndSetAsideForANewOne) {
  const DamagedCase cases[] = {
      {"truncated", StoreProblem::damaged,
       [](const fs::path& f) { fs::resize_file(f / "data.db", fs::file_size(f / "data.db") / 2); }},
      {"garbage bytes", StoreProblem::damaged,
       [](const fs::path& f) {
         // The bytes begin 7, 138, 13, which is not the header of an SQLite file, so the file
         // cannot be taken for a database.
         std::ofstream out(f / "data.db", std::ios::binary | std::ios::trunc);
         for (int i = 0; i < 8192; ++i) out.put(static_cast<char>((i * 131 + 7) & 0xff));
       }},
      {"folder in its place", StoreProblem::damaged,
       [](const fs::path& f) {
         // The file has to go first, as a folder cannot be created under a name that is taken. The
         // entry written inside later proves that the folder was kept with its content.
         fs::remove(f / "data.db");
         fs::create_directory(f / "data.db");
         std::ofstream(f / "data.db" / "inside") << "kept";
       }},
      {"newer schema", StoreProblem::otherModel,
       [](const fs::path& f) {
         // The two statements belong together: the added property has id 18 and uid 77, and the
         // entity's last property is raised to the same pair, so the records agree with each other
         // and only the running model does not know the field.
         editModel(f,
                   "INSERT INTO objectbox_properties (entity, name, position, id, uid, type, flags) "
                   "VALUES ('LocalNfb', 'newerField', 15, 18, 77, 9, 0);"
                   "UPDATE objectbox_entities SET last_property_id = 18, last_property_uid = 77 "
                   "WHERE name = 'LocalNfb'");
       }},
      {"conflicting property type", StoreProblem::otherModel,
       [](const fs::path& f) {
         // Only the recorded type changes; the property keeps its name and the table its rows, so
         // the mismatch lies in the model description alone.
         editModel(f, "UPDATE objectbox_properties SET type = 9 WHERE entity = 'LocalNfb' AND name = 'score'");
       }},
      // Another program's SQLite file: read, never written to.
      {"another program's database", StoreProblem::damaged,
       [](const fs::path& f) {
         // The result is a valid SQLite database that has none of the store's own tables. It is
         // expected to count as damaged, not as another model's store.
         fs::remove(f / "data.db");
         SQLite::Database other((f / "data.db").string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
         other.exec("CREATE TABLE notes (id INTEGER PRIMARY KEY, text TEXT); INSERT INTO notes (text) VALUES ('kept')");
       }},
      // A link where the file belongs: never followed; the link itself is set aside.
      {"symbolic link in its place", StoreProblem::damaged,
       [](const fs::path& f) {
         // The link leads to a perfectly good store, so this case fails to open only if the link
         // itself is refused. The target sits one level up, outside the store folder.
         fs::rename(f / "data.db", f.parent_path() / "linked-target.db");
         fs::create_symlink(f.parent_path() / "linked-target.db", f / "data.db");
       }},
  };
  for (const DamagedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The round before left a new store and a "data.db.old-" entry; the latter would make the
    // count of kept files below 2.
    fs::remove_all(home());
    writeStore(storeFolder());
    c.spoil(storeFolder());
    // `is_directory` follows links and `is_symlink` does not, so the linked file gives false here
    // and true on the next line. Both are noted before the start, because setting the store aside
    // changes what is at this path.
    const bool wasFolder = fs::is_directory(database());
    const bool wasLink = fs::is_symlink(database());
    const std::string before = wasFolder ? ReadFileText(database() / "inside") : ReadFileText(database());

    startWithStore();
    StoreFailureScreen* screen = failureScreen();
    ASSERT_NE(screen, nullptr);
    EXPECT_FALSE(finished.has_value()) << "the start waits for the user";
    ASSERT_TRUE(service_->failure());
    EXPECT_EQ(service_->failure()->problem(), c.problem);
    const S& texts = S::ofOrCurrent(&view);
    EXPECT_EQ(screen->reason()->text(),
              c.problem == StoreProblem::damaged ? texts.store_failure_damaged() : texts.store_failure_otherModel());
    ASSERT_NE(screen->location(), nullptr);
    EXPECT_EQ(screen->location()->text(), QString::fromStdString(database().string()));
    EXPECT_EQ(screen->footer()->primary()->text(), texts.store_failure_startFresh());
    if (c.problem == StoreProblem::damaged && !wasFolder) saveScreenshot(QStringLiteral("store_failure_damaged"));
    // The window must become visible although the start has not finished, or the user would never
    // see the question it waits on.
    window.showFirstFrame();
    EXPECT_NE(std::find(window.calls.begin(), window.calls.end(), "show"), window.calls.end());

    press(screen->footer()->primary());
    expectStarted();
    // The test does not fix what follows "old-", so it searches by prefix; exactly one match also
    // shows that nothing was set aside twice.
    const auto kept = entriesStartingWith(storeFolder(), "data.db.old-");
    ASSERT_EQ(kept.size(), 1u);
    // Reading a kept link goes through to its target, so this comparison holds for the link case
    // too.
    EXPECT_EQ(wasFolder ? ReadFileText(kept[0] / "inside") : ReadFileText(kept[0]), before);
    if (wasLink) {
      EXPECT_TRUE(fs::is_symlink(kept[0]));
      EXPECT_EQ(ReadFileText(storeFolder().parent_path() / "linked-target.db"), before);
      EXPECT_FALSE(fs::is_symlink(database()));
    }
    // The new store is a good one: it opens again with this model.
    service_.reset();
    EXPECT_NO_THROW(objectbox::openStore(storeFolder()));

    // Every round starts the whole application in one process. The old view and container must be
    // gone first, and a left-over "show" call would satisfy the window check of the next round by
    // itself.
    delete root();
    getIt.resetForTesting();
    window.calls.clear();
  }
}

// Here the store folder is the link, not the file in it. The dangling variant shows that the start
// does not create a store at the place the link names.
TEST_F(StoreFailureTest, AStoreFolderThatIsALinkIsExplainedSetAsideAndNeverFollowed) {
  const fs::path elsewhere = folder / "elsewhere";
  struct Case {
    const char* name;
    bool targetExists;
  };
  for (const Case& c : {Case{"link to another store", true}, Case{"dangling link", false}}) {
    SCOPED_TRACE(c.name);
    fs::remove_all(home());
    // This folder lies outside `home()`, and removing a link does not remove its target, so it
    // needs its own clean-up between rounds.
    fs::remove_all(elsewhere);
    if (c.targetExists) writeStore(elsewhere);
    const std::string before = c.targetExists ? ReadFileText(elsewhere / "data.db") : std::string();
    // Only the parent is created, since the last part of the path has to be free for the link.
    fs::create_directories(storeFolder().parent_path());
    fs::create_directory_symlink(elsewhere, storeFolder());

    startWithStore();
    StoreFailureScreen* screen = failureScreen();
    ASSERT_NE(screen, nullptr);
    ASSERT_TRUE(service_->failure());
    EXPECT_EQ(service_->failure()->problem(), StoreProblem::linked);
    const S& texts = S::ofOrCurrent(&view);
    EXPECT_EQ(screen->reason()->text(), texts.store_failure_linked());
    // For a linked folder the screen names the folder, whereas the damaged cases name data.db.
    EXPECT_EQ(screen->location()->text(), QString::fromStdString(storeFolder().string()));
    EXPECT_EQ(screen->footer()->primary()->text(), texts.store_failure_startFresh());
    if (c.targetExists) saveScreenshot(QStringLiteral("store_failure_linked"));

    press(screen->footer()->primary());
    expectStarted();
    // The link itself was set aside; the new store is a real folder and the place the
    // link pointed to is as it was.
    EXPECT_FALSE(fs::is_symlink(storeFolder()));
    EXPECT_TRUE(fs::is_directory(storeFolder()));
    // The renamed entry is the folder's link, so it is found next to the store folder and not
    // inside it.
    const auto kept = entriesStartingWith(storeFolder().parent_path(), "lumaro_local_db.old-");
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_TRUE(fs::is_symlink(kept[0]));
    EXPECT_EQ(fs::read_symlink(kept[0]), elsewhere);
    // For the dangling link this means that the target still does not exist after a new store was
    // made.
    EXPECT_EQ(fs::exists(elsewhere), c.targetExists);
    if (c.targetExists) {
      EXPECT_EQ(ReadFileText(elsewhere / "data.db"), before);
    }

    service_.reset();
    delete root();
    getIt.resetForTesting();
    window.calls.clear();
  }
}

TEST_F(StoreFailureTest, AReadOnlyHomeIsSaidAsSuchAndCanBeTriedAgain) {
  // The home folder exists but cannot be written, so its Documents folder cannot be made.
  fs::create_directories(home());
  {
    // Lives only to the end of this block: its destructor makes the home writable again, which the
    // press after the block depends on.
    ReadOnlyFolder readOnly(home());
    if (!readOnly.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only here";
    startWithStore();
    StoreFailureScreen* screen = failureScreen();
    ASSERT_NE(screen, nullptr);
    const S& texts = S::ofOrCurrent(&view);
    EXPECT_EQ(service_->failure()->problem(), StoreProblem::notWritable);
    EXPECT_EQ(screen->reason()->text(), texts.store_failure_notWritable());
    EXPECT_EQ(screen->location()->text(), QString::fromStdString(storeFolder().string()));
    // There is no old store to set aside here, so the main button retries instead of starting
    // fresh.
    EXPECT_EQ(screen->footer()->primary()->text(), texts.store_failure_tryAgain());
    EXPECT_EQ(screen->findChild<QLabel*>(QStringLiteral("storeFailureKeptAside")), nullptr);
    press(screen->footer()->primary());
    ASSERT_NE(failureScreen(), nullptr) << "still read-only: the screen stays";
    EXPECT_EQ(failureScreen()->reason()->text(), texts.store_failure_notWritable());
  }
  // The user made the home writable again.
  press(failureScreen()->footer()->primary());
  expectStarted();
  EXPECT_TRUE(fs::exists(database()));
}

// The store in the folder is intact and opens otherwise; the missing write access alone must lead
// to this problem and not to a report of damage.
TEST_F(StoreFailureTest, AReadOnlyStoreFolderIsSaidAsSuch) {
  writeStore(storeFolder());
  // Destroyed when the test body ends, before the fixture is torn down, so the folder can be
  // deleted again.
  ReadOnlyFolder readOnly(storeFolder());
  if (!readOnly.ok()) GTEST_SKIP() << "this file system cannot make a folder read-only here";
  startWithStore();
  ASSERT_NE(failureScreen(), nullptr);
  EXPECT_EQ(service_->failure()->problem(), StoreProblem::notWritable);
  EXPECT_EQ(failureScreen()->reason()->text(), S::ofOrCurrent(&view).store_failure_notWritable());
}

// A store service whose opening fails with the given errors, one per try, then opens
// nothing more (the repositories of the fixture are in memory).
class ScriptedStore final : public StoreService {
 public:
  explicit ScriptedStore(std::vector<StoreError> failures)
      : StoreService(fs::path("/nowhere/lumaro_local_db")), failures_(std::move(failures)) {}
  // Each call uses up one scripted error. With a single entry the first call fails and leaves the
  // list empty, and the second opens the store and clears the failure.
  void init(AsyncDone done) override {
    if (failures_.empty()) {
      open_ = true;
      failure_.reset();
      return complete(done);
    }
    // Copied before the erase, which destroys the element; `failure()` must keep answering until
    // the next try.
    failure_ = failures_.front();
    failures_.erase(failures_.begin());
    complete(done, std::unexpected(QString::fromUtf8(failure_->what())));
  }
  bool isOpen() const override { return open_; }
  std::optional<StoreError> failure() const override { return failure_; }

 private:
  std::vector<StoreError> failures_;
  std::optional<StoreError> failure_;
  bool open_ = false;
};

TEST_F(StoreFailureTest, AFullDiskIsSaidAsSuchAndTheStartGoesOnOnceThereIsSpace) {
  // One error in the script: the start hits it, and the press below triggers the second `init`,
  // which succeeds. No disk is filled and the path is never opened.
  startWithStore(std::make_shared<ScriptedStore>(std::vector<StoreError>{
      StoreError("database or disk is full", StoreProblem::diskFull, "/nowhere/lumaro_local_db/data.db")}));
  StoreFailureScreen* screen = failureScreen();
  ASSERT_NE(screen, nullptr);
  const S& texts = S::ofOrCurrent(&view);
  EXPECT_EQ(screen->reason()->text(), texts.store_failure_diskFull());
  saveScreenshot(QStringLiteral("store_failure_disk_full"));
  EXPECT_EQ(screen->location()->text(), QStringLiteral("/nowhere/lumaro_local_db/data.db"));
  press(screen->footer()->primary());
  expectStarted();
}

TEST_F(StoreFailureTest, CloseEndsTheApplicationWithoutTouchingTheStore) {
  fs::create_directories(storeFolder());
  { std::ofstream(database()) << "not a database"; }
  bool closed = false;
  // Takes the place of the real window closing, so the test can record the request and go on.
  setAppWindowCloser([&closed] { closed = true; });
  startWithStore();
  ASSERT_NE(failureScreen(), nullptr);
  press(failureScreen()->footer()->secondary());
  // The closer refers to the local `closed` and must not outlive this test body.
  setAppWindowCloser({});
  EXPECT_TRUE(closed);
  EXPECT_EQ(finished, QStringLiteral("storeService"));
  EXPECT_EQ(ReadFileText(database()), "not a database");
  EXPECT_TRUE(entriesStartingWith(storeFolder(), "data.db.old-").empty());
}

TEST(StoreFolder, AnUnsetHomeNeverPutsTheStoreUnderTheRoot) {
  TempDir home;
  // Stands for the desktop's own answer. Its unusual name shows in the results whether it was
  // asked: only the row with a usable HOME expects it.
  const auto desktop = [&home] { return home.path() / "Desktop Documents"; };
  struct Case {
    const char* name;
    // An unset optional means that the variable does not exist, an empty string that it is set to
    // nothing; both must fall back to the account's home. An unset `expected` means that no folder
    // is acceptable.
    std::optional<std::string> homeVariable;
    std::optional<fs::path> accountHome;
    std::optional<fs::path> expected;
  };
  const Case cases[] = {
      {"HOME set", home.path().string(), std::nullopt, home.path() / "Desktop Documents"},
      {"HOME unset, account home", std::nullopt, home.path(), home.path() / "Documents"},
      {"HOME empty, account home", std::string(), home.path(), home.path() / "Documents"},
      {"HOME relative", std::string("relative"), home.path(), home.path() / "Documents"},
      {"HOME missing folder", (home.path() / "gone").string(), home.path(), home.path() / "Documents"},
      {"HOME unset, no account home", std::nullopt, std::nullopt, std::nullopt},
      {"HOME unset, account home is the root", std::nullopt, fs::path("/"), std::nullopt},
      {"HOME unset, account home missing", std::nullopt, home.path() / "gone", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StoreService::documentsFolderFor(c.homeVariable, c.accountHome, desktop), c.expected) << c.name;

  ScopedEnv unset("HOME", nullptr);
  // The answer depends on the account running the tests, so an empty path is accepted as well;
  // only a folder directly under the root is ruled out.
  const fs::path folder = StoreService::defaultFolder();
  EXPECT_NE(folder, fs::path("/Documents/lumaro_local_db"));
  if (!folder.empty()) {
    EXPECT_EQ(folder.filename(), "lumaro_local_db");
  }
}

TEST_F(StoreFailureTest, WithoutAHomeFolderTheAppSaysSoAndOffersOnlyClose) {
  // An empty path is how the service is told that no home was found; it has to report this instead
  // of resolving the path against some other folder.
  startWithStore(std::make_shared<StoreService>(fs::path()));
  StoreFailureScreen* screen = failureScreen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(service_->failure()->problem(), StoreProblem::noHome);
  const S& texts = S::ofOrCurrent(&view);
  EXPECT_EQ(screen->reason()->text(), texts.store_failure_noHome());
  // Neither a retry nor a fresh store could help without a folder, so Close moves to the main
  // button and the second one is absent.
  EXPECT_EQ(screen->footer()->primary()->text(), texts.button_close());
  EXPECT_EQ(screen->footer()->secondary(), nullptr);
  EXPECT_FALSE(fs::exists("/Documents/lumaro_local_db"));
}

TEST(StoreProblems, FileAndDatabaseErrorsMapToWhatTheUserCanDo) {
  // An exhausted quota (EDQUOT) counts as a full disk, as freeing space helps in both cases; an
  // I/O error gives no such advice and stays `other`.
  const std::pair<int, StoreProblem> errnos[] = {
      {EACCES, StoreProblem::notWritable}, {EPERM, StoreProblem::notWritable}, {EROFS, StoreProblem::notWritable},
      {ENOSPC, StoreProblem::diskFull},    {EDQUOT, StoreProblem::diskFull},   {EIO, StoreProblem::other}};
  for (const auto& [error, problem] : errnos) EXPECT_EQ(objectbox::problemForErrno(error), problem) << error;
  // SQLite's extended codes keep the primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and
  // 267 & 0xff is 11, SQLITE_CORRUPT. The extended rows fail if the mapping compares whole codes
  // with primary ones only.
  const std::pair<int, StoreProblem> codes[] = {{SQLITE_NOTADB, StoreProblem::damaged},
                                                {SQLITE_CORRUPT, StoreProblem::damaged},
                                                {SQLITE_CORRUPT_VTAB, StoreProblem::damaged},
                                                {SQLITE_FULL, StoreProblem::diskFull},
                                                {SQLITE_READONLY, StoreProblem::notWritable},
                                                {SQLITE_READONLY_DIRECTORY, StoreProblem::notWritable},
                                                {SQLITE_BUSY, StoreProblem::other}};
  for (const auto& [code, problem] : codes) EXPECT_EQ(objectbox::problemForSqlite(code), problem) << code;
}

}  // namespace
}  // namespace lumaro::test
