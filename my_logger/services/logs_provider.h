#pragma once

#include <expected>
#include <functional>
#include <vector>

#include <QString>

#include "my_logger/models/log.h"
#include "my_logger/services/logs_configuration.h"
#include "my_logger/services/logs_database.h"

namespace my_logger {

// Filters, prints and stores records. One per process, made at first use.
// Used from the UI thread only.
class LogsProvider {
 public:
  // Receives each printed line (it ends with "\n"). Without one (the process's default
  // provider) the lines go to Qt's message log, warnings and worse as warnings, so the
  // console filter shows those and keeps the rest in the console log file.
  using Console = std::function<void(const QString& line)>;

  static LogsProvider& instance();
  // Makes `provider` the process's provider until it is called again; nullptr restores
  // the default one. For tests.
  static void setInstance(LogsProvider* provider);

  LogsProvider(LogsDatabase& database, LogsConfiguration& configuration, Console console);

  const LogConfig& config() const { return configuration_.config; }

  // Drops a record below the minimum level; otherwise masks its secrets, prints its text
  // form and stores it. A store failure is reported once on standard error and never
  // reaches the caller.
  void write(const Log& log);

  // Every record since 1 January 2000, oldest first.
  std::expected<std::vector<Log>, QString> getAll();

  // Removes every stored record; a failure is reported on standard error.
  void deleteAll();

 private:
  bool _isLogLevelValid(const Log& log) const;
  void reportStoreFailure(const QString& error);

  LogsDatabase& database_;
  LogsConfiguration& configuration_;
  Console console_;
  bool storeFailureReported_ = false;
};

}  // namespace my_logger
