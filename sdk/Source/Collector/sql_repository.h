#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "Include/Utils/exception.h"

namespace SQLite {
class Database;
}

namespace kestrel {
namespace detail {

// A SQLite failure of one repository call. what() is always "Database
// repository encountered exception"; the database name, SQLite's message and
// its primary result code tell what happened.
class DatabaseRepositoryException : public Exception {
 public:
  DatabaseRepositoryException(std::string databaseName, std::string sqliteMessage, int resultCode,
                              std::source_location location = std::source_location::current());

  const char* what() const noexcept override;
  const std::string& DatabaseName() const noexcept { return databaseName_; }
  const std::string& SqliteMessage() const noexcept { return sqliteMessage_; }
  int ResultCode() const noexcept { return resultCode_; }

 private:
  std::string databaseName_;
  std::string sqliteMessage_;
  int resultCode_;
};

}  // namespace detail

namespace storage {

// SQLite's current-timestamp keyword: the database writes its own UTC time.
struct CurrentTimestamp {
  bool operator==(const CurrentTimestamp&) const = default;
};

// One statement parameter: text (UTF-8), 64-bit integer, null or the current
// timestamp. Texts, integers and nulls are bound; the timestamp is written into
// the statement as CURRENT_TIMESTAMP.
class SqlValue {
 public:
  using Value = std::variant<std::nullptr_t, std::string, std::int64_t, CurrentTimestamp>;

  SqlValue() : value_(nullptr) {}
  SqlValue(std::nullptr_t) : value_(nullptr) {}
  SqlValue(std::string text) : value_(std::move(text)) {}
  SqlValue(const char* text) : value_(std::string(text)) {}
  SqlValue(std::string_view text) : value_(std::string(text)) {}
  SqlValue(std::int64_t number) : value_(number) {}
  SqlValue(int number) : value_(static_cast<std::int64_t>(number)) {}
  SqlValue(CurrentTimestamp now) : value_(now) {}

  const Value& Get() const noexcept { return value_; }
  bool IsCurrentTimestamp() const noexcept { return std::holds_alternative<CurrentTimestamp>(value_); }

 private:
  Value value_;
};

// The text after WHERE, written by the program with a '?' for every value (it
// may end with ORDER BY and LIMIT), and the values bound to the '?' in order.
// An empty text means no WHERE clause.
struct SqlCondition {
  std::string text;
  std::vector<SqlValue> values;
};

using SqlRows = std::vector<std::vector<std::string>>;
using ColumnDefinitions = std::vector<std::pair<std::string, std::string>>;

// A table-oriented view of one database file. Table names, column names,
// column definitions, alteration texts and condition texts are written by the
// program and placed into the statement as they are; values are always bound.
// Every call is one statement; a SQLite failure throws
// detail::DatabaseRepositoryException and changes nothing further.
class SQLDatabaseRepository {
 public:
  // name: the file name without ".db"; the folder is not created.
  SQLDatabaseRepository(std::string_view name, std::filesystem::path folder);
  virtual ~SQLDatabaseRepository() = default;
  SQLDatabaseRepository(const SQLDatabaseRepository&) = delete;
  SQLDatabaseRepository& operator=(const SQLDatabaseRepository&) = delete;

  // The file name, "<name>.db".
  virtual std::string_view GetName() const;
  // The folder joined with the file name.
  std::filesystem::path GetPath() const;

  virtual void CreateTable(std::string_view table, const ColumnDefinitions& columns) = 0;
  // Does nothing when the table exists.
  virtual void CreateTableIfNotExists(std::string_view table, const ColumnDefinitions& columns) = 0;
  virtual int AlterTable(std::string_view table, std::string_view alteration) = 0;
  virtual int DropTable(std::string_view table) = 0;
  // Deletes every row; returns how many there were.
  virtual int TruncateTable(std::string_view table) = 0;
  // Each row holds the selected columns as texts (null gives an empty text).
  virtual SqlRows Select(std::string_view table, const std::vector<std::string>& columns) = 0;
  // Selects every column and returns those at the indexes, in the order given
  // (repeats allowed); no indexes return every column.
  virtual SqlRows Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes) = 0;
  virtual SqlRows Select(std::string_view table, const std::vector<std::string>& columns,
                         const SqlCondition& condition) = 0;
  virtual SqlRows Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes,
                         const SqlCondition& condition) = 0;
  virtual SqlRows Select(std::string_view table, const SqlCondition& condition) = 0;
  virtual int Insert(std::string_view table, const std::vector<SqlValue>& values) = 0;
  virtual int Insert(std::string_view table, const std::vector<std::string>& columns,
                     const std::vector<SqlValue>& values) = 0;
  virtual int Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments,
                     const SqlCondition& condition) = 0;
  virtual int Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments) = 0;
  virtual int Delete(std::string_view table, const SqlCondition& condition) = 0;

 private:
  std::string name_;
  std::filesystem::path folder_;
};

// The repository over one SQLite file, opened read-write and created when
// missing. A database locked elsewhere makes a statement wait up to the busy
// timeout (none by default: it fails at once with SQLITE_BUSY).
// Without fullMutex the connection has no mutex: one thread at a time.
class SQLiteRepository final : public SQLDatabaseRepository {
 public:
  // Throws detail::DatabaseRepositoryException (naming `name` without ".db")
  // when the file cannot be opened, for example in a folder that does not exist.
  SQLiteRepository(std::string_view name, const std::filesystem::path& folder, bool inMemory = false,
                   bool fullMutex = false, bool sharedCache = false, bool noFollow = false, int busyTimeoutMs = 0);
  ~SQLiteRepository() override;

  // How long a statement waits for a lock that another connection holds.
  void SetBusyTimeout(int milliseconds);

  // The SQLite opening flags for the four switches (294918 with all off).
  static int OpenFlags(bool inMemory, bool fullMutex, bool sharedCache, bool noFollow);

  // The statement texts the operations run.
  static std::string CreateTableText(std::string_view table, const ColumnDefinitions& columns, bool ifNotExists);
  static std::string SelectText(std::string_view table, const std::vector<std::string>& columns,
                                const SqlCondition& condition);
  static std::string InsertText(std::string_view table, const std::vector<std::string>& columns,
                                const std::vector<SqlValue>& values);
  static std::string UpdateText(std::string_view table,
                                const std::vector<std::pair<std::string, const SqlValue*>>& assignments,
                                const SqlCondition& condition);

  void CreateTable(std::string_view table, const ColumnDefinitions& columns) override;
  void CreateTableIfNotExists(std::string_view table, const ColumnDefinitions& columns) override;
  int AlterTable(std::string_view table, std::string_view alteration) override;
  int DropTable(std::string_view table) override;
  int TruncateTable(std::string_view table) override;
  SqlRows Select(std::string_view table, const std::vector<std::string>& columns) override;
  SqlRows Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes) override;
  SqlRows Select(std::string_view table, const std::vector<std::string>& columns,
                 const SqlCondition& condition) override;
  SqlRows Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes,
                 const SqlCondition& condition) override;
  SqlRows Select(std::string_view table, const SqlCondition& condition) override;
  int Insert(std::string_view table, const std::vector<SqlValue>& values) override;
  int Insert(std::string_view table, const std::vector<std::string>& columns,
             const std::vector<SqlValue>& values) override;
  int Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments,
             const SqlCondition& condition) override;
  int Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments) override;
  int Delete(std::string_view table, const SqlCondition& condition) override;

  // Runs `work` in one write transaction on this connection (the write lock
  // taken at its start): committed when it
  // returns, rolled back when it throws (the exception goes on).
  void InTransaction(const std::function<void()>& work);

  // The problems (at most ten) SQLite's quick check finds in the file; empty when it is sound.
  // Throws detail::DatabaseRepositoryException when the file is not a database.
  std::vector<std::string> QuickCheck();
  // The column names of a table in declaration order; empty when it does not exist.
  std::vector<std::string> ColumnNames(std::string_view table);
  // The names of the database's tables, SQLite's own left out, in name order.
  std::vector<std::string> TableNames();
  // The number an application keeps in the file's header to say the file is
  // its own (0 when none was set).
  std::int64_t ApplicationId();
  void SetApplicationId(std::int32_t id);

 private:
  int Execute(const std::string& text, const std::vector<const SqlValue*>& values, std::source_location location);
  SqlRows Query(const std::string& text, const std::vector<const SqlValue*>& values,
                const std::vector<std::int32_t>* columnIndexes, std::source_location location);
  SqlRows SelectIndexes(std::string_view table, const std::vector<std::int32_t>& columnIndexes,
                        const SqlCondition& condition, std::source_location location);

  bool inMemory_;
  bool fullMutex_;
  bool sharedCache_;
  bool noFollow_;
  std::unique_ptr<SQLite::Database> database_;
};

}  // namespace storage
}  // namespace kestrel
