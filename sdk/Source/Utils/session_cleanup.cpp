/*
 * Deletes the folders under a sessions folder once they are old enough. Each folder's age comes
 * from statx, and a failure with one folder is logged before the scan moves on. An exception, such
 * as from opening the sessions folder, ends the scan in the outer catch.
 */
#include "Source/Utils/session_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "Include/Utils/time.h"

namespace kestrel::utils {

std::expected<std::int64_t, int> GetCreationTimeSec(const std::filesystem::path& path) {
  struct statx info {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) != 0) {
    return std::unexpected(errno);
  }
  // statx can succeed without a birth time; stx_mask tells which fields were filled in, so it is
  // checked before either time is used.
  if ((info.stx_mask & STATX_BTIME) != 0) {
    return static_cast<std::int64_t>(info.stx_btime.tv_sec);
  }
  if ((info.stx_mask & STATX_MTIME) != 0) {
    return static_cast<std::int64_t>(info.stx_mtime.tv_sec);
  }
  return std::unexpected(ENODATA);
}

void RemoveOutdatedSessions(const std::filesystem::path& sessionsFolder, spdlog::logger& logger) {
  logger.info("Removing outdated sessions");
  try {
    const std::int64_t now = ToTicks(Now()) / kTicksPerSecond;
    for (const auto& entry : std::filesystem::directory_iterator(sessionsFolder)) {
      // symlink_status: a link to a folder is not a folder of ours.
      if (!std::filesystem::is_directory(entry.symlink_status())) {
        continue;
      }
      const auto name = entry.path().filename().string();
      const auto created = GetCreationTimeSec(entry.path());
      if (!created) {
        logger.error("Failed to retrieve \"{}\" directory creation time. ErrorNo: {}", name, created.error());
        continue;
      }
      // At an age of 5,183,999 seconds the folder stays, at 5,184,000 it goes. A creation time
      // ahead of now gives a negative age, and the folder stays.
      if (now - *created <= kSessionFolderMaxAgeSec - 1) {
        continue;
      }
      logger.debug("Removing directory \"{}\"", name);
      // With an error_code, a failed removal is reported here instead of thrown, so the scan can
      // continue.
      std::error_code ec;
      // remove_all deletes links it meets inside, never what they point to.
      std::filesystem::remove_all(entry.path(), ec);
      if (ec) {
        logger.error("Failed to remove directory \"{}\", error: {}", name, ec.message());
      }
    }
  } catch (const std::exception& e) {
    logger.error("Failed to clean session data: {}", e.what());
  }
}

}  // namespace kestrel::utils
