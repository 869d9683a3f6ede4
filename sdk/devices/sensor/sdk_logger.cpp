#include "devices/sensor/sdk_logger.h"

#include <memory>
#include <vector>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

namespace TsDevice::Utility {
namespace {

std::int32_t BuildLogger() {
  std::vector<spdlog::sink_ptr> sinks;
  try {
    sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_mt>("logs/sdk_log.log", true));
  } catch (const std::exception& e) {
    spdlog::warn("Can't init log file: {}", e.what());
  }
  try {
    sinks.push_back(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic));
  } catch (const std::exception& e) {
    spdlog::warn("Can't init log stdout color: {}", e.what());
  }
  if (!sinks.empty()) {
    auto logger = std::make_shared<spdlog::logger>("sdk_log", sinks.begin(), sinks.end());
    if (auto previous = spdlog::default_logger(); previous) {
      spdlog::drop(previous->name());
    }
    spdlog::drop("sdk_log");
    spdlog::register_logger(logger);
    spdlog::set_default_logger(logger);
  }
  spdlog::set_level(spdlog::level::debug);
  return 1;
}

}  // namespace

std::int32_t getLogger() {
  static const std::int32_t built = BuildLogger();
  return built;
}

void logError(const char* text) { spdlog::error("{}", text != nullptr ? text : ""); }

}  // namespace TsDevice::Utility
