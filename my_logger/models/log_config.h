#pragma once

#include <vector>

#include <QString>

#include "my_logger/models/log_level.h"

namespace my_logger {

// The logger's configuration; defaults as the logger starts.
struct LogConfig {
  std::vector<LogLevel> enabledLevels{LogLevel::ALL,    LogLevel::TRACE,   LogLevel::DEBUG,
                                      LogLevel::INFO,   LogLevel::WARNING, LogLevel::ERROR,
                                      LogLevel::SEVERE, LogLevel::FATAL,   LogLevel::OFF};
  LogLevel minimumLevel = LogLevel::INFO;
  QString defaultLogTypeText = QStringLiteral("NONE");
  QString lineTemplate = QStringLiteral(
      "{{time}} {{level}} [{{class}}:{{method}}] DataLogType.{{dataLogType}} -> {{message}} "
      "{{exception}} {{stacktrace}}");
  EncryptionType encryptionType = EncryptionType::NONE;
  // A date pattern in LDML letters; empty for the standard date-time form.
  QString timeFormat;
};

}  // namespace my_logger
