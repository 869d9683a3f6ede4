/*
 * Checks the SQLite repository from two sides: the statement texts its static builders make,
 * compared without opening a database, and the behaviour of a real store in a temporary folder.
 * The fixture gives each of its tests an `items` table, and the tests then judge calls by the rows
 * read back and the counts returned. Failures must surface as repository exceptions carrying the
 * database name, SQLite's message and its result code.
 */
#include "Source/Collector/sql_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestrel::storage {
namespace {

using lumaro::test::TempDir;
using Row = std::vector<std::string>;

class SqlRepositoryTest : public testing::Test {
 protected:
  SqlRepositoryTest() : repo("store", dir.path()) {
    repo.CreateTable("items", {{"id", "TEXT PRIMARY KEY"}, {"count", "INTEGER"}, {"note", "TEXT"}});
  }

  // Must stay declared before `repo`: the folder has to exist when the store opens in it, and
  // members are destroyed in reverse, so the store closes before its folder goes.
  TempDir dir;
  SQLiteRepository repo;
};

TEST(SqlRepositoryText, OpenFlagsAndStatementTexts) {
  EXPECT_EQ(SQLiteRepository::OpenFlags(false, false, false, false), 294918);
  EXPECT_EQ(SQLiteRepository::OpenFlags(true, true, true, true), 2 | 4 | 128 | 65536 | 131072 | 16777216);

  const ColumnDefinitions columns{{"guid", "TEXT PRIMARY KEY"}, {"n", "INTEGER"}};
  // The double space is where IF NOT EXISTS would stand, so the comparison depends on it.
  EXPECT_EQ(SQLiteRepository::CreateTableText("t", columns, false),
            "CREATE TABLE  t(guid TEXT PRIMARY KEY, n INTEGER);");
  EXPECT_EQ(SQLiteRepository::CreateTableText("t", columns, true),
            "CREATE TABLE IF NOT EXISTS t(guid TEXT PRIMARY KEY, n INTEGER);");
  EXPECT_EQ(SQLiteRepository::SelectText("t", {"a", "b"}, {}), "SELECT a, b FROM t;");
  // The condition text goes in verbatim after WHERE, which is why it can carry a LIMIT; its value
  // 1 stays out of the text as a placeholder.
  EXPECT_EQ(SQLiteRepository::SelectText("t", {}, {"a = ? LIMIT 1", {1}}), "SELECT * FROM t WHERE a = ? LIMIT 1;");
  // Four values give three placeholders: the timestamp is written as an SQL keyword, while a null
  // still takes a placeholder.
  EXPECT_EQ(SQLiteRepository::InsertText("t", {}, {"x", 1, CurrentTimestamp{}, nullptr}),
            "INSERT INTO t VALUES (?, ?, CURRENT_TIMESTAMP, ?);");
  EXPECT_EQ(SQLiteRepository::InsertText("t", {"a", "b"}, {"x", 1}), "INSERT INTO t (a, b) VALUES (?, ?);");
  const SqlValue one(1);
  const SqlValue now{CurrentTimestamp{}};
  EXPECT_EQ(SQLiteRepository::UpdateText("t", {{"a", &one}, {"b", &now}}, {"id = ?", {"k"}}),
            "UPDATE t SET a = ?, b = CURRENT_TIMESTAMP WHERE id = ?;");
}

TEST_F(SqlRepositoryTest, HostileTextsRoundTripAsValues) {
  // Spliced into a statement, the third text would close the VALUES list and drop the table.
  const std::vector<std::string> texts = {"it's", "a\"b", "x'); DROP TABLE items; --", "; ;", "SELECT * FROM items"};
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(repo.Insert("items", {std::to_string(i), static_cast<int>(i), texts[i]}), 1);
  }
  for (std::size_t i = 0; i < texts.size(); ++i) {
    const auto rows =
        repo.Select("items", std::vector<std::string>{"note"}, SqlCondition{"id = ?", {std::to_string(i)}});
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][0], texts[i]);
  }
  EXPECT_EQ(repo.Select("items", std::vector<std::string>{"id"}).size(), texts.size());
}

TEST_F(SqlRepositoryTest, SelectByIndexesUpdateDeleteTruncate) {
  repo.Insert("items", {"a", 1, nullptr});
  // Leaves `note` out, so that column is NULL in row b.
  repo.Insert("items", std::vector<std::string>{"id", "count"}, {"b", 2});
  repo.Insert("items", {"c", 3, "n"});

  // An empty index list means all columns; the integer comes back as text and NULL as an empty
  // string.
  EXPECT_THAT(repo.Select("items", std::vector<std::int32_t>{}, SqlCondition{"id = ?", {"a"}}),
              testing::ElementsAre(Row{"a", "1", ""}));
  // Indexes count from zero in table order and may repeat: 2, 0, 0 yields note, id, id.
  EXPECT_THAT(repo.Select("items", std::vector<std::int32_t>{2, 0, 0}, SqlCondition{"id = ?", {"c"}}),
              testing::ElementsAre(Row{"n", "c", "c"}));
  // Rows b (2) and c (3) pass the filter; descending order with a limit of 1 leaves c.
  EXPECT_THAT(repo.Select("items", SqlCondition{"count > ? ORDER BY count DESC LIMIT 1", {1}}),
              testing::ElementsAre(Row{"c", "3", "n"}));

  EXPECT_EQ(repo.Update("items", {{"count", 7}}, SqlCondition{"id = ?", {"zz"}}), 0);
  EXPECT_EQ(repo.Update("items", {{"note", "t"}}), 3);
  EXPECT_EQ(repo.Delete("items", SqlCondition{"id = ?", {"zz"}}), 0);
  EXPECT_EQ(repo.Delete("items", SqlCondition{"id = ?", {"a"}}), 1);
  EXPECT_EQ(repo.TruncateTable("items"), 2);
  EXPECT_TRUE(repo.Select("items", std::vector<std::string>{"id"}).empty());
  // Comes right after a truncate that removed 2 rows, so an earlier statement's count must not
  // show up here.
  EXPECT_EQ(repo.AlterTable("items", "ADD COLUMN extra TEXT"), 0);
  EXPECT_EQ(repo.Select("items", std::vector<std::int32_t>{}).size(), 0u);
}

TEST_F(SqlRepositoryTest, FailuresBecomeRepositoryExceptions) {
  // The existing three-column table wins over this one-column definition, as the three-value
  // insert further down relies on.
  EXPECT_NO_THROW(repo.CreateTableIfNotExists("items", {{"id", "TEXT"}}));
  try {
    repo.CreateTable("items", {{"id", "TEXT"}});
    FAIL() << "CreateTable on an existing table must throw";
  } catch (const detail::DatabaseRepositoryException& e) {
    EXPECT_STREQ(e.what(), "Database repository encountered exception");
    EXPECT_EQ(e.DatabaseName(), "store.db");
    EXPECT_THAT(e.SqliteMessage(), testing::HasSubstr("already exists"));
    EXPECT_EQ(e.ResultCode(), 1);  // SQLITE_ERROR
  }
  repo.Insert("items", {"a", 1, "x"});
  EXPECT_THROW(repo.Insert("items", {"a", 2, "y"}), detail::DatabaseRepositoryException);  // primary key
  EXPECT_THROW(repo.DropTable("missing"), detail::DatabaseRepositoryException);
  EXPECT_EQ(repo.DropTable("items"), 0);
}

TEST(SqlRepositoryOpen, MissingFolderFailsWithTheBareName) {
  TempDir dir;
  try {
    SQLiteRepository repo("store", dir.path() / "absent");
    FAIL() << "opening in a missing folder must throw";
  } catch (const detail::DatabaseRepositoryException& e) {
    // A failed open reports the name as given; once open, the same store is called "store.db".
    EXPECT_EQ(e.DatabaseName(), "store");
    EXPECT_EQ(e.ResultCode(), 14);  // SQLITE_CANTOPEN
  }
  SQLiteRepository repo("store", dir.path());
  EXPECT_EQ(repo.GetName(), "store.db");
  EXPECT_EQ(repo.GetPath(), dir.path() / "store.db");
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "store.db"));
}

}  // namespace
}  // namespace kestrel::storage
