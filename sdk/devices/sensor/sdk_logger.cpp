/*
 * Builds the device layer's default spdlog logger and directs its log file to a folder. Both jobs
 * meet in one process-wide distributing sink: the logger is built around it while it may still be
 * empty, and setLogFolder swaps a file sink into it. The two calls can therefore come in either
 * order, and the logger is never rebuilt for a new folder.
 */
#include "devices/sensor/sdk_logger.h"

#include <memory>
#include <vector>

#include <sys/stat.h>

#include <cstdio>

#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "Source/Utils/environment.h"

namespace TsDevice::Utility {
namespace {

// The file part of the logger, empty until its folder is known.
const std::shared_ptr<spdlog::sinks::dist_sink_mt>& FileSlot() {
  static const auto slot = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return slot;
}

std::int32_t BuildLogger() {
  std::vector<spdlog::sink_ptr> sinks;
  sinks.push_back(FileSlot());
  try {
    // The console shows warnings and errors; the file keeps every line.
    auto console = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    console->set_level(spdlog::level::warn);
    sinks.push_back(std::move(console));
  } catch (const std::exception& e) {
    spdlog::warn("Can't init log stdout color: {}", e.what());
  }
  if (!sinks.empty()) {
    auto logger = std::make_shared<spdlog::logger>("sdk_log", sinks.begin(), sinks.end());
    if (auto previous = spdlog::default_logger(); previous) {
      spdlog::drop(previous->name());
    }
    // register_logger throws when the name is already taken, so an earlier sdk_log has to go
    // first.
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

void setLogFolder(const std::filesystem::path& folder) {
  try {
    kestrel::utils::CreatePrivateDirectories(folder);
    spdlog::file_event_handlers privateFile;
    privateFile.after_open = [](const spdlog::filename_t&, std::FILE* opened) {
      if (opened != nullptr) {
        ::fchmod(::fileno(opened), 0600);
      }
    };
    // The file sink is constructed before set_sinks runs, so when opening fails the earlier sinks
    // stay in place. A further call replaces the file instead of adding a second one.
    FileSlot()->set_sinks(
        {std::make_shared<spdlog::sinks::basic_file_sink_mt>((folder / "sdk_log.log").string(), true, privateFile)});
  } catch (const std::exception& e) {
    spdlog::warn("Can't init log file: {}", e.what());
  }
}

void logError(const char* text) { spdlog::error("{}", text != nullptr ? text : ""); }

}  // namespace TsDevice::Utility
