/*
 * Exercises the SQLite store of log records against real files in a temporary folder. The fixture
 * hands `LogsDatabase` a function that names the folder; tests insert records, select them with
 * conditions and look at the results or at the files on disk. Operations report failure through
 * their result, so tests check `has_value()` before they read a value. Covered are time order, the
 * lower time bound, file permissions, a second opening, and stores that are damaged or cannot be
 * opened.
 */
#include "my_logger/services/logs_database.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include <SQLiteCpp/Database.h>

#include "app/support/app_utils_time_zone.h"
#include "support/temp_dir.h"

namespace my_logger {
namespace {

using lumaro::test::TempDir;

// Records are stamped some milliseconds after 16 December 2026, 11:05:09 UTC.
constexpr qint64 kBase = 1797419109000;

Log Record(qint64 millis, const char* text) {
  Log log;
  log.text = QString::fromLatin1(text);
  log.timeInMillis = kBase + millis;
  log.logLevel = LogLevel::INFO;
  return log;
}

std::vector<QString> Texts(const std::vector<Log>& logs) {
  std::vector<QString> texts;
  for (const Log& log : logs) {
    texts.push_back(log.text.value_or(QString()));
  }
  return texts;
}

class LogsDatabaseTest : public testing::Test {
 protected:
  // Declared before `database` because the folder function reads it; members are destroyed in
  // reverse order, so the store also goes first.
  TempDir dir;
  LogsDatabase database{[this] { return QString::fromStdString((dir.path() / "support").string()); }};
};

TEST_F(LogsDatabaseTest, EmptyStoreSelectsNothing) {
  const auto logs = database.select(LogFilter::all().generate());
  ASSERT_TRUE(logs.has_value()) << logs.error().toStdString();
  EXPECT_TRUE(logs->empty());
}

TEST_F(LogsDatabaseTest, RecordsComeBackOldestFirstWhateverTheInsertOrder) {
  const auto first = database.insert(Record(3000, "c"));
  ASSERT_TRUE(first.has_value());
  const auto second = database.insert(Record(1000, "a"));
  ASSERT_TRUE(second.has_value());
  // Ids follow the order of insertion, not the time: the earlier record, stored second, has the
  // larger id.
  EXPECT_GT(*second, *first);
  ASSERT_TRUE(database.insert(Record(2000, "b")).has_value());

  const auto logs = database.select(LogFilter::all().generate());
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(Texts(*logs), (std::vector<QString>{"a", "b", "c"}));
}

TEST_F(LogsDatabaseTest, SelectionKeepsRecordsAfterTheStartTime) {
  for (qint64 millis : {999, 1000, 1001}) {
    ASSERT_TRUE(database.insert(Record(millis, std::to_string(millis).c_str())).has_value());
  }
  // The bound is exclusive: of 999, 1000 and 1001, a limit of 1000 keeps just the last.
  const auto logs = database.select({StoreCondition{QStringLiteral("timeInMillis"), kBase + 1000}});
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(Texts(*logs), (std::vector<QString>{"1001"}));
  // Only known fields can be selected on.
  EXPECT_FALSE(database.select({StoreCondition{QStringLiteral("text) OR (1=1"), 0}}).has_value());
}

TEST_F(LogsDatabaseTest, DeleteAllEmptiesTheStore) {
  ASSERT_TRUE(database.insert(Record(1, "x")).has_value());
  ASSERT_TRUE(database.deleteAll().has_value());
  const auto logs = database.select(LogFilter::all().generate());
  ASSERT_TRUE(logs.has_value());
  EXPECT_TRUE(logs->empty());
}

TEST_F(LogsDatabaseTest, StoreFileIsReadableByTheUserOnly) {
  ASSERT_TRUE(database.insert(Record(1, "x")).has_value());
  EXPECT_EQ(database.path(), QString::fromStdString((dir.path() / "support" / "my_logger.db").string()));
  // In write-ahead mode SQLite keeps the `-wal` and `-shm` files beside the database while a
  // connection is open. The `-wal` file can hold whole records, so its mode matters as much as the
  // main file's.
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const auto path = dir.path() / "support" / (std::string("my_logger.db") + suffix);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode & 0777, 0600u) << path;
  }
  struct stat folder {};
  ASSERT_EQ(::stat((dir.path() / "support").c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0077, 0u);
}

TEST_F(LogsDatabaseTest, OpenWidensNoPermissionsOfAnExistingFile) {
  std::filesystem::create_directories(dir.path() / "support");
  const auto path = dir.path() / "support" / "my_logger.db";
  // SQLite accepts an empty file as a new database, so the insert can use this one; its mode has
  // to drop from 0644 to 0600.
  std::ofstream(path).close();
  std::filesystem::permissions(path, std::filesystem::perms(0644));
  ASSERT_TRUE(database.insert(Record(1, "x")).has_value());
  EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all, std::filesystem::perms(0600));
}

TEST_F(LogsDatabaseTest, RecordsSurviveReopening) {
  ASSERT_TRUE(database.insert(Record(5, "kept")).has_value());
  // A second store object opens the same file while the fixture's object still exists, so it must
  // find the record on disk and not in memory.
  LogsDatabase reopened([this] { return QString::fromStdString((dir.path() / "support").string()); });
  const auto logs = reopened.select(LogFilter::all().generate());
  ASSERT_TRUE(logs.has_value());
  EXPECT_EQ(Texts(*logs), (std::vector<QString>{"kept"}));
}

TEST_F(LogsDatabaseTest, UnreadableRecordFailsTheWholeSelection) {
  Log odd = Record(1, "x");
  ASSERT_TRUE(database.insert(odd).has_value());
  // Goes past `insert`, which takes a typed level and so could not store the unknown name LOUD.
  auto db = database.database();
  ASSERT_TRUE(db.has_value());
  (*db)->exec(R"(UPDATE my_logger SET value = '{"logLevel":"LOUD"}')");
  EXPECT_FALSE(database.select(LogFilter::all().generate()).has_value());
}

TEST(LogsDatabase, StoreThatCannotOpenFailsEveryOperationQuickly) {
  TempDir dir;
  // An ordinary file stands where a parent folder is needed, so `file/sub` cannot be created.
  const auto blocker = dir.path() / "file";
  std::ofstream(blocker).close();
  LogsDatabase database([&] { return QString::fromStdString((blocker / "sub").string()); });
  EXPECT_FALSE(database.insert(Record(1, "x")).has_value());
  EXPECT_FALSE(database.select({}).has_value());
  EXPECT_FALSE(database.deleteAll().has_value());

  LogsDatabase noFolder([] { return QString(); });
  EXPECT_FALSE(noFolder.insert(Record(1, "x")).has_value());
}

TEST(LogFilter, AllStartsAtTheYear2000InLocalTime) {
  // 1 January 2000, 00:00 at +03:00 is 31 December 1999, 21:00 UTC.
  lumaro::test::ScopedTimeZone zone("<+03>-3");
  const auto conditions = LogFilter::all().generate();
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0].field, QLatin1String("timeInMillis"));
  // In POSIX zone rules the sign is reversed, so `-3` means three hours ahead of UTC: 946684800000
  // - 10800000 = 946674000000.
  EXPECT_EQ(conditions[0].greaterThan, 946674000000);
}

}  // namespace
}  // namespace my_logger
