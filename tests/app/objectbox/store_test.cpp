/*
 * Exercises the object store on real files in temporary folders: the model it records, file modes,
 * refusals, a full disk, a column added on opening, and reads, writes and queries through boxes.
 * Several tests let a store go at the end of a scope, change its surroundings or its file through
 * plain SQLite, and open it again, so the checks bear on what the second opening makes of the
 * folder. Refusals arrive as StoreError, whose text or problem code is then examined.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QStringList>

#include "app/objectbox/objectbox_model.h"
#include "app/objectbox/store_service.h"
#include "support/temp_dir.h"

namespace {

using namespace objectbox;
using lumaro::test::TempDir;

// Uses lstat, so a link would report its own mode and not its target's. The mask drops the file
// type and keeps the permission, set-id and sticky bits. If lstat fails, info stays zeroed and the
// result is 0, which matches none of the expected modes.
unsigned modeOf(const std::filesystem::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

TEST(ObjectStore, ModelReadBackEqualsTheTablesWithTheirIdHoles) {
  TempDir dir;
  auto store = openStore(dir / "db");
  const Model stored = store->storedModel();
  EXPECT_EQ(stored, getObjectBoxModel());
  const auto& nfb = stored.entities[0];
  ASSERT_EQ(nfb.name, "LocalNfb");
  EXPECT_EQ(nfb.properties[9].name, "externalUuid");
  EXPECT_EQ(nfb.properties[9].id, 12);  // 10 and 11 held by no property
  EXPECT_EQ(stored.entities[1].properties.back().id, 18);
  EXPECT_EQ(stored.entities[1].lastPropertyUid, 6529296585229453392ULL);
  EXPECT_EQ(stored.lastEntityUid, 5115527412673194181ULL);
  // Gives up the handle held here, so the last check covers a second opening of the folder and not
  // just the one that created it.
  store.reset();
  EXPECT_EQ(openStore(dir / "db")->storedModel(), getObjectBoxModel());
}

TEST(ObjectStore, FolderAndFilesAreTheUsersOnly) {
  TempDir dir;
  // The folder exists beforehand with mode 0755, so finding 0700 afterwards shows that opening
  // tightens a folder it did not create.
  std::filesystem::create_directory(dir / "db");
  ::chmod((dir / "db").c_str(), 0755);
  auto store = openStore(dir / "db");
  // The write comes first and the store stays open during the checks, because SQLite normally
  // deletes the -wal and -shm files when the last connection closes.
  Box<LocalNfb>(store).put(LocalNfb{});
  EXPECT_EQ(modeOf(dir / "db"), 0700u);
  for (const char* name : {"data.db", "data.db-wal", "data.db-shm"})
    EXPECT_EQ(modeOf(dir / "db" / name), 0600u) << name;
}

TEST(ObjectStore, LinkedDatabaseOrFolderIsRefused) {
  TempDir dir;
  std::filesystem::create_directory(dir / "elsewhere");
  std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "linked");
  EXPECT_THROW(openStore(dir / "linked"), StoreError);
  std::filesystem::create_directory(dir / "db", dir / "elsewhere");
  ::chmod((dir / "db").c_str(), 0700);
  // The link dangles on purpose: SQLite following it could create target.db in the other folder,
  // so the final check shows that the refusal came before anything was created there.
  std::filesystem::create_symlink(dir / "elsewhere" / "target.db", dir / "db" / "data.db");
  EXPECT_THROW(openStore(dir / "db"), StoreError);
  EXPECT_FALSE(std::filesystem::exists(dir / "elsewhere" / "target.db"));
}

// A small file system of its own (a tmpfs), for a disk that fills; unmounted on
// destruction. Needs the right to mount (the tests run as root here).
class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directory(at);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
  }
  ~SmallDisk() {
    // A lazy unmount detaches the disk at once even if a file on it is still open, where a plain
    // one would fail as busy.
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }
  // Writes a filler file until the disk has no room left.
  void fill() const {
    std::ofstream filler(at_ / "filler", std::ios::binary);
    const std::string block(4096, 'x');
    // Flushing after each block makes a failed write show in the stream state at once, which ends
    // the loop. With 4096-byte blocks and a 2 MiB disk that happens after at most 512 rounds.
    while (filler.write(block.data(), block.size()) && filler.flush()) {
    }
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

TEST(ObjectStore, AnExistingStoreOnAFullDiskIsSaidToBeOnAFullDisk) {
  TempDir dir;
  // Declared after dir, so it is destroyed first and the disk is unmounted before the temporary
  // folder goes.
  SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "no right to mount a small file system here";
  {
    auto store = openStore(dir / "disk" / "store");
    Box<LocalNfb> box(store);
    LocalNfb nfb;
    nfb.externalSessionId = QStringLiteral("s-1");
    box.put(nfb);
  }
  disk.fill();
  try {
    openStore(dir / "disk" / "store");
    FAIL() << "the store opened on a full disk";
  } catch (const StoreError& error) {
    EXPECT_EQ(error.problem(), StoreProblem::diskFull) << error.what();
  }
}

TEST(ObjectStore, ConflictingModelIsRefusedNamingEntityAndPropertyAndLeavesTheFile) {
  TempDir dir;
  {
    LocalNfb nfb;
    nfb.score = 7;
    Box<LocalNfb>(openStore(dir / "db")).put(nfb);
  }
  {
    SQLite::Database db((dir / "db" / "data.db").string(), SQLite::OPEN_READWRITE);
    // The name stays and the uid changes, so the stored property no longer agrees with the one the
    // program knows under that name.
    db.exec("UPDATE objectbox_properties SET uid = 1 WHERE entity = 'LocalState' AND name = 'date'");
  }
  // Taken after the plain connection has closed and before the refused opening, so the final
  // comparison shows that the refusal left data.db byte for byte as it was.
  const std::string before = lumaro::test::ReadFileText(dir / "db" / "data.db");
  try {
    openStore(dir / "db");
    FAIL() << "opened";
  } catch (const StoreError& error) {
    const std::string text = error.what();
    EXPECT_NE(text.find("LocalState"), std::string::npos) << text;
    EXPECT_NE(text.find("date"), std::string::npos) << text;
    EXPECT_NE(text.find((dir / "db").string()), std::string::npos) << text;
  }
  EXPECT_EQ(lumaro::test::ReadFileText(dir / "db" / "data.db"), before);
}

TEST(ObjectStore, PropertyMissingFromTheFileBecomesAColumn) {
  TempDir dir;
  openStore(dir / "db");
  {
    SQLite::Database db((dir / "db" / "data.db").string(), SQLite::OPEN_READWRITE);
    // The index has to go first, since SQLite refuses to drop a column that an index still uses.
    db.exec("DROP INDEX index_LocalSession_userId_startTimestamp");
    db.exec("ALTER TABLE LocalSession DROP COLUMN userId");
    db.exec("DELETE FROM objectbox_properties WHERE entity = 'LocalSession' AND name = 'userId'");
    db.exec(
        "UPDATE objectbox_entities SET last_property_id = 16, last_property_uid = 6388548217788142392 "
        "WHERE name = 'LocalSession'");
    db.exec("INSERT INTO LocalSession (externalSessionId) VALUES ('old')");
  }
  auto store = openStore(dir / "db");
  EXPECT_EQ(store->storedModel(), getObjectBoxModel());
  const auto old = Box<LocalSession>(store).getAll();
  ASSERT_EQ(old.size(), 1u);
  // Absent values read as the defaults; optional ones as no value.
  EXPECT_EQ(old[0].userId, 0);
  EXPECT_EQ(old[0].accessToken, QString());
  EXPECT_EQ(old[0].attemptsCount, 0);
  EXPECT_FALSE(old[0].rateUuid || old[0].iaf || old[0].iapf || old[0].startTime || old[0].endTime ||
               old[0].timezoneOffset || old[0].ssoDeviceId);
}

TEST(ObjectStore, BoxPutsGetsAndRemovesWithIdsNeverReused) {
  TempDir dir;
  auto store = openStore(dir / "db");
  Box<LocalState> box(store);
  LocalState a;
  a.externalSessionId = "s";
  a.type = "EMOTION";
  EXPECT_EQ(box.put(a), 1);
  EXPECT_EQ(a.id, 1);
  LocalState b = a;
  // An id of 0 asks put for a new record. With the copied id 1, put would overwrite the first
  // record, as the later put of a does.
  b.id = 0;
  box.put(b);
  EXPECT_EQ(b.id, 2);
  box.remove(2);
  box.remove(99);  // not stored: nothing happens
  LocalState c{};
  box.put(c);
  // Record 2 had the highest id when it was removed, so counting on from the highest stored id
  // would give 2 again. Getting 3 shows that a removed id is not handed out a second time.
  EXPECT_EQ(c.id, 3);
  a.attemptsCount = 4;
  box.put(a);
  EXPECT_EQ(box.get(1), a);
  EXPECT_FALSE(box.get(2));
  // Records 1 and 3 remain; the second put of a replaced record 1 and added none.
  EXPECT_EQ(box.getAll().size(), 2u);
}

TEST(ObjectStore, QueriesMatchExactlyAndOrder) {
  TempDir dir;
  Box<LocalNfb> box(openStore(dir / "db"));
  // The four records get ids 1 to 4 in this order, and their attempts (5, 0, 2, 1) deliberately
  // follow neither the ids nor the dates.
  for (auto [date, attempts] :
       {std::pair{"2026-01-01 10:00", 5}, {"2026-01-01 10:01", 0}, {"2026_01", 2}, {"2026-01-01 10:00:30", 1}}) {
    LocalNfb nfb;
    nfb.externalSessionId = "s";
    nfb.attemptsCount = attempts;
    nfb.date = date;
    box.put(nfb);
  }
  auto dates = [](const std::vector<LocalNfb>& list) {
    QStringList out;
    for (const auto& n : list) out << n.date;
    return out.join("|");
  };
  EXPECT_EQ(dates(box.query(LocalNfb_::date.startsWith("2026-01-01 10:00"))), "2026-01-01 10:00|2026-01-01 10:00:30");
  // As an SQL LIKE pattern the underscore would stand for any character, so "2026_" would also
  // match the three dates that begin with "2026-".
  EXPECT_EQ(dates(box.query(LocalNfb_::date.startsWith("2026_"))), "2026_01");        // no wildcard
  EXPECT_TRUE(box.query(LocalNfb_::externalSessionId.equals(QString("S"))).empty());  // case-sensitive
  // The record with 0 attempts drops out, and the rest come in ascending order of attempts: 1, 2,
  // 5, which is ids 4, 3, 1.
  EXPECT_EQ(
      dates(box.query(LocalNfb_::externalSessionId.equals(QString("s")) && LocalNfb_::attemptsCount.greaterOrEqual(1),
                      "attemptsCount")),
      "2026-01-01 10:00:30|2026_01|2026-01-01 10:00");
  EXPECT_EQ(box.first(LocalNfb_::date.startsWith(""))->id, 1);
  EXPECT_EQ(box.last(LocalNfb_::date.startsWith(""))->id, 4);
}

TEST(ObjectStore, StoreServiceOpensInItsFolderAndReportsFailures) {
  TempDir dir;
  // Building the service does not touch the disk in a way that fails; the regular file created
  // next takes the place of the parent folder, so init cannot make "db" beneath it.
  StoreService missing(dir / "file" / "db");
  { std::ofstream(dir / "file") << "x"; }
  EXPECT_THROW(missing.store(), StoreError);
  try {
    missing.init();
    FAIL();
  } catch (const StoreError& error) {
    EXPECT_NE(std::string(error.what()).find((dir / "file" / "db").string()), std::string::npos);
  }
  // Neither docs nor the folder below it exists yet, so init has to create the whole path.
  StoreService service(dir / "docs" / "lumaro_local_db");
  service.init();
  EXPECT_TRUE(std::filesystem::exists(dir / "docs" / "lumaro_local_db" / "data.db"));
  EXPECT_EQ(StoreService::defaultFolder().filename(), "lumaro_local_db");
}

}  // namespace
