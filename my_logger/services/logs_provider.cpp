/*
 * Takes each record through one path: level check, masking, printing, then storing. Both outputs
 * get the same masked copy, and printing comes first, so a failing store does not cost the printed
 * line. Reading and deleting go straight to the database, and failures of write and delete share
 * one report flag.
 */
#include "my_logger/services/logs_provider.h"

#include <algorithm>
#include <cstdio>

#include <QDebug>

#include "my_logger/utils/secret_mask.h"

namespace my_logger {
namespace {

LogsProvider* overrideInstance = nullptr;

// Comparing levels this way relies on LogLevel's enumerators standing in order of rising severity.
int Position(LogLevel level) { return static_cast<int>(level); }

// Into Qt's message log, whose handler decides what the console shows: a warning or worse
// as a warning, the rest as information.
void PrintToMessageLog(const QString& line, LogLevel level) {
  // The trailing newline is dropped because Qt's message output ends the line itself.
  const QString text = line.endsWith(QLatin1Char('\n')) ? line.chopped(1) : line;
  if (Position(level) >= Position(LogLevel::WARNING)) {
    qWarning().noquote() << text;
  } else {
    qInfo().noquote() << text;
  }
}

std::optional<QString> Masked(const std::optional<QString>& text) {
  return text ? std::optional<QString>(maskSecrets(*text)) : std::nullopt;
}

}  // namespace

LogsProvider& LogsProvider::instance() {
  // Tested before the static below, so the default provider is not built while a replacement is
  // set.
  if (overrideInstance != nullptr) {
    return *overrideInstance;
  }
  static LogsProvider _singleton(LogsDatabase::instance(), LogsConfiguration::instance(), Console{});
  return _singleton;
}

// The pointer is not owned: the provider must outlive its use here.
void LogsProvider::setInstance(LogsProvider* provider) { overrideInstance = provider; }

LogsProvider::LogsProvider(LogsDatabase& database, LogsConfiguration& configuration, Console console)
    : database_(database), configuration_(configuration), console_(std::move(console)) {}

bool LogsProvider::_isLogLevelValid(const Log& log) const {
  const LogConfig& current = config();
  if (!log.logLevel || Position(*log.logLevel) < Position(current.minimumLevel)) {
    return false;
  }
  return std::ranges::find(current.enabledLevels, current.minimumLevel) != current.enabledLevels.end();
}

void LogsProvider::write(const Log& log) {
  if (!_isLogLevelValid(log)) {
    return;
  }
  // The caller's record is const and stays unmasked; only this copy reaches the outputs.
  Log masked = log;
  masked.text = Masked(log.text);
  masked.exception = Masked(log.exception);
  masked.stacktrace = Masked(log.stacktrace);
  if (console_) {
    console_(masked.toString(config()));
  } else {
    // The level can be read without a test, since a record lacking one was turned away above.
    PrintToMessageLog(masked.toString(config()), *log.logLevel);
  }
  if (auto stored = database_.insert(masked); !stored) {
    reportStoreFailure(stored.error());
  }
}

std::expected<std::vector<Log>, QString> LogsProvider::getAll() {
  return database_.select(LogFilter::all().generate());
}

void LogsProvider::deleteAll() {
  if (auto deleted = database_.deleteAll(); !deleted) {
    reportStoreFailure(deleted.error());
  }
}

void LogsProvider::reportStoreFailure(const QString& error) {
  // After the first failure, later ones from either write() or deleteAll() stay silent for this
  // provider's lifetime.
  if (storeFailureReported_) {
    return;
  }
  storeFailureReported_ = true;
  std::fprintf(stderr, "my_logger: the log store failed: %s\n", error.toUtf8().constData());
}

}  // namespace my_logger
