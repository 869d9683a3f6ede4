#include "Source/Session/interrupted_sessions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <system_error>

#include <H5Cpp.h>
#include <nlohmann/json.hpp>

#include "Source/Session/activity_tracker.h"

namespace kestrel::session {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingName = "session_eeg.h5";
constexpr const char* kDescriptionName = "session.dat";
constexpr const char* kActivityName = "user_activity.json";

std::optional<nlohmann::json> ReadJson(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) {
    return std::nullopt;
  }
  auto document = nlohmann::json::parse(in, nullptr, false);
  if (document.is_discarded()) {
    return std::nullopt;
  }
  return document;
}

// Writes beside the file and renames over it, so that a failure (a full
// disk) leaves the earlier text whole.
bool ReplaceText(const fs::path& file, const std::string& text) {
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << text;
    out.flush();
    if (!out) {
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return false;
    }
  }
  std::error_code error;
  fs::rename(temporary, file, error);
  return !error;
}

// Whether a live owner holds the file's lock: a running session its marker,
// HDF5 a recording it writes.
bool IsLocked(const fs::path& file) {
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    return false;
  }
  const bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

bool RecordingOpens(const fs::path& file) {
  try {
    H5::Exception::dontPrint();
    H5::H5File recording(file.string(), H5F_ACC_RDONLY);
    // A file without its EEG dataset (cut short before it was made) is no recording.
    return recording.nameExists("eeg4_datasetName");
  } catch (const H5::Exception&) {
    return false;
  }
}

// The session's end as well as it can be known: the last write to its files.
std::int64_t LastWriteMicroseconds(const fs::path& folder) {
  std::optional<fs::file_time_type> last;
  for (const char* name : {kRecordingName, kDescriptionName}) {
    std::error_code error;
    const auto time = fs::last_write_time(folder / name, error);
    if (!error && (!last || time > *last)) {
      last = time;
    }
  }
  if (!last) {
    return 0;
  }
  const auto system = std::chrono::file_clock::to_sys(*last);
  return std::chrono::duration_cast<std::chrono::microseconds>(system.time_since_epoch()).count();
}

// A folder's session was ended by a kill: its marker is still there, or its
// description was never given an end time.
bool WasInterrupted(const fs::path& folder, const std::optional<nlohmann::json>& description) {
  std::error_code error;
  if (fs::exists(folder / kSessionUploadMarkerName, error)) {
    return true;
  }
  if (!description || !description->is_object()) {
    return false;
  }
  const auto info = description->find("sessionInfo");
  if (info == description->end() || !info->is_object()) {
    return false;
  }
  const auto end = info->find("endUTCUnixTimestamp");
  return end != info->end() && end->is_number_integer() && end->get<std::int64_t>() == 0;
}

SessionUploadMarker ReadMarker(const fs::path& folder) {
  SessionUploadMarker marker;
  const auto document = ReadJson(folder / kSessionUploadMarkerName);
  if (!document || !document->is_object()) {
    return marker;
  }
  marker.platformAddress = document->value("platformAddress", std::string());
  marker.deviceType = document->value("deviceType", 0);
  marker.firmware = document->value("firmware", std::string());
  marker.serialNumber = document->value("serialNumber", std::string());
  return marker;
}

std::optional<InterruptedSession> Finalize(const fs::path& folder, std::optional<nlohmann::json> description,
                                           spdlog::logger& logger) {
  const auto uuid = folder.filename().string();
  const fs::path recording = folder / kRecordingName;
  std::error_code error;
  const bool hasRecording = fs::is_regular_file(fs::symlink_status(recording, error));
  if (IsLocked(folder / kSessionUploadMarkerName) || (hasRecording && IsLocked(recording))) {
    return std::nullopt;
  }

  InterruptedSession session;
  session.uuid = uuid;
  session.folder = folder;
  session.marker = ReadMarker(folder);
  const std::int64_t end = LastWriteMicroseconds(folder);

  if (hasRecording) {
    session.recordingReadable = RecordingOpens(recording);
    if (!session.recordingReadable) {
      fs::rename(recording, folder / (std::string(kRecordingName) + ".unreadable"), error);
      logger.warn("Session {} was interrupted and its recording does not open; set aside{}", uuid,
                  error ? " failed: " + error.message() : std::string());
    }
  }

  if (!fs::exists(folder / kActivityName, error)) {
    ActivityTracker tracker;
    WriteUserActivity(folder, utils::FromMicroseconds(end), tracker, logger);
  }

  if (description && description->is_object()) {
    auto& info = (*description)["sessionInfo"];
    if (info.is_object()) {
      info["endUTCUnixTimestamp"] = end;
      info["interrupted"] = true;
    }
    if (!ReplaceText(folder / kDescriptionName,
                     description->dump(1, ' ', false, nlohmann::json::error_handler_t::replace))) {
      logger.error("Session {} was interrupted; its description could not be rewritten", uuid);
    }
    session.description = description->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  }

  RemoveSessionUploadMarker(folder, -1);
  logger.info("Session {} was interrupted; finished at start", uuid);
  return session;
}

}  // namespace

int WriteSessionUploadMarker(const fs::path& sessionFolder, const SessionUploadMarker& marker, spdlog::logger& logger) {
  const std::string text = nlohmann::json{
      {"platformAddress", marker.platformAddress},
      {"deviceType", marker.deviceType},
      {"firmware", marker.firmware},
      {"serialNumber",
       marker.serialNumber}}.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  // Locked before it gets its name, so that no start-up ever sees it unlocked
  // while the session runs (the lock stays with the file through the rename).
  const fs::path file = sessionFolder / kSessionUploadMarkerName;
  const fs::path temporary = file.string() + ".new";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  bool written = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t count = ::write(fd, text.data() + done, text.size() - done);
    written = count > 0;
    done += written ? static_cast<std::size_t>(count) : 0;
  }
  std::error_code error;
  if (written) {
    fs::rename(temporary, file, error);
  }
  if (!written || error) {
    logger.error("Error writing {}", kSessionUploadMarkerName);
    fs::remove(temporary, error);
    if (fd >= 0) {
      ::close(fd);
    }
    return -1;
  }
  return fd;
}

void RemoveSessionUploadMarker(const fs::path& sessionFolder, int lock) {
  std::error_code ignored;
  fs::remove(sessionFolder / kSessionUploadMarkerName, ignored);
  if (lock >= 0) {
    ::close(lock);
  }
}

std::vector<InterruptedSession> FinalizeInterruptedSessions(const fs::path& sessionsFolder, spdlog::logger& logger) {
  std::vector<InterruptedSession> finished;
  std::error_code error;
  fs::directory_iterator it(sessionsFolder, error);
  for (; !error && it != fs::directory_iterator(); it.increment(error)) {
    const auto& entry = *it;
    try {
      // A link to a folder is not a session of ours.
      std::error_code statusError;
      if (!fs::is_directory(entry.symlink_status(statusError)) || entry.path().filename() == "Logs") {
        continue;
      }
      auto description = ReadJson(entry.path() / kDescriptionName);
      if (!WasInterrupted(entry.path(), description)) {
        continue;
      }
      if (auto session = Finalize(entry.path(), std::move(description), logger)) {
        finished.push_back(std::move(*session));
      }
    } catch (const std::exception& e) {
      logger.error("Interrupted session {} could not be finished: {}", entry.path().filename().string(), e.what());
    }
  }
  return finished;
}

}  // namespace kestrel::session
