#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <QString>

#include "my_logger/models/log.h"
#include "my_logger/models/log_filter.h"

namespace SQLite {
class Database;
}

namespace my_logger {

// The local log store "my_logger" in the file "my_logger.db": records as JSON maps under
// increasing integer keys. The file is opened (and made) at the first insert, select or
// delete and stays open; it is readable and writable by the user only.
// Used from the UI thread only. Every operation completes before it returns.
class LogsDatabase {
 public:
  static constexpr auto kStoreName = "my_logger";
  static constexpr auto kFileName = "my_logger.db";

  // The process's store, in the application-support folder.
  static LogsDatabase& instance();

  // A store in the folder that `folder` names when the store is first opened.
  explicit LogsDatabase(std::function<QString()> folder);
  ~LogsDatabase();
  LogsDatabase(const LogsDatabase&) = delete;
  LogsDatabase& operator=(const LogsDatabase&) = delete;

  // The open database. When opening fails, the failure is kept and every later call
  // gives it at once (the store is not tried again in this run).
  std::expected<SQLite::Database*, QString> database();

  // Appends the record's JSON form; gives its new key.
  std::expected<qint64, QString> insert(const Log& log);

  // The records matching every condition, ordered by "timeInMillis" (records without it
  // first), then by key. A record that cannot be read back fails the whole selection.
  std::expected<std::vector<Log>, QString> select(const std::vector<StoreCondition>& conditions);

  // Removes every record.
  std::expected<void, QString> deleteAll();

  // The path of the store file, once opening has been tried.
  const QString& path() const { return path_; }

 private:
  std::expected<void, QString> _setup();

  std::function<QString()> folder_;
  QString path_;
  std::unique_ptr<SQLite::Database> database_;
  std::optional<QString> openError_;
};

}  // namespace my_logger
