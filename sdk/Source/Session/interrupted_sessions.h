#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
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
// A marker is a few hundred bytes; anything larger is not one of ours.
inline constexpr std::size_t kSessionUploadMarkerLimit = 64 * 1024;
// The longest collector address a marker may carry.
inline constexpr std::size_t kUploadAddressLimit = 4096;
// "session.dat" holds the description and the client's extra (64 KB at most).
inline constexpr std::size_t kSessionDescriptionLimit = 4 * 1024 * 1024;

// The marker's text read back; the reason when it is not a marker: not a JSON
// object, or a member of the wrong type (an absent member keeps its default).
std::expected<SessionUploadMarker, std::string> ParseSessionUploadMarker(std::string_view text);

// Written by the session's start step, which keeps the returned descriptor
// (a lock on the marker, -1 when it could not be written or locked) until its
// stop: a start-up in another process or another server leaves a folder whose
// marker is locked alone. A failure is logged and the session goes on.
int WriteSessionUploadMarker(const std::filesystem::path& sessionFolder, const SessionUploadMarker& marker,
                             spdlog::logger& logger);
// Replaces the marker of a running session whole (when the device has been
// identified): the new file is locked before it takes the name, then the old
// lock is given up, so the name never stands unlocked. Gives the new lock, or
// `lock` unchanged when the new file could not be written (the old one stays).
int RewriteSessionUploadMarker(const std::filesystem::path& sessionFolder, const SessionUploadMarker& marker, int lock,
                               spdlog::logger& logger);
// Removes the marker and gives its lock up (`lock` may be -1).
void RemoveSessionUploadMarker(const std::filesystem::path& sessionFolder, int lock);

// One session finished at start, with what its uploads need.
struct InterruptedSession {
  std::string uuid;
  std::filesystem::path folder;
  // From the marker, or, when it was damaged or missing, the address the
  // queue knows for the session and the device type of its description.
  SessionUploadMarker marker;
  // Whether "session_eeg.h5" opens with records (and so is uploaded).
  bool recordingReadable = false;
  // Whether it opens but holds no record: it stays in the folder, is not
  // uploaded, and the description says "emptyRecording": true.
  bool recordingEmpty = false;
  // "session.dat" as written now, compact; empty when the folder has none.
  std::string description;
};

// What the finishing asks of the upload queue.
struct InterruptedSessionUploads {
  // The collector address an earlier request of the session went to (its
  // base, without the session's path), for a session whose marker is lost.
  std::function<std::optional<std::string>(const std::string& uuid)> findAddress;
  // Stores the session's uploads as one chain, all or none; false when the
  // queue could not take them now (the session is then finished again, and
  // queued, at a later start).
  std::function<bool(const InterruptedSession&)> queue;
};

// Finishes the sessions that a killed process left in the sessions folder, as
// their stop would have: "session.dat" gets its end time (the last write to
// the folder's files) and "interrupted": true in "sessionInfo", an absent
// "user_activity.json" is written without marks, the uploads are queued and
// the marker goes, in that order. The records in "session_eeg.h5" stay as they
// are; a recording without a record stays too, and is not uploaded. A
// recording that does not open is set aside as
// "session_eeg.h5.unreadable", so that no listing trips on it again.
//
// Each folder is finished under its own lock (flock on the folder), after its
// files are read again under that lock, so two processes starting together
// finish every session once. A session that another process (or another
// server of this one) still runs, its marker or its recording locked, is left
// alone. Only regular files are read, within a bound, never through a link:
// a marker that is a link, a folder, a FIFO, too large, not JSON or of the
// wrong types is set aside as "session_upload.json.damaged-<UTC time>" and the
// session is finished from what the folder holds; a link, folder or FIFO in
// place of "session.dat" or "user_activity.json" is set aside the same way. A
// stray marker in a session that ended normally is set aside and changes
// nothing else. Stops between folders when `stop` is requested. Never throws;
// what fails is logged and the scan goes on.
std::vector<InterruptedSession> FinalizeInterruptedSessions(const std::filesystem::path& sessionsFolder,
                                                            spdlog::logger& logger,
                                                            const InterruptedSessionUploads& uploads,
                                                            std::stop_token stop = {});

}  // namespace kestrel::session
