/*
 * Finds session folders whose session was cut off, brings their files into a finished state and
 * hands their uploads to the caller's queue. A running session holds an exclusive lock on its
 * upload marker, so a marker that can be locked belongs to a session that is gone. For each
 * folder, FolderFinisher takes the folder's lock, inspects marker, description and recording, and
 * then repairs what is left. The marker is removed only after the uploads are queued, so that a
 * start cut short can be repeated by the next one.
 */
#include "Source/Session/interrupted_sessions.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <limits>
#include <optional>
#include <system_error>
#include <utility>

#include <H5Cpp.h>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"
#include "Source/Session/activity_tracker.h"
#include "Source/Utils/safe_file_read.h"

namespace kestrel::session {
namespace {

namespace fs = std::filesystem;

constexpr const char* kRecordingName = "session_eeg.h5";
constexpr const char* kDescriptionName = "session.dat";
constexpr const char* kActivityName = "user_activity.json";

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) {
      ::close(fd_);
    }
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  // The source is left with -1, so just one of the two closes the descriptor.
  Descriptor(Descriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Descriptor& operator=(Descriptor&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) {
        ::close(fd_);
      }
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  int Get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int Release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

// What stands at a path, not following a link.
enum class Kind { Missing, Regular, Link, Folder, Other };

Kind KindOf(const fs::path& path, struct stat* out = nullptr) {
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) {
    // Only a name that does not exist counts as missing. Other failures, such as a denied
    // permission, give Other, so callers do not take the name as free.
    return errno == ENOENT ? Kind::Missing : Kind::Other;
  }
  if (out) {
    *out = status;
  }
  if (S_ISLNK(status.st_mode)) {
    return Kind::Link;
  }
  if (S_ISDIR(status.st_mode)) {
    return Kind::Folder;
  }
  return S_ISREG(status.st_mode) ? Kind::Regular : Kind::Other;
}

const char* KindText(Kind kind) {
  switch (kind) {
    case Kind::Link: return "a symbolic link";
    case Kind::Folder: return "a folder";
    case Kind::Other: return "not a regular file";
    case Kind::Missing:
    case Kind::Regular: break;
  }
  return "";
}

void SetAsideLogged(const fs::path& file, const std::string& uuid, std::string_view reason, spdlog::logger& logger) {
  if (const auto aside = utils::SetAsideDamaged(file)) {
    logger.warn("Session {}: {} is damaged ({}); moved it to {}", uuid, file.filename().string(), reason,
                aside->filename().string());
  } else {
    logger.error("Session {}: {} is damaged ({}) and could not be moved aside: {}", uuid, file.filename().string(),
                 reason, std::system_category().message(errno));
  }
}

// Whether a live owner holds the file's lock: HDF5 a recording it writes.
bool IsLocked(const fs::path& file) {
  auto fd = utils::OpenRegularFileNoFollow(file);
  // A file that cannot be opened counts as not locked; what is wrong with it shows when it is
  // inspected.
  if (!fd) {
    return false;
  }
  const Descriptor held(*fd);
  // A shared lock is refused while another holder has an exclusive one. If it is granted, it goes
  // again when `held` closes on return.
  return ::flock(held.Get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

enum class Recording { Unreadable, Empty, Records };

Recording InspectRecording(const fs::path& file) {
  try {
    // Keeps HDF5 from printing its error stack for a damaged file, which is an expected case here.
    H5::Exception::dontPrint();
    H5::H5File recording(file.string(), H5F_ACC_RDONLY);
    // A file without its EEG dataset (cut short before it was made) is no recording.
    if (!recording.nameExists("eeg4_datasetName")) {
      return Recording::Unreadable;
    }
    // One killed before its first block reached the file holds nothing to send.
    const H5::DataSet eeg = recording.openDataSet("eeg4_datasetName");
    // The number of points is the product of the dimensions, so a dataset with channels but no
    // rows gives 0 and counts as empty.
    return eeg.getSpace().getSimpleExtentNpoints() > 0 ? Recording::Records : Recording::Empty;
  } catch (const H5::Exception&) {
    return Recording::Unreadable;
  }
}

// The session's end as well as it can be known: the last write to its files
// (regular files only; a link's target says nothing of the session).
std::int64_t LastWriteMicroseconds(const fs::path& folder) {
  std::optional<std::int64_t> last;
  for (const char* name : {kRecordingName, kDescriptionName}) {
    struct stat status {};
    if (KindOf(folder / name, &status) != Kind::Regular) {
      continue;
    }
    // Seconds and nanoseconds are joined into microseconds: 2 s and 500,000 ns give 2,000,500.
    const std::int64_t us =
        static_cast<std::int64_t>(status.st_mtim.tv_sec) * 1'000'000 + status.st_mtim.tv_nsec / 1000;
    if (!last || us > *last) {
      last = us;
    }
  }
  // 0 tells Finish that neither file could give a time.
  return last.value_or(0);
}

// The marker as found under the folder's lock.
struct MarkerState {
  enum class State { Missing, Live, Valid, Damaged } state = State::Missing;
  SessionUploadMarker marker;
  std::string reason;  // why it is damaged
  Descriptor lock;     // a shared lock on a valid or damaged regular marker
};

// Decides from the name, the lock and the text, in that order. A Missing or Live result means the
// marker's text was not read; the descriptor travels in the result, so the shared lock lasts as
// long as the caller keeps it.
MarkerState InspectMarker(const fs::path& folder) {
  MarkerState found;
  const fs::path file = folder / kSessionUploadMarkerName;
  struct stat named {};
  const Kind kind = KindOf(file, &named);
  if (kind == Kind::Missing) {
    return found;
  }
  // Damaged is assumed from here on, so each early return below has to set only its reason.
  found.state = MarkerState::State::Damaged;
  if (kind != Kind::Regular) {
    found.reason = KindText(kind);
    return found;
  }
  auto fd = utils::OpenRegularFileNoFollow(file);
  if (!fd) {
    found.reason = fd.error().message;
    return found;
  }
  found.lock = Descriptor(*fd);
  struct stat opened {};
  // A session holds its marker with an exclusive lock, which makes the shared one fail. Differing
  // inode or device numbers mean that a rename put another file under the name between lstat and
  // open, so this descriptor says nothing about the current marker.
  if (::flock(found.lock.Get(), LOCK_SH | LOCK_NB) != 0 || ::fstat(found.lock.Get(), &opened) != 0 ||
      opened.st_ino != named.st_ino || opened.st_dev != named.st_dev) {
    // Its session runs (or has just put a new marker in its place).
    found.state = MarkerState::State::Live;
    return found;
  }
  // Read through the locked descriptor, not the path, so the text comes from the very file that
  // was checked.
  const auto text = utils::ReadRegularFile(found.lock.Get(), kSessionUploadMarkerLimit);
  if (!text) {
    found.reason = text.error().message;
    return found;
  }
  auto marker = ParseSessionUploadMarker(*text);
  if (!marker) {
    found.reason = marker.error();
    return found;
  }
  found.state = MarkerState::State::Valid;
  found.marker = std::move(*marker);
  return found;
}

// "session.dat" as found: missing, damaged (with the reason) or a JSON object.
struct DescriptionState {
  enum class State { Missing, Damaged, Read } state = State::Missing;
  std::string reason;
  nlohmann::json document;
};

DescriptionState ReadDescription(const fs::path& folder) {
  DescriptionState found;
  auto text = utils::ReadRegularFileNoFollow(folder / kDescriptionName, kSessionDescriptionLimit);
  if (!text) {
    // A missing file keeps the default state and is no damage; any other refusal, such as a link
    // in its place, is.
    if (text.error().reason != utils::FileRefusal::Missing) {
      found.state = DescriptionState::State::Damaged;
      found.reason = text.error().message;
    }
    return found;
  }
  auto document = nlohmann::json::parse(*text, nullptr, false);
  if (document.is_discarded() || !document.is_object()) {
    found.state = DescriptionState::State::Damaged;
    found.reason = document.is_discarded() ? "not JSON" : "not a JSON object";
    return found;
  }
  found.state = DescriptionState::State::Read;
  found.document = std::move(document);
  return found;
}

// The end time the description gives, when it has one of the right type.
std::optional<std::int64_t> EndTime(const DescriptionState& description) {
  if (description.state != DescriptionState::State::Read) {
    return std::nullopt;
  }
  const auto info = description.document.find("sessionInfo");
  if (info == description.document.end() || !info->is_object()) {
    return std::nullopt;
  }
  const auto end = info->find("endUTCUnixTimestamp");
  if (end == info->end() || !end->is_number_integer()) {
    return std::nullopt;
  }
  // An end of 0 is returned as a value, not as nullopt: Run treats a description that says 0
  // differently from one that says nothing.
  return end->get<std::int64_t>();
}

std::int32_t DescribedDeviceType(const DescriptionState& description) {
  if (description.state != DescriptionState::State::Read) {
    return 0;
  }
  const auto device = description.document.find("deviceInfo");
  if (device == description.document.end() || !device->is_object()) {
    return 0;
  }
  const auto type = device->find("deviceType");
  if (type == device->end() || !type->is_number_integer()) {
    return 0;
  }
  const auto value = type->get<std::int64_t>();
  // Compared as 64 bits before narrowing: 3,000,000,000 would not fit into 32 bits and gives 0, as
  // does a missing or negative type.
  return value >= 0 && value <= std::numeric_limits<std::int32_t>::max() ? static_cast<std::int32_t>(value) : 0;
}

std::string MarkerText(const SessionUploadMarker& marker) {
  // The replace handler swaps invalid UTF-8 for a replacement character; the default handler would
  // throw.
  return nlohmann::json{{"platformAddress", marker.platformAddress},
                        {"deviceType", marker.deviceType},
                        {"firmware", marker.firmware},
                        {"serialNumber", marker.serialNumber}}
      .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Writes the marker text to "<marker>.new", locked before it takes the
// marker's name; the locked descriptor, or -1.
int WriteLockedMarker(const fs::path& sessionFolder, const SessionUploadMarker& marker) {
  const fs::path file = sessionFolder / kSessionUploadMarkerName;
  const fs::path temporary = file.string() + ".new";
  ::unlink(temporary.c_str());
  // O_EXCL demands a new file, which is why a leftover of an earlier attempt is unlinked first.
  // The lock is taken while the file still has its temporary name, so the marker's name never
  // leads to an unlocked file of a running session.
  Descriptor fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (fd.Get() < 0 || ::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
    ::unlink(temporary.c_str());
    return -1;
  }
  const std::string text = MarkerText(marker);
  bool written = true;
  // Continues after short writes: if 50 of 120 bytes are taken, the next call starts at byte 50
  // with 70 left. An interrupted call is repeated; any other error, or a count of 0, ends the loop
  // as a failure.
  for (std::size_t done = 0; written && done < text.size();) {
    const ssize_t count = ::write(fd.Get(), text.data() + done, text.size() - done);
    written = count > 0 || (count < 0 && errno == EINTR);
    done += count > 0 ? static_cast<std::size_t>(count) : 0;
  }
  // The rename replaces an existing marker in one step. When anything fails before it, the old
  // marker stays as it was.
  if (!written || ::rename(temporary.c_str(), file.c_str()) != 0) {
    ::unlink(temporary.c_str());
    return -1;
  }
  // Closing the descriptor would drop the lock, so it is handed to the caller open.
  return fd.Release();
}

// Handles one folder: Run decides whether its session was interrupted, and Finish does the
// changes. It keeps references to the folder path, logger and callbacks, so it must not outlive
// them.
class FolderFinisher {
 public:
  FolderFinisher(const fs::path& folder, spdlog::logger& logger, const InterruptedSessionUploads& uploads)
      : folder_(folder), uuid_(folder.filename().string()), logger_(logger), uploads_(uploads) {}

  std::optional<InterruptedSession> Run() {
    // One process at a time per folder; the loser leaves it to the winner.
    const Descriptor folderLock(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (folderLock.Get() < 0 || ::flock(folderLock.Get(), LOCK_EX | LOCK_NB) != 0) {
      return std::nullopt;
    }
    // Everything is read again here, under the lock: what another process
    // finished a moment ago is seen as finished.
    auto marker = InspectMarker(folder_);
    if (marker.state == MarkerState::State::Live) {
      return std::nullopt;
    }
    auto description = ReadDescription(folder_);
    const auto end = EndTime(description);
    // False both for an end of 0 and for a description that is missing, damaged or without an end
    // time.
    const bool endedNormally = end && *end != 0;
    switch (marker.state) {
      case MarkerState::State::Missing:
        // A session of an older version that a kill ended had no marker.
        if (!end || *end != 0) {
          return std::nullopt;
        }
        break;
      case MarkerState::State::Damaged:
        if (endedNormally) {
          // A stray file in a finished session: it says nothing of the session.
          SetAsideLogged(folder_ / kSessionUploadMarkerName, uuid_, marker.reason, logger_);
          return std::nullopt;
        }
        break;
      // A valid marker goes on even when the description has an end time, since it shows that the
      // uploads have not been queued yet. `endedNormally` then keeps Finish from changing that
      // time.
      case MarkerState::State::Valid:
      case MarkerState::State::Live: break;
    }
    const fs::path recording = folder_ / kRecordingName;
    const Kind recordingKind = KindOf(recording);
    if (recordingKind == Kind::Regular && IsLocked(recording)) {
      return std::nullopt;  // still written by a live process
    }
    // `folderLock` stays in scope during this call, so the folder remains locked until all its
    // files are dealt with.
    return Finish(std::move(marker), std::move(description), endedNormally, recordingKind);
  }

 private:
  // The steps depend on their order: damaged files go aside first, the end time is taken before
  // anything rewrites the description, and the marker goes last.
  std::optional<InterruptedSession> Finish(MarkerState marker, DescriptionState description, bool endedNormally,
                                           Kind recordingKind) {
    InterruptedSession session;
    session.uuid = uuid_;
    session.folder = folder_;
    if (marker.state == MarkerState::State::Damaged) {
      SetAsideLogged(folder_ / kSessionUploadMarkerName, uuid_, marker.reason, logger_);
    }
    if (description.state == DescriptionState::State::Damaged) {
      SetAsideLogged(folder_ / kDescriptionName, uuid_, description.reason, logger_);
    }
    // Without a file to tell, the session ended before now.
    const std::int64_t written = LastWriteMicroseconds(folder_);
    const std::int64_t end = written != 0 ? written : utils::ToMicroseconds(utils::Now());

    const fs::path recording = folder_ / kRecordingName;
    // Only a regular file is opened; for a link or folder both flags stay false and the name is
    // set aside below.
    if (recordingKind == Kind::Regular) {
      const Recording found = InspectRecording(recording);
      session.recordingReadable = found == Recording::Records;
      session.recordingEmpty = found == Recording::Empty;
    }
    if (session.recordingEmpty) {
      logger_.info("Session {} was interrupted before its recording held a record; it stays local, not uploaded",
                   uuid_);
    } else if (recordingKind != Kind::Missing && !session.recordingReadable) {
      const fs::path aside = folder_ / (std::string(kRecordingName) + ".unreadable");
      // rename moves a link itself, not the file it points to.
      const bool moved = ::rename(recording.c_str(), aside.c_str()) == 0;
      logger_.warn("Session {} was interrupted and its recording does not open{}; set aside{}", uuid_,
                   recordingKind == Kind::Regular ? "" : std::string(" (") + KindText(recordingKind) + ")",
                   moved ? std::string() : " failed: " + std::system_category().message(errno));
    }

    const fs::path activity = folder_ / kActivityName;
    if (const Kind kind = KindOf(activity); kind != Kind::Missing && kind != Kind::Regular) {
      SetAsideLogged(activity, uuid_, KindText(kind), logger_);
    }
    // Checked again because the step above may just have freed the name. An existing regular file,
    // such as a snapshot of the running session, is kept; otherwise a fresh tracker, which holds
    // no interval, gives an empty array.
    if (KindOf(activity) == Kind::Missing) {
      ActivityTracker tracker;
      WriteUserActivity(folder_, utils::FromMicroseconds(end), tracker, logger_);
    }

    if (description.state == DescriptionState::State::Read) {
      // Only an unfinished description gets an end time and the interrupted flag. If it has no
      // "sessionInfo" object, none is added.
      if (!endedNormally) {
        if (const auto info = description.document.find("sessionInfo");
            info != description.document.end() && info->is_object()) {
          (*info)["endUTCUnixTimestamp"] = end;
          (*info)["interrupted"] = true;
          if (session.recordingEmpty) {
            (*info)["emptyRecording"] = true;
          }
        }
        if (!utils::ReplaceFileNoFollow(
                folder_ / kDescriptionName,
                description.document.dump(1, ' ', false, nlohmann::json::error_handler_t::replace))) {
          logger_.error("Session {} was interrupted; its description could not be rewritten", uuid_);
        }
      }
      // Taken from the document in memory, so the caller gets the new end time even when the file
      // could not be rewritten.
      session.description = description.document.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }

    const bool markerValid = marker.state == MarkerState::State::Valid;
    if (markerValid) {
      session.marker = marker.marker;
    } else if (uploads_.findAddress) {
      // The marker is lost: where the session's earlier requests went.
      if (auto address = uploads_.findAddress(uuid_)) {
        session.marker.platformAddress = std::move(*address);
        session.marker.deviceType = DescribedDeviceType(description);
      }
    }
    // Without a queue callback there is nothing to wait for, and the session counts as queued.
    // Queueing comes before the marker's removal: in the reverse order, a process killed in
    // between would leave uploads that no later start knows of.
    const bool queued = !uploads_.queue || uploads_.queue(session);
    if (queued) {
      // Release passes the lock on to be closed there; for a missing marker it is -1 and nothing
      // is closed.
      RemoveSessionUploadMarker(folder_, marker.lock.Release());
    } else {
      // Left for a later start, which finds the marker and queues the uploads.
      if (!markerValid && !session.marker.platformAddress.empty()) {
        // The descriptor closes at the end of this block and frees the lock, so the next start
        // sees an unlocked marker and not a live session.
        const Descriptor written(WriteLockedMarker(folder_, session.marker));
      }
      logger_.warn("Session {} was interrupted; its uploads wait for the upload queue (the next start queues them)",
                   uuid_);
    }
    logger_.info("Session {} was interrupted; finished at start", uuid_);
    // Returned even when queueing failed, so the caller learns of each session finished here.
    return session;
  }

  const fs::path& folder_;
  std::string uuid_;
  spdlog::logger& logger_;
  const InterruptedSessionUploads& uploads_;
};

}  // namespace

// Keys that are absent keep their defaults and unknown keys are ignored, but one value of the
// wrong type or size refuses the whole marker.
std::expected<SessionUploadMarker, std::string> ParseSessionUploadMarker(std::string_view text) {
  const auto document = nlohmann::json::parse(text, nullptr, false);
  if (document.is_discarded()) {
    return std::unexpected(text.empty() ? std::string("empty") : std::string("not JSON"));
  }
  if (!document.is_object()) {
    return std::unexpected(std::string("not a JSON object"));
  }
  SessionUploadMarker marker;
  // Pairs each key with the field it fills, so the three strings share one type check.
  for (const auto& [key, target] : {std::pair<const char*, std::string*>{"platformAddress", &marker.platformAddress},
                                    {"firmware", &marker.firmware},
                                    {"serialNumber", &marker.serialNumber}}) {
    if (const auto it = document.find(key); it != document.end()) {
      if (!it->is_string()) {
        return std::unexpected(fmt::format("\"{}\" is not a string", key));
      }
      *target = it->get<std::string>();
    }
  }
  if (marker.platformAddress.size() > kUploadAddressLimit) {
    return std::unexpected(fmt::format("\"platformAddress\" is longer than {} bytes", kUploadAddressLimit));
  }
  if (const auto it = document.find("deviceType"); it != document.end()) {
    // The range is checked in 64 bits, because the cast below would silently change a number that
    // does not fit.
    if (!it->is_number_integer() || it->get<std::int64_t>() < 0 ||
        it->get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
      return std::unexpected(std::string("\"deviceType\" is not a device type number"));
    }
    marker.deviceType = static_cast<std::int32_t>(it->get<std::int64_t>());
  }
  return marker;
}

// Returns the locked descriptor, or -1 after logging. The caller must keep it open while the
// session runs, as closing it makes the session look interrupted to the next start.
int WriteSessionUploadMarker(const fs::path& sessionFolder, const SessionUploadMarker& marker, spdlog::logger& logger) {
  // Locked before it gets its name, so that no start-up ever sees it unlocked
  // while the session runs (the lock stays with the file through the rename).
  const int fd = WriteLockedMarker(sessionFolder, marker);
  if (fd < 0) {
    logger.error("Error writing {}", kSessionUploadMarkerName);
  }
  return fd;
}

int RewriteSessionUploadMarker(const fs::path& sessionFolder, const SessionUploadMarker& marker, int lock,
                               spdlog::logger& logger) {
  const int fd = WriteLockedMarker(sessionFolder, marker);
  if (fd < 0) {
    logger.error("Error writing {}", kSessionUploadMarkerName);
    // The old marker is still in place and still locked by this descriptor, so the caller goes on
    // holding it.
    return lock;
  }
  // The old lock is given up only after the new, locked file has taken the name, so there is no
  // moment in which a start could find the marker unlocked.
  if (lock >= 0) {
    ::close(lock);
  }
  return fd;
}

// Unlinks before closing: if the lock went first, a start in between would find an unlocked marker
// and take the session for an interrupted one.
void RemoveSessionUploadMarker(const fs::path& sessionFolder, int lock) {
  ::unlink((sessionFolder / kSessionUploadMarkerName).c_str());
  if (lock >= 0) {
    ::close(lock);
  }
}

std::vector<InterruptedSession> FinalizeInterruptedSessions(const fs::path& sessionsFolder, spdlog::logger& logger,
                                                            const InterruptedSessionUploads& uploads,
                                                            std::stop_token stop) {
  std::vector<InterruptedSession> finished;
  std::error_code error;
  // A sessions folder that is missing or cannot be read sets `error`, which gives an empty result
  // and no exception.
  fs::directory_iterator it(sessionsFolder, error);
  // The stop request is checked between folders, so one that was begun is completed, and the
  // sessions finished so far are still returned.
  for (; !error && it != fs::directory_iterator() && !stop.stop_requested(); it.increment(error)) {
    const auto& entry = *it;
    try {
      // A link to a folder is not a session of ours: named once a start, never followed.
      std::error_code statusError;
      // When the status cannot be read, it is neither a link nor a directory, and the entry is
      // skipped.
      const auto status = entry.symlink_status(statusError);
      if (fs::is_symlink(status)) {
        logger.warn("Session folder {} is a symbolic link; it is left alone", entry.path().filename().string());
        continue;
      }
      if (!fs::is_directory(status) || entry.path().filename() == "Logs") {
        continue;
      }
      if (auto session = FolderFinisher(entry.path(), logger, uploads).Run()) {
        finished.push_back(std::move(*session));
      }
    } catch (const std::exception& e) {
      // Caught for each folder, so that one broken session does not keep the others from being
      // finished.
      logger.error("Interrupted session {} could not be finished: {}", entry.path().filename().string(), e.what());
    }
  }
  return finished;
}

}  // namespace kestrel::session
