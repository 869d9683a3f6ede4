// The Pelmora protocol's on-device file system: request frames, the exchange of
// one request and its reply, and the file operations built on it. Each public
// operation holds the command lock for its whole run.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "devices/protocols/device_error_text.h"
#include "devices/protocols/pelmora/pelmora_ble_members.h"

namespace TsDevice::Pelmora {

using namespace std::chrono_literals;

namespace {

// File-system failures the protocol finds itself: the code and its bare text.
constexpr std::uint16_t kNameWrong = 518;
constexpr std::uint16_t kDiskTrouble = 519;
constexpr std::uint16_t kReplyWrong = 520;
constexpr std::uint16_t kDataEmpty = 521;
constexpr std::uint16_t kDataOverflow = 522;
constexpr std::uint16_t kDiskProtected = 523;
constexpr std::uint16_t kPatternWrong = 524;
constexpr std::uint16_t kCrcReplyWrong = 525;
constexpr std::uint16_t kListTimeout = 526;
// Most file bytes one read or write request covers: 300 bytes take three requests of 130, 130 and
// 40.
constexpr std::size_t kFSChunk = 130;
constexpr std::uint8_t kFSAttempts = 3;
constexpr std::uint16_t kReplyTimeoutMs = 1000;
// A checksum request is given 30 s instead of the usual 1 s for its reply.
constexpr std::uint16_t kCrcTimeoutMs = 30000;
constexpr auto kFSWriteRetryPause = 250ms;
// Upper bound for how long a waiting exchange takes to notice a lost link.
constexpr auto kFSWaitSlice = 100ms;
constexpr auto kListingTimeout = 30s;
constexpr auto kModeChangeWait = 500ms;

OpResult fsFailure(std::uint16_t code) { return failure(code, deviceErrorText(code)); }

// Counts bytes, not characters, and serves for delete patterns as well as file names.
bool validName(const std::string& name) { return !name.empty() && name.size() <= kFSNameLength; }

// Reading operations need storage mode 0 or 3.
std::optional<OpResult> refuseRead(const _PelmoraFSStatus& status) {
  // An empty optional means that the operation may go on.
  if (status.mode == 0 || status.mode == 3) return std::nullopt;
  return fsFailure(kDiskTrouble);
}

// Changing operations need storage mode 0; 3 is write-protected.
std::optional<OpResult> refuseChange(const _PelmoraFSStatus& status) {
  if (status.mode == 0) return std::nullopt;
  return fsFailure(status.mode == 3 ? kDiskProtected : kDiskTrouble);
}

// Low byte first: 0x01020304 is appended as 04 03 02 01.
void appendFsLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// Needs four readable bytes at `p`. Each is widened to unsigned before the shift, so a high byte
// of 0x80 or more does not run into a sign bit.
std::uint32_t fsLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

std::uint32_t localFatDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  // `localtime_r` fills the caller's structure, so other threads converting times cannot disturb
  // it.
  localtime_r(&now, &local);
  return fatDateTime(local);
}

// Switches a channel's notifications on for a scope and, unless they were on
// before, off again at its end.
class NotifyScope {
 public:
  // `channel_` is declared before `wasOn_` and so is initialised first; `wasOn_` must read the
  // member, because the parameter has been moved from by then.
  NotifyScope(std::shared_ptr<BLE::IBLEChannel> channel, bool restore)
      : channel_(std::move(channel)), wasOn_(channel_ && channel_->isNotifying()), restore_(restore) {
    if (channel_ && !wasOn_) channel_->startNotify();
  }
  ~NotifyScope() {
    // With `restore` false the notifications go off at the end even if they were on before; with
    // true, those found on stay on.
    if (!channel_ || (restore_ && wasOn_)) return;
    // An exception leaving a destructor would end the program, so it is caught and logged.
    try {
      if (channel_->isNotifying()) channel_->stopNotify();
    } catch (...) {
      spdlog::warn("Stop notify failed.");
    }
  }
  NotifyScope(const NotifyScope&) = delete;
  NotifyScope& operator=(const NotifyScope&) = delete;
  bool wasOn() const { return wasOn_; }

 private:
  std::shared_ptr<BLE::IBLEChannel> channel_;
  bool wasOn_;
  bool restore_;
};

// The first value a bus delivers that `accept` takes: subscribe `handler()`
// before sending the request, then wait. Shared with the handler, so a late
// delivery after the wait has ended finds it alive.
template <class T>
class FirstDelivery : public std::enable_shared_from_this<FirstDelivery<T>> {
 public:
  // `accept` is called on the delivering thread without the mutex held, so it should depend only
  // on its argument and what it captured.
  explicit FirstDelivery(std::function<bool(const T&)> accept) : accept_(std::move(accept)) {}

  // The captured `self` keeps this object alive as long as the handler exists. The object must be
  // owned by a shared_ptr, or `shared_from_this` throws.
  std::shared_ptr<std::function<void(T)>> handler() {
    return std::make_shared<std::function<void(T)>>([self = this->shared_from_this()](T value) {
      if (!self->accept_(value)) return;
      {
        std::lock_guard lock(self->mutex_);
        // Later matching deliveries are dropped, so a repeated reply cannot replace the first.
        if (self->value_) return;
        self->value_ = std::move(value);
      }
      self->cv_.notify_all();
    });
  }

  // Waits on the platform clock in slices until a value came, `deadline`
  // passed or `abort` was set; the value, if one came.
  std::optional<T> waitUntil(std::chrono::nanoseconds deadline, const std::atomic<bool>& abort) {
    // Each pass waits at most 100 ms, or less when the deadline is nearer, and then checks `abort`
    // again. A deadline already past skips the wait.
    for (auto now = clockNow(); now < deadline && !abort; now = clockNow()) {
      if (BLE::Platform::waitOnClockUntil(mutex_, cv_, std::min<std::chrono::nanoseconds>(deadline, now + kFSWaitSlice),
                                          [this] { return value_.has_value(); })) {
        break;
      }
    }
    // Read once more under the lock, so a value that came just as the wait ended is still
    // returned.
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  const std::function<bool(const T&)> accept_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

}  // namespace

// The exchanges the file operations are made of, on the shared state.
class PelmoraBleProtocol::Members::FileSystem {
 public:
  explicit FileSystem(Members& m) : m_(m) {}

  // Reads the storage status every 50 ms until its first four fields differ
  // from `mode`; 513 "Failed changed DSS mode" when they have not within
  // `timeout` (0: 65535 ms) or the link is lost.
  OpResult waitFSStatusChange(const _PelmoraFSStatus& mode, std::chrono::milliseconds timeout) {
    // The deadline is fixed before the first read, so slow reads count against the timeout.
    const auto deadline = clockNow() + waitLimit(timeout);
    for (;;) {
      if (m_.fsStatusChannel) {
        // A read that throws is logged and counts as no news; the loop goes on to its next poll.
        try {
          Bytes bytes;
          if (m_.fsStatusChannel->read(bytes)) m_.parseFSStatus(bytes);
        } catch (const std::exception& e) {
          spdlog::warn("Read fs status failed: [{}]", e.what());
        }
      }
      // Checked before the first pause, so a change that has already happened returns without
      // sleeping.
      if (!m_.fsStatus.load().sameMode(mode)) break;
      BLE::Platform::sleepOnClock(kPause);
      if (m_.stopRequested || clockNow() >= deadline) break;
    }
    if (m_.fsStatus.load().sameMode(mode)) return failure(kSendFailed, "Failed changed DSS mode");
    return {};
  }

  // A request frame with a fresh identifier.
  Bytes newFrame(FSCommand command, std::string_view name = {}, const Bytes& payload = {}) {
    // The new identifier lets `execFSCmd` tell the reply to this request from a late one to an
    // earlier request.
    return fsRequestFrame(m_.requestIdRange(m_.random), command, name, payload);
  }

  // One exchange: writes the frame (retrying `attempts` times 250 ms apart) and
  // waits up to `timeoutMs` (0: 65535 ms) for the reply carrying its command and
  // identifier. 513 when the frame cannot be written, no reply comes or the
  // link is lost.
  OpCmdRes execFSCmd(const Bytes& frame, std::uint8_t attempts, std::uint16_t timeoutMs) {
    // The frame starts with the identifier in bytes 0 to 3, low byte first, and the command in
    // byte 4, so it must hold at least five bytes.
    const std::uint8_t command = frame[4];
    const std::uint32_t id = fsLe32(frame.data());
    const auto reply = std::make_shared<FirstDelivery<OpCmdRes>>(
        [command, id](const OpCmdRes& r) { return r.command == command && r.requestId == id; });
    const auto handler = reply->handler();
    // Subscribed before the write, since the reply may come while `write` is still returning. The
    // local `handler` holds the subscription's callback until the wait is over.
    m_.fsCommandResults.subscribe(handler);
    OpCmdRes failed;
    failed.result = kSendFailed;
    if (!m_.fsRequestChannel) return failed;
    // The first write is not counted as a retry: with 3 attempts there are up to four writes and
    // three pauses, 750 ms in all, before the exchange fails.
    for (int retries = 0; !m_.fsRequestChannel->write(frame); ++retries) {
      if (retries >= attempts || m_.stopRequested) return failed;
      BLE::Platform::sleepOnClock(kFSWriteRetryPause);
    }
    const auto deadline = clockNow() + waitLimit(std::chrono::milliseconds(timeoutMs));
    return reply->waitUntil(deadline, m_.stopRequested).value_or(failed);
  }

  // The usual exchange of one request: 3 attempts, 1000 ms.
  OpCmdRes exchange(const Bytes& frame) { return execFSCmd(frame, kFSAttempts, kReplyTimeoutMs); }

  // One exchange with the reply notifications on around it.
  OpCmdRes request(const Bytes& frame, std::uint16_t timeoutMs = kReplyTimeoutMs) {
    // Not restoring means the reply notifications are off after each single request. Transfers of
    // several chunks hold their own scope and call `exchange` instead.
    NotifyScope replies(m_.fsReplyChannel, false);
    return execFSCmd(frame, kFSAttempts, timeoutMs);
  }

  // A delete of one name or of every name matching a pattern.
  OpResult deleteBody(FSCommand command, const std::string& name, std::uint16_t nameWrong) {
    // The code is passed in so that a bad pattern is reported as 524 and a bad name as 518.
    if (!validName(name)) return fsFailure(nameWrong);
    if (auto refused = refuseChange(m_.fsStatus.load())) return *refused;
    const auto reply = request(newFrame(command, name));
    // The held storage status is refreshed only when the delete succeeded.
    if (reply.result == 0) m_.fetchFSStatus();
    return reply.toOpResult();
  }

  void statusNotificationsOff() {
    if (m_.fsStatusChannel && m_.fsStatusChannel->isNotifying()) m_.fsStatusChannel->stopNotify();
  }

  // Asks the device for one file's record. `info` is written only after the reply was decoded, so
  // on failure the caller's value is unchanged. `fsReadFile` and `fsStreamRead` use it to learn
  // the file size first.
  OpResult fileInfo(const std::string& name, _FileInfo& info) {
    if (!validName(name)) return fsFailure(kNameWrong);
    if (auto refused = refuseRead(m_.fsStatus.load())) return *refused;
    const auto reply = request(newFrame(FSCommand::FileInfo, name));
    if (reply.result == 0) {
      m_.fetchFSStatus();
      const auto decoded = fileInfoFromReply(reply.data);
      if (!decoded) return fsFailure(kReplyWrong);
      info = *decoded;
    }
    return reply.toOpResult();
  }

  // Stops a running file stream or autosave; nothing is sent while none runs.
  OpResult auxStop() {
    statusNotificationsOff();
    // Taken before the command goes out, because the final wait looks for a status that differs
    // from it.
    const auto status = m_.fsStatus.load();
    if (status.streaming == 0) return {};
    const auto reply = request(newFrame(FSCommand::AuxStop));
    statusNotificationsOff();
    if (reply.result != 0) return reply.toOpResult();
    return waitFSStatusChange(status, kModeChangeWait);
  }

 private:
  Members& m_;
};

OpResult PelmoraBleProtocol::waitFSStatusChange(const _PelmoraFSStatus& mode, std::chrono::milliseconds timeout) {
  return Members::FileSystem(*m_).waitFSStatusChange(mode, timeout);
}

// Mode 0 counts as already done. Otherwise the device gets the local time as a packed FAT date and
// time, and success requires that the storage status has changed within 500 ms.
OpResult PelmoraBleProtocol::fsStreamOn() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  // The snapshot must precede the request: one taken afterwards could already hold the new mode,
  // and the wait would then time out.
  const auto status = m.fsStatus.load();
  if (status.mode == 0) return {};
  Bytes payload;
  appendFsLe32(payload, localFatDateTime());
  const auto reply = fs.request(fs.newFrame(FSCommand::StreamOn, {}, payload));
  if (reply.result != 0) return reply.toOpResult();
  return fs.waitFSStatusChange(status, kModeChangeWait);
}

OpResult PelmoraBleProtocol::fsStreamOff() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  fs.statusNotificationsOff();
  const auto status = m.fsStatus.load();
  // Mode 1 is the state this command leads to, so nothing is sent.
  if (status.mode == 1) return {};
  const auto reply = fs.request(fs.newFrame(FSCommand::StreamOff));
  if (reply.result != 0) return reply.toOpResult();
  return fs.waitFSStatusChange(status, kModeChangeWait);
}

OpResult PelmoraBleProtocol::execAuxCommand33() {
  std::unique_lock lock(m_->stateLock);
  return Members::FileSystem(*m_).auxStop();
}

OpResult PelmoraBleProtocol::fsFileInfo(const std::string& name, _FileInfo& info) {
  std::unique_lock lock(m_->stateLock);
  return Members::FileSystem(*m_).fileInfo(name, info);
}

// Splits the data into numbered requests and stops at the first that fails. Chunks sent before a
// failure are not taken back.
OpResult PelmoraBleProtocol::fsWriteFile(const std::string& name, const Bytes& data, std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  if (!validName(name)) return fsFailure(kNameWrong);
  if (data.empty()) return fsFailure(kDataEmpty);
  // Added in 64 bits so that the sum cannot wrap: offset 4294967290 with 10 bytes gives 4294967300
  // and is refused.
  if (std::uint64_t{offset} + data.size() > 4294967295u) return fsFailure(kDataOverflow);
  if (auto refused = refuseChange(m.fsStatus.load())) return *refused;
  const auto total = static_cast<std::uint32_t>(data.size());
  OpCmdRes last;
  // Stands as the result when the link is already lost and no chunk is sent.
  last.result = kSendFailed;
  {
    // One scope around the loop keeps notifications on between chunks instead of switching them
    // for each.
    NotifyScope replies(m.fsReplyChannel, false);
    for (std::size_t p = 0; p < data.size() && !m.stopRequested;) {
      const std::size_t n = std::min(data.size() - p, kFSChunk);
      const auto position = static_cast<std::uint32_t>(offset + p);
      Bytes payload;
      payload.reserve(8 + n);
      appendFsLe32(payload, position);
      // Only the request at file position 0 carries the full length; the others carry 0. Writing
      // 300 bytes from 0 sends 300, 0, 0 at positions 0, 130 and 260.
      appendFsLe32(payload, position == 0 ? total : 0);
      payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(p),
                     data.begin() + static_cast<std::ptrdiff_t>(p + n));
      last = fs.exchange(fs.newFrame(FSCommand::WriteFile, name, payload));
      if (last.result != 0) break;
      p += n;
    }
  }
  if (last.result == 0) m.fetchFSStatus();
  return last.toOpResult();
}

// Appends to `out` and keeps what it already holds. `size` limits the end position, not the byte
// count: size 300 with offset 100 on a 1000-byte file reads 200 bytes. Size 0 means up to the end
// of the file.
OpResult PelmoraBleProtocol::fsReadFile(const std::string& name, Bytes& out, std::uint32_t size, std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  _FileInfo info;
  if (auto found = fs.fileInfo(name, info); !found.success) return found;
  const std::uint32_t end = size == 0 ? info.size : std::min(size, info.size);
  // An empty file is a success with nothing appended, whatever the offset.
  if (end == 0) return {};
  if (offset >= end) return fsFailure(kDataOverflow);
  out.reserve(out.size() + (end - offset));
  OpResult result;
  {
    NotifyScope replies(m.fsReplyChannel, false);
    for (std::uint32_t p = offset; p < end && !m.stopRequested;) {
      const auto length = static_cast<std::uint32_t>(std::min<std::size_t>(end - p, kFSChunk));
      Bytes payload;
      appendFsLe32(payload, p);
      appendFsLe32(payload, length);
      const auto reply = fs.exchange(fs.newFrame(FSCommand::ReadFile, name, payload));
      result = reply.toOpResult();
      // Content starts after eight leading bytes, so a reply below nine has none. Stopping there
      // also keeps the loop from asking for the same position forever.
      if (reply.result != 0 || reply.data.size() < 9) break;
      // A reply never delivers past the range asked for.
      const std::size_t delivered = std::min<std::size_t>(reply.data.size() - 8, end - p);
      out.insert(out.end(), reply.data.begin() + 8, reply.data.begin() + 8 + static_cast<std::ptrdiff_t>(delivered));
      // Moves on by what was delivered, not by what was asked: 100 bytes in answer to 130 make the
      // next request start 100 further.
      p += static_cast<std::uint32_t>(delivered);
    }
  }
  if (result.success) m.fetchFSStatus();
  return result;
}

OpResult PelmoraBleProtocol::fsDelete(const std::string& name) {
  std::unique_lock lock(m_->stateLock);
  return Members::FileSystem(*m_).deleteBody(FSCommand::Delete, name, kNameWrong);
}

OpResult PelmoraBleProtocol::fsDeleteAll(const std::string& pattern) {
  std::unique_lock lock(m_->stateLock);
  return Members::FileSystem(*m_).deleteBody(FSCommand::DeleteAll, pattern, kPatternWrong);
}

// Lets the device compute the checksum. `crc` is set only after a good reply of the right length.
OpResult PelmoraBleProtocol::fsFileCRC32(const std::string& name, std::uint32_t size, std::uint32_t offset,
                                         std::uint32_t& crc) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  if (!validName(name)) return fsFailure(kNameWrong);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  Bytes payload;
  // The offset goes first in the request, the reverse of the parameter order.
  appendFsLe32(payload, offset);
  appendFsLe32(payload, size);
  const auto reply = fs.request(fs.newFrame(FSCommand::FileCRC32, name, payload), kCrcTimeoutMs);
  if (reply.result == 0) {
    // Eight leading bytes and the four of the checksum, low byte first.
    if (reply.data.size() != 12) return fsFailure(kCrcReplyWrong);
    crc = fsLe32(reply.data.data() + 8);
  }
  return reply.toOpResult();
}

// Starts autosaving into the named file, after stopping a running stream when the status asks for
// that, and then waits for the storage status to change.
OpResult PelmoraBleProtocol::fsStreamAutosave(const std::string& name) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  if (!validName(name)) return fsFailure(kNameWrong);
  auto status = m.fsStatus.load();
  if (auto refused = refuseChange(status)) return *refused;
  if (status.stopBeforeAutosave) {
    if (auto stopped = fs.auxStop(); !stopped.success) return stopped;
    // The snapshot is what the last wait compares with, so its flag is brought in line with the
    // stop just made.
    status.stopBeforeAutosave = false;
  }
  const auto reply = fs.request(fs.newFrame(FSCommand::StreamAutosave, name));
  if (reply.result != 0) return reply.toOpResult();
  return fs.waitFSStatusChange(status, kModeChangeWait);
}

// Only starts the stream: the call returns once the request is answered, and the content comes
// through the data channel. After a success the data and status notifications therefore stay on.
OpResult PelmoraBleProtocol::fsStreamRead(const std::string& name, std::uint32_t size, std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  _FileInfo info;
  if (auto found = fs.fileInfo(name, info); !found.success) return found;
  // An empty file is refused here, since no offset lies below its size, while `fsReadFile` accepts
  // it.
  if (offset >= info.size || size > info.size) return fsFailure(kDataOverflow);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  // Remembered so that a refused request switches off only what was switched on here. The
  // notifications go on before the request, or the first data could be missed.
  const bool dataWasOn = m.fsDataChannel && m.fsDataChannel->isNotifying();
  if (m.fsDataChannel && !dataWasOn) m.fsDataChannel->startNotify();
  if (m.fsStatusChannel && !m.fsStatusChannel->isNotifying()) m.fsStatusChannel->startNotify();
  Bytes payload;
  appendFsLe32(payload, offset);
  appendFsLe32(payload, size);
  appendFsLe32(payload, 146);
  const auto reply = fs.request(fs.newFrame(FSCommand::StreamRead, name, payload));
  if (reply.result != 0 && !dataWasOn) stopNotifications(m.fsDataChannel);
  return reply.toOpResult();
}

// The reply only acknowledges the request; the list itself arrives over the data channel and is
// published on `fileListReady`, for which this waits up to 30 s.
OpResult PelmoraBleProtocol::fsFiles(std::vector<_FileInfo>& files) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  {
    std::lock_guard guard(m.fileListMutex);
    // Entries left from an earlier listing must not end up in the new one.
    m.fileList.clear();
  }
  const auto listing =
      std::make_shared<FirstDelivery<std::vector<_FileInfo>>>([](const std::vector<_FileInfo>&) { return true; });
  const auto handler = listing->handler();
  // Restoring matters here: data notifications that a running stream had switched on stay on after
  // the listing.
  NotifyScope data(m.fsDataChannel, true);
  // Has to come before the request, since a short list could be complete before the wait begins.
  m.fileListReady.subscribe(handler);
  const auto reply = fs.request(fs.newFrame(FSCommand::Files));
  if (reply.result != 0) return reply.toOpResult();
  const auto deadline = clockNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(kListingTimeout);
  auto received = listing->waitUntil(deadline, m.stopRequested);
  // A lost link ends the wait too and is reported with the same code 526.
  if (!received) return fsFailure(kListTimeout);
  files = std::move(*received);
  return {};
}

OpResult PelmoraBleProtocol::readStorageSpace(std::array<std::uint64_t, 2>& space) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::FileSystem fs(m);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  const auto reply = fs.request(fs.newFrame(FSCommand::StorageSpace));
  if (reply.result == 0) {
    if (reply.data.size() != 8) return fsFailure(kReplyWrong);
    // The device counts in units of 1024 bytes. Widening first matters from 4194304 units on,
    // where the product reaches 2^32 and no longer fits 32 bits.
    space[0] = std::uint64_t{fsLe32(reply.data.data())} * 1024u;
    space[1] = std::uint64_t{fsLe32(reply.data.data() + 4)} * 1024u;
  }
  return reply.toOpResult();
}

}  // namespace TsDevice::Pelmora
