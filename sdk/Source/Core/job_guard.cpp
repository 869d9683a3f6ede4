/*
 * Turns an exception that leaves a job into a log entry and a false result.
 */
#include "Source/Core/job_guard.h"

#include "Include/Utils/exception.h"

namespace kestrel::event::detail {

bool RunGuarded(spdlog::logger& logger, std::move_only_function<void()>& job) noexcept {
  try {
    job();
    return true;
  } catch (...) {
    LogCurrentException(logger);
  }
  return false;
}

}  // namespace kestrel::event::detail
