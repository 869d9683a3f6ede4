#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include "Source/Utils/environment.h"
#include "devices/sensor/sdk_logger.h"

namespace kestrel::utils {
namespace {

constexpr std::size_t kMaxLogFileBytes = 5 * 1024 * 1024;
constexpr std::size_t kMaxLogFiles = 3;
constexpr int kNoOverride = -1;
constexpr std::string_view kDefaultLoggerName = "DefaultLogger";
constexpr std::string_view kDeviceLoggerName = "sdk_log";

std::atomic<int> g_levelOverride{kNoOverride};

// One rotating sink per log file for the whole process: loggers that write to
// the same file (the queues of concurrent sessions, the two ends of a session
// channel) share it, so that a rotation by one of them is seen by all and
// lines neither interleave within a file nor go to a file already rotated away.
spdlog::sink_ptr SharedFileSink(const std::filesystem::path& file) {
  static std::mutex mutex;
  static std::map<std::string, std::weak_ptr<spdlog::sinks::rotating_file_sink_mt>> sinks;
  std::error_code ec;
  auto key = std::filesystem::weakly_canonical(file, ec);
  if (ec) {
    key = std::filesystem::absolute(file, ec).lexically_normal();
  }
  const auto name = key.string();
  std::lock_guard lock(mutex);
  if (const auto found = sinks.find(name); found != sinks.end()) {
    if (auto sink = found->second.lock()) {
      return sink;
    }
  }
  std::erase_if(sinks, [](const auto& item) { return item.second.expired(); });
  // The folder and every file it rotates through are the user's alone.
  CreatePrivateDirectories(file.parent_path());
  spdlog::file_event_handlers privateFile;
  privateFile.after_open = [](const spdlog::filename_t&, std::FILE* opened) {
    if (opened != nullptr) {
      ::fchmod(::fileno(opened), 0600);
    }
  };
  auto sink = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(file.string(), kMaxLogFileBytes, kMaxLogFiles,
                                                                     false, privateFile);
  sink->set_level(spdlog::level::debug);  // trace lines never reach a file
  sinks[name] = sink;
  return sink;
}

}  // namespace

std::optional<spdlog::level::level_enum> GetLogLevelOverride() {
  const int value = g_levelOverride.load();
  if (value < 0) {
    return std::nullopt;
  }
  return static_cast<spdlog::level::level_enum>(value);
}

void SetLogLevelOverride(spdlog::level::level_enum level) { g_levelOverride.exchange(static_cast<int>(level)); }

void ClearLogLevelOverride() { g_levelOverride.store(kNoOverride); }

spdlog::level::level_enum LogLevelFromText(std::string_view text) {
  // spdlog's own conversion, which also knows "warn" and "err"; unknown text is off.
  return spdlog::level::from_str(std::string(text));
}

spdlog::logger CreateLogger(std::string_view name, const std::optional<std::filesystem::path>& directory,
                            std::optional<spdlog::level::level_enum> level, std::optional<std::string_view> subFolder) {
  // A logger with a directory writes to its file only; without one, to the console only.
  spdlog::sink_ptr sink;
  if (directory) {
    const std::string_view base = name.substr(0, name.find('-'));
    std::filesystem::path folder = *directory;
    if (subFolder) {
      folder /= *subFolder;
    }
    sink = SharedFileSink(folder / (std::string(base) + ".log"));
  } else {
    sink = std::make_shared<spdlog::sinks::stdout_color_sink_mt>(spdlog::color_mode::automatic);
    sink->set_level(spdlog::level::trace);
  }

  spdlog::logger logger(std::string(name), std::move(sink));
  const auto chosen = level ? *level : GetLogLevelOverride().value_or(spdlog::level::info);
  logger.set_formatter(std::make_unique<spdlog::pattern_formatter>("%+", spdlog::pattern_time_type::utc, "\r\n"));
  logger.set_level(chosen);
  logger.flush_on(chosen);
  return logger;
}

spdlog::logger CreateSessionLogger(std::string_view name, std::string_view sessionFolderName,
                                   std::optional<spdlog::level::level_enum> level) {
  const auto directory = GetLibraryDataDirectory() / GetSessionsFolderName() / std::string(sessionFolderName);
  CreatePrivateDirectories(directory / "Logs");
  return CreateLogger(name, directory, level, "Logs");
}

void SetupDefaultLogger(const std::filesystem::path& dataDirectory) {
  auto logger = std::make_shared<spdlog::logger>(CreateLogger(kDefaultLoggerName, dataDirectory, std::nullopt, "Logs"));
  spdlog::set_default_logger(std::move(logger));
}

namespace {

std::mutex& BacktraceMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<spdlog::logger>& Backtrace() {
  static std::shared_ptr<spdlog::logger> backtrace;
  return backtrace;
}

}  // namespace

std::shared_ptr<spdlog::logger> GetBacktraceLogger() {
  std::lock_guard lock(BacktraceMutex());
  if (!Backtrace()) {
    Backtrace() = std::make_shared<spdlog::logger>(
        CreateLogger("Backtrace", GetLibraryDataDirectory(), spdlog::level::critical, "Logs"));
  }
  return Backtrace();
}

void SetLibraryDataDirectory(const std::filesystem::path& folder) {
  StoreLibraryDataDirectory(folder);
  {
    // Built again in the new folder at its next use.
    std::lock_guard lock(BacktraceMutex());
    Backtrace().reset();
  }
  TsDevice::Utility::setLogFolder(folder / "Logs");
}

void InitializeLibrary() {
  // Nothing is written at load: the folder the client names is known only
  // when its server is made ("Backtrace" is built then).
  TsDevice::Utility::getLogger();
}

void FinalizeLibrary() noexcept {
  try {
    const auto current = spdlog::default_logger();
    const bool ours = current && (current->name() == kDefaultLoggerName || current->name() == kDeviceLoggerName);
    spdlog::drop(std::string(kDefaultLoggerName));
    spdlog::drop(std::string(kDeviceLoggerName));
    if (ours) {
      // Made inside the logging library, so it outlives this one.
      spdlog::set_default_logger(spdlog::stdout_color_mt(""));
    }
  } catch (...) {
    // Nothing may escape an unloading library.
  }
}

}  // namespace kestrel::utils
