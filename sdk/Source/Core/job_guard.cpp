#include "Source/Core/job_guard.h"

#include <exception>

#include "Include/Utils/exception.h"

namespace kestrel::event::detail {

bool RunGuarded(spdlog::logger& logger, std::move_only_function<void()>& job) noexcept {
  try {
    try {
      job();
      return true;
    } catch (const Exception& e) {
      LogException(logger, e);
    } catch (const std::exception& e) {
      logger.error("Error: {}", e.what());
    } catch (...) {
      logger.error("Error: unknown exception");
    }
  } catch (...) {
    // Logging itself failed; nothing more can be reported.
  }
  return false;
}

}  // namespace kestrel::event::detail
