#pragma once

#include <expected>
#include <optional>

#include <QString>
#include <nlohmann/json.hpp>

#include "my_logger/models/log_config.h"
#include "my_logger/models/log_level.h"

namespace my_logger {

// One record of the log store.
struct Log {
  std::optional<QString> className;
  std::optional<QString> methodName;
  std::optional<QString> text;
  std::optional<QString> timestamp;  // local time of creation, in the configured format
  std::optional<QString> exception;
  std::optional<DataLogType> dataLogType;
  std::optional<qint64> timeInMillis;  // milliseconds since the Unix epoch
  std::optional<LogLevel> logLevel;
  std::optional<QString> stacktrace;

  // The stored form: the nine keys in their fixed order, enumerations as bare names,
  // absent fields as null.
  nlohmann::ordered_json toJson() const;

  // Reads the stored form back. Fails when a field has the wrong type or an enumeration
  // name matches no value.
  static std::expected<Log, QString> fromJson(const nlohmann::json& json);

  // The configured line template rendered with this record, followed by "\n"; secrets
  // in the message, exception and stack trace are masked. Absent texts render empty.
  QString toString(const LogConfig& config) const;
  // The same under the logger's current configuration (what the console and exported
  // files show).
  QString toString() const;

  bool operator==(const Log&) const = default;
};

}  // namespace my_logger
