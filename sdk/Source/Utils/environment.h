#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/common.h>
#include <spdlog/logger.h>

namespace kestrel::utils {

// The library's data folder: $XDG_DATA_HOME (or ~/.local/share, the home
// folder taken from the user database when HOME is not set) joined with
// "Kestrel Data"; the current folder joined with "Kestrel Data" when neither is
// known. Computed on every call; nothing is created here. Throws
// std::filesystem::filesystem_error when the current folder cannot be read.
std::filesystem::path GetApplicationDataDirectory();

// The folder of the library's process-wide files: the crash trace
// "Logs/Backtrace.log", the device layer's "Logs/sdk_log.log", the FFT wisdom,
// session logs and the configuration store of Configs::Instance(). It is the
// data folder of the newest server (the folder its client named), and
// GetApplicationDataDirectory() before any server. Nothing is created here.
std::filesystem::path GetLibraryDataDirectory();
// Called by each server with its data folder: the process-wide files follow it
// (the crash trace and the device layer's log move there).
void SetLibraryDataDirectory(const std::filesystem::path& folder);
// Only the folder that GetLibraryDataDirectory() answers (SetLibraryDataDirectory's first step).
void StoreLibraryDataDirectory(const std::filesystem::path& folder);

// Creates the folder and its missing parents, each made readable by the user
// alone (0700): the library's folders hold health data. Folders that exist
// keep their modes. Throws std::filesystem::filesystem_error on failure.
void CreatePrivateDirectories(const std::filesystem::path& folder);
// Makes an existing folder or file of the library readable by the user alone
// (0700 for folders, 0600 for files); a link is never followed. Never throws.
void RestrictToUser(const std::filesystem::path& path);

// "Sessions"
std::string GetSessionsFolderName();

// The process-wide clock's 100 ns ticks since 1970 divided by 10,000.
std::int64_t GetTimeMilliseconds();
std::uint32_t GetProcessId();
// "Linux"
std::string GetOSName();

// UTF-8 <-> UTF-16. Both throw std::range_error on text that cannot be converted.
std::string WideToUtf8(std::u16string_view text);
std::u16string Utf8ToWide(std::string_view text);

// A named logger. With a directory it writes only to the rotating file
// "<name up to the first '-'>.log" in directory[/subFolder] (5 MiB, 3 files,
// file level debug); loggers of the same file share one sink, so they rotate it
// together. Without a directory it writes only to the colour console. The level
// is the one given, else the process-wide override, else info. The logger is not
// registered; its owner keeps it. Throws spdlog::spdlog_ex when the file cannot
// be opened.
spdlog::logger CreateLogger(std::string_view name, const std::optional<std::filesystem::path>& directory = std::nullopt,
                            std::optional<spdlog::level::level_enum> level = std::nullopt,
                            std::optional<std::string_view> subFolder = std::nullopt);

// A logger of one session, writing to <library data folder>/Sessions/<session>/Logs.
// Throws std::filesystem::filesystem_error when that folder cannot be made.
spdlog::logger CreateSessionLogger(std::string_view name, std::string_view sessionFolderName,
                                   std::optional<spdlog::level::level_enum> level = std::nullopt);

// Makes "DefaultLogger" (file "Logs/DefaultLogger.log" under dataDirectory) the
// process's default logger.
void SetupDefaultLogger(const std::filesystem::path& dataDirectory);

// The process-wide level that loggers built afterwards take when they are given none.
std::optional<spdlog::level::level_enum> GetLogLevelOverride();
void SetLogLevelOverride(spdlog::level::level_enum level);
// Forgets the override (loggers built afterwards fall back to info).
void ClearLogLevelOverride();

// spdlog's name conversion: "trace" .. "off", "warn", "err"; any other text gives off.
spdlog::level::level_enum LogLevelFromText(std::string_view text);

// The process-wide "Backtrace" logger (critical lines only, "Logs/Backtrace.log"
// under the data folder), built on first use.
std::shared_ptr<spdlog::logger> GetBacktraceLogger();

// Load-time set-up of the library: the "Backtrace" logger and the device layer's
// logger. The shared library calls it when it is loaded; safe to call again.
void InitializeLibrary();
// Unload-time tear-down of the shared library: the loggers it put into the
// logging library's registry (the default logger among them) carry sinks whose
// code lives in the library, so they are dropped and a plain console logger made
// by the logging library becomes the default. Never throws.
void FinalizeLibrary() noexcept;

// Crash handler for SIGSEGV, SIGABRT, SIGINT and SIGTERM and for std::terminate:
// writes the call stack to "Backtrace" and aborts. SIGINT and SIGTERM are no
// crashes: they put back the handler that was installed before and raise the
// signal again for it. Remove puts back exactly the handlers that were
// installed before. Called on one thread (the server's).
void InstallCrashHandler();
void RemoveCrashHandler();

}  // namespace kestrel::utils
