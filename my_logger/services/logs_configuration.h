#pragma once

#include "my_logger/models/log_config.h"

namespace my_logger {

// Holds the logger's current configuration; one per process, made at first use.
class LogsConfiguration {
 public:
  static LogsConfiguration& instance();

  LogConfig config;
};

}  // namespace my_logger
