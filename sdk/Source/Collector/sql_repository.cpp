/*
 * Builds SQL text and runs it on one SQLite connection, with values bound as parameters. The
 * public operations compose a statement with the text builders, collect pointers to their values
 * and hand both to Execute, for a count of changed rows, or to Query, for rows of text. Binding
 * goes by position, so values must be collected in the order in which their placeholders stand in
 * the text. Table names, column names, column types and condition texts enter the statement as
 * they are. SQLite's exceptions leave as DatabaseRepositoryException, with the database name and
 * the primary result code.
 */
#include "Source/Collector/sql_repository.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace kestrel {
namespace detail {

// The base is initialized before the members, so it gets sqliteMessage while the text is still
// whole; the move into the member comes after.
DatabaseRepositoryException::DatabaseRepositoryException(std::string databaseName, std::string sqliteMessage,
                                                         int resultCode, std::source_location location)
    : Exception(sqliteMessage, location),
      databaseName_(std::move(databaseName)),
      sqliteMessage_(std::move(sqliteMessage)),
      resultCode_(resultCode) {}

// The text is the same for every failure; what SQLite said is kept in sqliteMessage_.
const char* DatabaseRepositoryException::what() const noexcept { return "Database repository encountered exception"; }

}  // namespace detail

namespace storage {
namespace {

// A bound "CURRENT_TIMESTAMP" would be stored as plain text, so the keyword goes into the
// statement itself. Such a value uses up no parameter, and Bind has to skip it too.
std::string Placeholder(const SqlValue& value) { return value.IsCurrentTimestamp() ? "CURRENT_TIMESTAMP" : "?"; }

// SQLite numbers parameters from 1, and index moves on only for values that have a "?". For "a",
// the current timestamp and 5, the text holds ?, CURRENT_TIMESTAMP, ?, so 5 goes to parameter 2.
// Counting the timestamp would shift every later value by one.
void Bind(SQLite::Statement& statement, const std::vector<const SqlValue*>& values) {
  int index = 1;
  for (const SqlValue* value : values) {
    if (value->IsCurrentTimestamp()) {
      continue;
    }
    std::visit(
        [&](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            statement.bind(index, v);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            statement.bind(index, static_cast<int64_t>(v));
          } else if constexpr (std::is_same_v<T, std::nullptr_t>) {
            // The overload without a value binds NULL.
            statement.bind(index);
          }
        },
        value->Get());
    ++index;
  }
}

// NULL and empty text both come back as an empty string, so callers cannot tell them apart.
std::string ColumnText(const SQLite::Column& column) {
  if (column.isNull()) {
    return {};
  }
  // SQLite turns a number into its text here, so the integer 42 reads as "42". The blob is fetched
  // before its size because that conversion can change the byte count, and the explicit length
  // keeps embedded zero bytes.
  const auto* bytes = static_cast<const char*>(column.getBlob());
  return bytes ? std::string(bytes, static_cast<std::size_t>(column.getBytes())) : std::string();
}

// The leading space belongs to the clause, so callers put it directly after the preceding text. An
// empty condition yields no clause, and the statement then applies to every row, in UPDATE and
// DELETE as well.
std::string WhereClause(const SqlCondition& condition) {
  return condition.text.empty() ? std::string() : " WHERE " + condition.text;
}

// The pointers borrow from the vector, which must outlive the statement's run and must not be
// resized meanwhile.
std::vector<const SqlValue*> Pointers(const std::vector<SqlValue>& values) {
  std::vector<const SqlValue*> out;
  out.reserve(values.size());
  for (const auto& v : values) {
    out.push_back(&v);
  }
  return out;
}

const SqlCondition kNoCondition{};

}  // namespace

// The suffix becomes part of the name: "users" is stored as "users.db", which GetName returns and
// GetPath appends to the folder.
SQLDatabaseRepository::SQLDatabaseRepository(std::string_view name, std::filesystem::path folder)
    : name_(std::string(name) + ".db"), folder_(std::move(folder)) {}

std::string_view SQLDatabaseRepository::GetName() const { return name_; }

std::filesystem::path SQLDatabaseRepository::GetPath() const { return folder_ / name_; }

// Exactly one threading flag and one cache flag are set. With NOMUTEX, SQLite does not serialize
// use of the connection, so callers must keep it to one thread at a time. NOFOLLOW makes the open
// fail when the path is a symbolic link.
int SQLiteRepository::OpenFlags(bool inMemory, bool fullMutex, bool sharedCache, bool noFollow) {
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
  if (inMemory) {
    flags |= SQLITE_OPEN_MEMORY;
  }
  flags |= fullMutex ? SQLITE_OPEN_FULLMUTEX : SQLITE_OPEN_NOMUTEX;
  flags |= sharedCache ? SQLITE_OPEN_SHAREDCACHE : SQLITE_OPEN_PRIVATECACHE;
  if (noFollow) {
    flags |= SQLITE_OPEN_NOFOLLOW;
  }
  return flags;
}

SQLiteRepository::SQLiteRepository(std::string_view name, const std::filesystem::path& folder, bool inMemory,
                                   bool fullMutex, bool sharedCache, bool noFollow, int busyTimeoutMs)
    : SQLDatabaseRepository(name, folder),
      inMemory_(inMemory),
      fullMutex_(fullMutex),
      sharedCache_(sharedCache),
      noFollow_(noFollow) {
  // An in-memory database has no file whose mode needs setting.
  if (!inMemory_) {
    // A new database file is the user's alone from its first byte (SQLite gives its
    // journals the database's mode); an existing one is left as it stands.
    const int made = ::open(GetPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only the creation matters, so the descriptor is closed at once. A failed open, as for an
    // existing file, is passed over: SQLite's own open below reports what really prevents access.
    if (made >= 0) ::close(made);
  }
  try {
    database_ = std::make_unique<SQLite::Database>(
        GetPath().string(), OpenFlags(inMemory_, fullMutex_, sharedCache_, noFollow_), busyTimeoutMs);
  } catch (const SQLite::Exception& e) {
    // The low byte of an extended result code is its primary code: 266 (SQLITE_IOERR_READ) becomes
    // 10 (SQLITE_IOERR).
    throw detail::DatabaseRepositoryException(std::string(name), e.what(), e.getErrorCode() & 0xFF);
  }
}

// Defined here, where SQLite::Database is a complete type, as destroying database_ requires.
SQLiteRepository::~SQLiteRepository() = default;

// Replaces the timeout given to the constructor, for this connection only.
void SQLiteRepository::SetBusyTimeout(int milliseconds) {
  try {
    database_->setBusyTimeout(milliseconds);
  } catch (const SQLite::Exception& e) {
    throw detail::DatabaseRepositoryException(std::string(GetName()), e.what(), e.getErrorCode() & 0xFF);
  }
}

// Columns "id" INTEGER and "name" TEXT for table t give "CREATE TABLE IF NOT EXISTS t(id INTEGER,
// name TEXT);". An empty column list gives "t()", which SQLite rejects.
std::string SQLiteRepository::CreateTableText(std::string_view table, const ColumnDefinitions& columns,
                                              bool ifNotExists) {
  std::vector<std::string> definitions;
  definitions.reserve(columns.size());
  for (const auto& [name, type] : columns) {
    definitions.push_back(fmt::format("{} {}", name, type));
  }
  return fmt::format("CREATE TABLE {} {}({});", ifNotExists ? "IF NOT EXISTS" : "", table,
                     fmt::join(definitions, ", "));
}

std::string SQLiteRepository::SelectText(std::string_view table, const std::vector<std::string>& columns,
                                         const SqlCondition& condition) {
  const std::string selected = columns.empty() ? std::string("*") : fmt::format("{}", fmt::join(columns, ", "));
  return fmt::format("SELECT {} FROM {}{};", selected, table, WhereClause(condition));
}

// Without columns the list is left out, and the values must then match the table's columns in
// their declared order. Columns name and at, with a text and the current timestamp, give "INSERT
// INTO t (name, at) VALUES (?, CURRENT_TIMESTAMP);".
std::string SQLiteRepository::InsertText(std::string_view table, const std::vector<std::string>& columns,
                                         const std::vector<SqlValue>& values) {
  std::vector<std::string> placeholders;
  placeholders.reserve(values.size());
  for (const auto& v : values) {
    placeholders.push_back(Placeholder(v));
  }
  const std::string columnList = columns.empty() ? std::string() : fmt::format(" ({})", fmt::join(columns, ", "));
  return fmt::format("INSERT INTO {}{} VALUES ({});", table, columnList, fmt::join(placeholders, ", "));
}

// The placeholders of SET come before those of WHERE, so the caller must pass the assigned values
// first and the condition's values after them.
std::string SQLiteRepository::UpdateText(std::string_view table,
                                         const std::vector<std::pair<std::string, const SqlValue*>>& assignments,
                                         const SqlCondition& condition) {
  std::vector<std::string> sets;
  sets.reserve(assignments.size());
  for (const auto& [column, value] : assignments) {
    sets.push_back(fmt::format("{} = {}", column, Placeholder(*value)));
  }
  return fmt::format("UPDATE {} SET {}{};", table, fmt::join(sets, ", "), WhereClause(condition));
}

int SQLiteRepository::Execute(const std::string& text, const std::vector<const SqlValue*>& values,
                              std::source_location location) {
  try {
    SQLite::Statement statement(*database_, text);
    Bind(statement, values);
    // The difference of the totals: SQLite keeps the last count across
    // statements that change no rows (CREATE, ALTER, DROP).
    const int before = database_->getTotalChanges();
    // Steps until the statement is done; rows it may return are dropped.
    while (statement.executeStep()) {
    }
    // With a total of 40 before and 43 after, the result is 3. Rows changed by triggers count too.
    return database_->getTotalChanges() - before;
  } catch (const SQLite::Exception& e) {
    throw detail::DatabaseRepositoryException(std::string(GetName()), e.what(), e.getErrorCode() & 0xFF, location);
  }
}

// Column indexes are zero-based positions in the result; their order and repeats are kept, so {2,
// 0} gives the third column, then the first. A null or empty list gives all columns. The rows are
// copied out before returning, so no open statement holds a read lock afterwards.
SqlRows SQLiteRepository::Query(const std::string& text, const std::vector<const SqlValue*>& values,
                                const std::vector<std::int32_t>* columnIndexes, std::source_location location) {
  try {
    SQLite::Statement statement(*database_, text);
    Bind(statement, values);
    SqlRows rows;
    while (statement.executeStep()) {
      std::vector<std::string> row;
      if (columnIndexes && !columnIndexes->empty()) {
        row.reserve(columnIndexes->size());
        for (const std::int32_t index : *columnIndexes) {
          row.push_back(ColumnText(statement.getColumn(index)));
        }
      } else {
        const int count = statement.getColumnCount();
        row.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
          row.push_back(ColumnText(statement.getColumn(i)));
        }
      }
      rows.push_back(std::move(row));
    }
    return rows;
  } catch (const SQLite::Exception& e) {
    throw detail::DatabaseRepositoryException(std::string(GetName()), e.what(), e.getErrorCode() & 0xFF, location);
  }
}

// Throws when the table already exists. The location passed here, as in the operations below,
// makes an error point at the public operation rather than at Execute.
void SQLiteRepository::CreateTable(std::string_view table, const ColumnDefinitions& columns) {
  Execute(CreateTableText(table, columns, false), {}, std::source_location::current());
}

void SQLiteRepository::CreateTableIfNotExists(std::string_view table, const ColumnDefinitions& columns) {
  Execute(CreateTableText(table, columns, true), {}, std::source_location::current());
}

int SQLiteRepository::AlterTable(std::string_view table, std::string_view alteration) {
  return Execute(fmt::format("ALTER TABLE {} {};", table, alteration), {}, std::source_location::current());
}

// There is no IF EXISTS, so a missing table throws.
int SQLiteRepository::DropTable(std::string_view table) {
  return Execute(fmt::format("DROP TABLE {};", table), {}, std::source_location::current());
}

// SQLite has no TRUNCATE statement; DELETE without a condition empties the table, keeps its
// definition and returns the number of rows removed.
int SQLiteRepository::TruncateTable(std::string_view table) {
  return Execute(fmt::format("DELETE FROM {};", table), {}, std::source_location::current());
}

SqlRows SQLiteRepository::Select(std::string_view table, const std::vector<std::string>& columns) {
  return Query(SelectText(table, columns, kNoCondition), {}, nullptr, std::source_location::current());
}

// Selects "*" and picks columns afterwards, so the indexes are positions in the table's own column
// order. The location comes from the calling overload, which an error then names.
SqlRows SQLiteRepository::SelectIndexes(std::string_view table, const std::vector<std::int32_t>& columnIndexes,
                                        const SqlCondition& condition, std::source_location location) {
  return Query(SelectText(table, {}, condition), Pointers(condition.values), &columnIndexes, location);
}

SqlRows SQLiteRepository::Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes) {
  return SelectIndexes(table, columnIndexes, kNoCondition, std::source_location::current());
}

SqlRows SQLiteRepository::Select(std::string_view table, const std::vector<std::string>& columns,
                                 const SqlCondition& condition) {
  return Query(SelectText(table, columns, condition), Pointers(condition.values), nullptr,
               std::source_location::current());
}

SqlRows SQLiteRepository::Select(std::string_view table, const std::vector<std::int32_t>& columnIndexes,
                                 const SqlCondition& condition) {
  return SelectIndexes(table, columnIndexes, condition, std::source_location::current());
}

SqlRows SQLiteRepository::Select(std::string_view table, const SqlCondition& condition) {
  return Query(SelectText(table, {}, condition), Pointers(condition.values), nullptr, std::source_location::current());
}

int SQLiteRepository::Insert(std::string_view table, const std::vector<SqlValue>& values) {
  return Execute(InsertText(table, {}, values), Pointers(values), std::source_location::current());
}

int SQLiteRepository::Insert(std::string_view table, const std::vector<std::string>& columns,
                             const std::vector<SqlValue>& values) {
  return Execute(InsertText(table, columns, values), Pointers(values), std::source_location::current());
}

// The map's order is unspecified, so one loop fills both lists: the n-th "column = ?" then matches
// the n-th value. Assignments a and b with a condition on id may give "SET b = ?, a = ? WHERE id =
// ?", bound as b, a, id. The pointers refer to the caller's map and condition, which outlive the
// call.
int SQLiteRepository::Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments,
                             const SqlCondition& condition) {
  std::vector<std::pair<std::string, const SqlValue*>> ordered;
  std::vector<const SqlValue*> values;
  for (const auto& [column, value] : assignments) {
    ordered.emplace_back(column, &value);
    values.push_back(&value);
  }
  for (const auto& v : condition.values) {
    values.push_back(&v);
  }
  return Execute(UpdateText(table, ordered, condition), values, std::source_location::current());
}

int SQLiteRepository::Update(std::string_view table, const std::unordered_map<std::string, SqlValue>& assignments) {
  return Update(table, assignments, kNoCondition);
}

// An empty condition deletes every row, as TruncateTable does.
int SQLiteRepository::Delete(std::string_view table, const SqlCondition& condition) {
  return Execute(fmt::format("DELETE FROM {}{};", table, WhereClause(condition)), Pointers(condition.values),
                 std::source_location::current());
}

// Runs work between BEGIN IMMEDIATE and COMMIT. SQLite allows one open transaction per connection,
// so a nested call throws before its work runs. The optional lets the try block cover only the
// start, so exceptions from work reach the caller unchanged.
void SQLiteRepository::InTransaction(const std::function<void()>& work) {
  std::optional<SQLite::Transaction> transaction;
  try {
    // Takes the write lock at once, so a lock held elsewhere is waited for
    // (busy timeout) here rather than failing half-way.
    transaction.emplace(*database_, SQLite::TransactionBehavior::IMMEDIATE);
  } catch (const SQLite::Exception& e) {
    throw detail::DatabaseRepositoryException(std::string(GetName()), e.what(), e.getErrorCode() & 0xFF);
  }
  work();  // a throw rolls the transaction back when it goes
  try {
    transaction->commit();
  } catch (const SQLite::Exception& e) {
    // The transaction does not count as committed when COMMIT throws, so its destructor tries to
    // roll back.
    throw detail::DatabaseRepositoryException(std::string(GetName()), e.what(), e.getErrorCode() & 0xFF);
  }
}

// A sound database answers with the single row "ok", which is filtered out, so an empty result
// means no problem was found.
std::vector<std::string> SQLiteRepository::QuickCheck() {
  std::vector<std::string> problems;
  // The first ten problems are enough to tell why; a badly damaged file has thousands.
  for (auto& row : Query("PRAGMA quick_check(10);", {}, nullptr, std::source_location::current())) {
    if (!row.empty() && row.front() != "ok") {
      problems.push_back(std::move(row.front()));
    }
  }
  return problems;
}

// Names come in the table's column order. SQLite returns no rows for an unknown table, so the
// result is then empty rather than an error.
std::vector<std::string> SQLiteRepository::ColumnNames(std::string_view table) {
  // table_info's second column is the name; the table name is the program's own.
  std::vector<std::string> names;
  for (auto& row : Query(fmt::format("PRAGMA table_info({});", table), {}, nullptr, std::source_location::current())) {
    if (row.size() > 1) {
      names.push_back(std::move(row[1]));
    }
  }
  return names;
}

std::vector<std::string> SQLiteRepository::TableNames() {
  std::vector<std::string> names;
  // In LIKE, "_" matches any single character, so it is escaped to stand for itself. Unescaped,
  // the pattern would also drop a table named "sqlitedata", not just SQLite's internal "sqlite_"
  // tables.
  for (auto& row : Query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
                         "ESCAPE '\\' ORDER BY name;",
                         {}, nullptr, std::source_location::current())) {
    if (!row.empty()) {
      names.push_back(std::move(row.front()));
    }
  }
  return names;
}

// The number arrives as text from Query and is parsed back. A database whose id was not set
// reports 0, the same as the fallback for an empty result.
std::int64_t SQLiteRepository::ApplicationId() {
  const auto rows = Query("PRAGMA application_id;", {}, nullptr, std::source_location::current());
  return rows.empty() || rows.front().empty() ? 0 : std::stoll(rows.front().front());
}

void SQLiteRepository::SetApplicationId(std::int32_t id) {
  Execute(fmt::format("PRAGMA application_id = {};", id), {}, std::source_location::current());
}

}  // namespace storage
}  // namespace kestrel
