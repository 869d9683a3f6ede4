#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <spdlog/logger.h>

namespace kestrel::session {

// A running session keeps "session_upload.json" in its folder: where its files
// go and the device texts of its upload addresses. The session's own stop
// removes it; a folder that still has it after the process ended (or whose
// "session.dat" has no end time) belongs to a session that a kill ended.
struct SessionUploadMarker {
  std::string platformAddress;
  std::int32_t deviceType = 0;
  std::string firmware;
  std::string serialNumber;
};

inline constexpr const char* kSessionUploadMarkerName = "session_upload.json";

// Written by the session's start step, which keeps the returned descriptor
// (a lock on the marker, -1 when it could not be written or locked) until its
// stop: a start-up in another process or another server leaves a folder whose
// marker is locked alone. A failure is logged and the session goes on.
int WriteSessionUploadMarker(const std::filesystem::path& sessionFolder, const SessionUploadMarker& marker,
                             spdlog::logger& logger);
// Removes the marker and gives its lock up (`lock` may be -1).
void RemoveSessionUploadMarker(const std::filesystem::path& sessionFolder, int lock);

// One session finished at start, with what its uploads need.
struct InterruptedSession {
  std::string uuid;
  std::filesystem::path folder;
  SessionUploadMarker marker;
  // Whether "session_eeg.h5" opens (and so is uploaded).
  bool recordingReadable = false;
  // "session.dat" as written now, compact; empty when the folder has none.
  std::string description;
};

// Finishes the sessions that a killed process left in the sessions folder, as
// their stop would have: "session.dat" gets its end time (the last write to
// the folder's files) and "interrupted": true in "sessionInfo", an absent
// "user_activity.json" is written without marks, and the marker goes. The
// records in "session_eeg.h5" stay as they are. A recording that does not
// open is set aside as "session_eeg.h5.unreadable", so that no listing trips
// on it again. A session that another process (or another server of this
// one) still runs, its marker or its recording locked, is left alone. Folders are read, never followed
// through links. Never throws; what fails is logged and the scan goes on.
std::vector<InterruptedSession> FinalizeInterruptedSessions(const std::filesystem::path& sessionsFolder,
                                                            spdlog::logger& logger);

}  // namespace kestrel::session
