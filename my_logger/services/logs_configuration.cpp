/*
 * Hands every caller the same mutable configuration, built at first call.
 */
#include "my_logger/services/logs_configuration.h"

namespace my_logger {

LogsConfiguration& LogsConfiguration::instance() {
  static LogsConfiguration _singleton;
  return _singleton;
}

}  // namespace my_logger
