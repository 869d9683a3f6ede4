#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>

#include <spdlog/logger.h>

namespace kestrel::utils {

// Session folders are kept for 60 days after their creation.
inline constexpr std::int64_t kSessionFolderMaxAgeSec = 5'184'000;
// How often the server looks for outdated session folders.
inline constexpr float kSessionCleanupPeriodSec = 7200.0F;

// The creation time of a folder in whole seconds since 1970: its birth time
// where the file system records one, else its last modification time. The
// entry itself is read, never the target of a symbolic link. The error is the
// errno of the failed call.
std::expected<std::int64_t, int> GetCreationTimeSec(const std::filesystem::path& path);

// Removes every folder directly inside sessionsFolder that was created 60 days
// (kSessionFolderMaxAgeSec) or more before now (kestrel::utils::Now). Plain
// files and symbolic links are left alone, whatever their age or target, and
// removal never follows a link found inside a folder. A folder whose age cannot
// be read is kept (logged with its errno); a folder that cannot be removed is
// logged and the scan goes on; a folder that cannot be listed ends the run
// with "Failed to clean session data: {}". Never throws.
void RemoveOutdatedSessions(const std::filesystem::path& sessionsFolder, spdlog::logger& logger);

}  // namespace kestrel::utils
