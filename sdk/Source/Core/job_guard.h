#pragma once

#include <functional>

#include <spdlog/logger.h>

namespace kestrel::event::detail {

// Runs a job and logs on `logger` whatever escapes it, so that one failing job
// never ends the thread or the batch it runs in. Returns false when the job threw.
bool RunGuarded(spdlog::logger& logger, std::move_only_function<void()>& job) noexcept;

}  // namespace kestrel::event::detail
