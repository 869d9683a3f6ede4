#pragma once

#include <optional>
#include <source_location>
#include <string_view>
#include <utility>

#include <QString>

#include "my_logger/models/log.h"
#include "my_logger/models/log_config.h"
#include "my_logger/models/log_level.h"

namespace my_logger {

// The application's logger. Called from the UI thread.
class MyLogger {
 public:
  // Hands one record to the store and the console and returns; it reports no failure.
  // Levels OFF and ALL write nothing. An absent class or method name is taken from the
  // calling function: the class that holds it and its name (an empty class name for a
  // free function; scopes named in lower case are namespaces, not classes).
  static void log(std::optional<QString> className, DataLogType dataLogType, std::optional<QString> methodName,
                  const QString& message, LogLevel logLevel,
                  std::source_location location = std::source_location::current());

  // Makes the configuration the current one.
  static void applyConfig(const LogConfig& config);

  // The class and method names in a function's signature as the compiler writes it:
  // "void app::Screen::build()" gives {"Screen", "build"}, "void report()" {"", "report"}.
  static std::pair<QString, QString> callerNames(std::string_view functionName);

 private:
  static void _log(std::optional<QString> className, DataLogType dataLogType, std::optional<QString> methodName,
                   const QString& message, LogLevel logLevel, const std::source_location& location);
};

}  // namespace my_logger
