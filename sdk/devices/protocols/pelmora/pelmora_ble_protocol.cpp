#include "devices/protocols/pelmora/pelmora_ble_protocol.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "devices/protocols/detached_worker.h"
#include "devices/protocols/device_error_text.h"
#include "devices/protocols/device_information.h"
#include "devices/protocols/format_c_string.h"
#include "devices/protocols/rt_exception.h"
#include "devices/transport/ble/ble_platform.h"
#include "devices/transport/device_info_strings.h"

namespace TsDevice::Pelmora {

using Utility::rt_exception;
using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBufferCapacity = 1024;
constexpr std::size_t kBusCapacity = 2048;
constexpr std::size_t kBatch = 64;
constexpr std::size_t kMaxPacketBytes = 158;
constexpr auto kWorkerRound = 50ms;
constexpr auto kPause = 50ms;
constexpr auto kPollPeriod = 5s;
constexpr auto kStopTimeout = 2000ms;
constexpr std::int32_t kSendFailed = 513;
constexpr std::int32_t kRefused = 517;

std::chrono::nanoseconds clockNow() { return BLE::Platform::monotonicNow(); }

std::uint8_t value(DevAmpStatus status) { return static_cast<std::uint8_t>(status); }

OpResult failure(std::int32_t code, std::string message) { return {false, code, std::move(message)}; }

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
constexpr std::size_t kFSChunk = 130;
constexpr std::uint8_t kFSAttempts = 3;
constexpr std::uint16_t kReplyTimeoutMs = 1000;
constexpr std::uint16_t kCrcTimeoutMs = 30000;
constexpr auto kFSWriteRetryPause = 250ms;
constexpr auto kFSWaitSlice = 100ms;
constexpr auto kListingTimeout = 30s;
constexpr auto kModeChangeWait = 500ms;

OpResult fsFailure(std::uint16_t code) { return failure(code, deviceErrorText(code)); }

bool validName(const std::string& name) { return !name.empty() && name.size() <= kFSNameLength; }

// Reading operations need storage mode 0 or 3.
std::optional<OpResult> refuseRead(const _PelmoraFSStatus& status) {
  if (status.mode == 0 || status.mode == 3) return std::nullopt;
  return fsFailure(kDiskTrouble);
}

// Changing operations need storage mode 0; 3 is write-protected.
std::optional<OpResult> refuseChange(const _PelmoraFSStatus& status) {
  if (status.mode == 0) return std::nullopt;
  return fsFailure(status.mode == 3 ? kDiskProtected : kDiskTrouble);
}

void appendFsLe32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

std::uint32_t fsLe32(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
         (std::uint32_t{p[3]} << 24);
}

std::uint32_t localFatDateTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return fatDateTime(local);
}

// Switches a channel's notifications on for a scope and, unless they were on
// before, off again at its end.
class NotifyScope {
 public:
  NotifyScope(std::shared_ptr<BLE::IBLEChannel> channel, bool restore)
      : channel_(std::move(channel)), wasOn_(channel_ && channel_->isNotifying()), restore_(restore) {
    if (channel_ && !wasOn_) channel_->startNotify();
  }
  ~NotifyScope() {
    if (!channel_ || (restore_ && wasOn_)) return;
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
  explicit FirstDelivery(std::function<bool(const T&)> accept) : accept_(std::move(accept)) {}

  std::shared_ptr<std::function<void(T)>> handler() {
    return std::make_shared<std::function<void(T)>>([self = this->shared_from_this()](T value) {
      if (!self->accept_(value)) return;
      {
        std::lock_guard lock(self->mutex_);
        if (self->value_) return;
        self->value_ = std::move(value);
      }
      self->cv_.notify_all();
    });
  }

  // Waits on the platform clock in slices until a value came, `deadline`
  // passed or `abort` was set; the value, if one came.
  std::optional<T> waitUntil(std::chrono::nanoseconds deadline, const std::atomic<bool>& abort) {
    for (auto now = clockNow(); now < deadline && !abort; now = clockNow()) {
      if (BLE::Platform::waitOnClockUntil(mutex_, cv_, std::min<std::chrono::nanoseconds>(deadline, now + kFSWaitSlice),
                                          [this] { return value_.has_value(); })) {
        break;
      }
    }
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  const std::function<bool(const T&)> accept_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<T> value_;
};

// What the reader does with an exception that is not a standard one.
enum class ReadKind { Config, Battery, Status };

}  // namespace

// Everything the worker and the notification handlers touch: shared with them,
// so a worker that outlives the 2000 ms stop wait touches nothing freed.
struct PelmoraBleProtocol::Members {
  explicit Members(BLE::ChannelMap info)
      : deviceInfoService(std::move(info)),
        random(std::random_device{}()),
        requestIdRange(100000u, 4294967295u),
        rawPackets(std::make_shared<Utility::RBuffer<Bytes>>(kBufferCapacity)),
        fileData(std::make_shared<Utility::RBuffer<_FileData>>(kBufferCapacity)),
        signalParams(std::make_shared<SignalProcessParam>(AmplifierParam{})),
        dataReady(std::make_shared<ClockWait>()) {}

  BLE::ChannelMap deviceInfoService;
  std::atomic<bool> stopRequested{false};
  std::atomic<DevAmpStatus> ampMode{DevAmpStatus::Invalid};
  std::atomic<std::uint8_t> resistActive{0};
  Utility::SpinLocked<_PelmoraFSStatus> fsStatus{_PelmoraFSStatus{}};
  std::mt19937 random;
  std::uniform_int_distribution<std::uint32_t> requestIdRange;
  std::atomic<std::uint8_t> batteryLevel{0};
  std::atomic<bool> running{false};
  std::shared_ptr<Utility::RBuffer<Bytes>> rawPackets;
  std::shared_ptr<Utility::RBuffer<_FileData>> fileData;
  AmplifierParam ampParams{};  // under stateLock
  std::shared_ptr<SignalProcessParam> signalParams;
  std::atomic<std::uint32_t> statusWord{0};
  DeviceInfoHolder deviceInfo;
  std::set<std::int32_t> supportedCommands;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters;
  std::set<std::int32_t> supportedFeatures;
  std::shared_ptr<ClockWait> dataReady;
  mutable std::shared_mutex stateLock;
  CommandResultBus fsCommandResults{kBusCapacity};
  FileListBus fileListReady{kBusCapacity};
  std::mutex fileListMutex;
  std::vector<_FileInfo> fileList;
  BatteryBus batteryChanged{kBusCapacity};
  AmpModeBus ampModeChanged{kBusCapacity};
  SignalResistBus signalResistData{kBusCapacity};
  SignalBus signalData{kBusCapacity};
  ResistBus resistData{kBusCapacity};
  RawBus rawData{kBusCapacity};
  FSStatusBus fsStatusChanged{kBusCapacity};
  FileStreamBus fileStreamData{kBusCapacity};
  std::shared_ptr<BLE::IBLEChannel> batteryChannel;
  std::shared_ptr<BLE::IBLEChannel> acsStatusChannel;
  std::shared_ptr<BLE::IBLEChannel> acsConfigChannel;
  std::shared_ptr<BLE::IBLEChannel> acsCommandChannel;
  std::shared_ptr<BLE::IBLEChannel> acsDataChannel;
  std::shared_ptr<BLE::IBLEChannel> fsStatusChannel;
  std::shared_ptr<BLE::IBLEChannel> fsRequestChannel;
  std::shared_ptr<BLE::IBLEChannel> fsReplyChannel;
  std::shared_ptr<BLE::IBLEChannel> fsDataChannel;

  std::string serial() const {
    const auto record = deviceInfo.load();
    return std::string(record.serialNumber, strnlen(record.serialNumber, sizeof(record.serialNumber)));
  }

  // Logs a read whose length is not a whole number of records, or that held several.
  void checkRecords(std::size_t length, std::size_t size, const char* wrongLength, const char* several) const {
    const auto count = countRecords(length, size);
    if (!count.exact) spdlog::warn(fmt::runtime(wrongLength), serial());
    if (count.complete > 1) spdlog::trace(fmt::runtime(several), count.complete);
  }

  // ---- records

  void parseAdcConfig(const Bytes& bytes) {
    checkRecords(bytes.size(), kAdcConfigSize, "Error data length ADC config. Device: [{}]",
                 "Recived more then one pack ADC config: [{}]");
    const auto decoded = decodeAdcConfig(bytes);
    if (!decoded) throw rt_exception("Can not read ADC configure");
    reloadFilters(decoded->frequency);
    ampParams = *decoded;
    signalParams->setParam(*decoded);
  }

  // Both banks get the text of a new supported rate.
  void reloadFilters(std::uint8_t frequency) {
    if (frequency == ampParams.frequency) return;
    if (const char* text = resistFilterText(frequency)) {
      signalParams->setSinFilterText(text);
      signalParams->setCosFilterText(text);
    }
  }

  void parseStatus(const Bytes& bytes) {
    checkRecords(bytes.size(), kStatusRecordSize, "Error data length status. Device: [{}]",
                 "Recived more then one pack status: [{}]");
    const auto record = lastStatusRecord(bytes);
    if (!record) {
      ampMode = DevAmpStatus::Invalid;
      return;
    }
    resistActive = record->resistMode;
    switch (record->state) {
      case 0: ampMode = DevAmpStatus::PowerDown; break;
      case 1: ampMode = DevAmpStatus::Idle; break;
      case 2: ampMode = record->resistMode != 0 ? DevAmpStatus::SignalResist : DevAmpStatus::Signal; break;
      default: ampMode = DevAmpStatus::Invalid; break;
    }
    statusWord = record->startArgument;
    if (record->state == 2) {
      if (!acsDataChannel->isNotifying()) acsDataChannel->startNotify();
    } else if (acsDataChannel->isNotifying()) {
      acsDataChannel->stopNotify();
    }
  }

  void parseFSStatus(const Bytes& bytes) {
    checkRecords(bytes.size(), kStatusRecordSize, "Error data length fs status. Device: [{}]",
                 "Recived more then one pack fs status: [{}]");
    fsStatus.store(fsStatusFromRecords(bytes));
  }

  void parseCommandReply(const Bytes& bytes) {
    if (auto reply = parseCommandReplyRecord(bytes)) fsCommandResults.notify(*reply);
  }

  void parseFileStream(const Bytes& bytes) {
    if (bytes.empty()) return;
    walkFileStream(
        bytes, [this](_FileData chunk) { fileData->write(chunk); },
        [this](_FileInfo file) {
          std::lock_guard lock(fileListMutex);
          fileList.push_back(std::move(file));
        },
        [this] {
          std::vector<_FileInfo> listing;
          {
            std::lock_guard lock(fileListMutex);
            listing = fileList;
          }
          fileListReady.notify(listing);
        });
    dataReady->notify();
  }

  void onBattery(const Bytes& bytes) {
    if (const auto charge = batteryCharge(bytes)) batteryLevel = *charge;
  }

  void onData(const Bytes& bytes) {
    rawPackets->write(bytes);
    dataReady->notify();
  }

  // ---- reads with retries

  template <class Process>
  void readWithRetries(const std::shared_ptr<BLE::IBLEChannel>& channel, const char* message, ReadKind kind,
                       Process process) {
    for (int attempt = 1; attempt <= 3; ++attempt) {
      if (stopRequested) return;
      const bool last = attempt == 3;
      try {
        Bytes bytes;
        if (channel->read(bytes)) {
          process(bytes);
          return;
        }
      } catch (const rt_exception& e) {
        if (!last) continue;
        if (kind == ReadKind::Status) throw rt_exception(std::string(message) + ": " + e.what());
        throw;
      } catch (const std::exception& e) {
        if (!last) continue;
        throw rt_exception(std::string(message) + ": " + e.what());
      } catch (...) {
        if (kind == ReadKind::Status || last) throw rt_exception(message);
        continue;
      }
      if (last) throw rt_exception(message);
    }
  }

  void fetchAdcConfig() {
    readWithRetries(acsConfigChannel, "Can not read ADC configure", ReadKind::Config,
                    [this](const Bytes& bytes) { parseAdcConfig(bytes); });
  }
  void fetchBatteryPower() {
    readWithRetries(batteryChannel, "Can not read Battery power", ReadKind::Battery,
                    [this](const Bytes& bytes) { onBattery(bytes); });
  }
  void fetchStatus() {
    readWithRetries(acsStatusChannel, "Can not read Status", ReadKind::Status,
                    [this](const Bytes& bytes) { parseStatus(bytes); });
  }
  void fetchFSStatus() {
    if (!fsStatusChannel) return;
    readWithRetries(fsStatusChannel, "Can not read Status", ReadKind::Status,
                    [this](const Bytes& bytes) { parseFSStatus(bytes); });
  }

  // ---- commands (stateLock held)

  // Up to three writes of the same bytes; true at the first the device takes.
  static bool writeWithRetries(const std::shared_ptr<BLE::IBLEChannel>& channel, const Bytes& bytes) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (channel->write(bytes)) return true;
    }
    return false;
  }

  OpResult switchSignalOn() {
    const std::uint32_t word = statusWord;
    const Bytes command{0x03, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    if (!writeWithRetries(acsCommandChannel, command)) return failure(kSendFailed, "Failed on sgnal mode");
    if (fsStatusChannel && fsStatusChannel->isNotifying()) fsStatusChannel->stopNotify();
    return {};
  }

  OpResult switchResistOn() {
    const std::uint8_t mode = ampParams.referentResist != 0 ? 2 : 1;
    if (!writeWithRetries(acsCommandChannel, {0x05, mode})) return failure(kSendFailed, "Failed on resist mode");
    resistActive = mode;
    return {};
  }

  OpResult switchResistOff() {
    if (!writeWithRetries(acsCommandChannel, {0x05, 0x00})) return failure(kSendFailed, "Failed off resist mode");
    resistActive = 0;
    return {};
  }

  static std::chrono::milliseconds waitLimit(std::chrono::milliseconds timeout) {
    return timeout.count() == 0 ? std::chrono::milliseconds(65535) : timeout;
  }

  // One status read without retries; a failure only means no news.
  void pollStatus() {
    try {
      Bytes bytes;
      if (acsStatusChannel->read(bytes)) parseStatus(bytes);
    } catch (const std::exception& e) {
      spdlog::warn("Read status failed: [{}]", e.what());
    }
  }

  OpResult waitAmpMode(DevAmpStatus mode, std::chrono::milliseconds timeout) {
    if (ampMode == mode) return {};
    const auto deadline = clockNow() + waitLimit(timeout);
    while (!stopRequested && clockNow() < deadline) {
      BLE::Platform::sleepOnClock(kPause);
      pollStatus();
      if (ampMode == mode) break;
    }
    if (ampMode == mode) return {};
    return failure(kSendFailed, "Failed changed amp. mode");
  }

  OpResult waitFSStatusChange(const _PelmoraFSStatus& mode, std::chrono::milliseconds timeout) {
    const auto deadline = clockNow() + waitLimit(timeout);
    for (;;) {
      if (fsStatusChannel) {
        try {
          Bytes bytes;
          if (fsStatusChannel->read(bytes)) parseFSStatus(bytes);
        } catch (const std::exception& e) {
          spdlog::warn("Read fs status failed: [{}]", e.what());
        }
      }
      if (!fsStatus.load().sameMode(mode)) break;
      BLE::Platform::sleepOnClock(kPause);
      if (stopRequested || clockNow() >= deadline) break;
    }
    if (fsStatus.load().sameMode(mode)) return failure(kSendFailed, "Failed changed DSS mode");
    return {};
  }

  // ---- file system (stateLock held)

  Bytes fsFrame(FSCommand command, std::string_view name = {}, const Bytes& payload = {}) {
    return fsRequestFrame(requestIdRange(random), command, name, payload);
  }

  // One exchange: writes the frame (retrying `attempts` times 250 ms apart) and
  // waits up to `timeoutMs` (0: 65535 ms) for the reply carrying its command and
  // identifier. 513 when the frame cannot be written, no reply comes or the
  // link is lost.
  OpCmdRes execFSCmd(const Bytes& frame, std::uint8_t attempts, std::uint16_t timeoutMs) {
    const std::uint8_t command = frame[4];
    const std::uint32_t id = fsLe32(frame.data());
    const auto reply = std::make_shared<FirstDelivery<OpCmdRes>>(
        [command, id](const OpCmdRes& r) { return r.command == command && r.requestId == id; });
    const auto handler = reply->handler();
    fsCommandResults.subscribe(handler);
    OpCmdRes failed;
    failed.result = kSendFailed;
    if (!fsRequestChannel) return failed;
    for (int retries = 0; !fsRequestChannel->write(frame); ++retries) {
      if (retries >= attempts || stopRequested) return failed;
      BLE::Platform::sleepOnClock(kFSWriteRetryPause);
    }
    const auto deadline = clockNow() + std::chrono::milliseconds(timeoutMs == 0 ? 65535 : timeoutMs);
    return reply->waitUntil(deadline, stopRequested).value_or(failed);
  }

  // The usual exchange of one request: 3 attempts, 1000 ms.
  OpCmdRes exchange(const Bytes& frame, std::uint16_t timeoutMs = kReplyTimeoutMs) {
    return execFSCmd(frame, kFSAttempts, timeoutMs);
  }

  // One exchange with the reply notifications on around it.
  OpCmdRes request(const Bytes& frame, std::uint16_t timeoutMs = kReplyTimeoutMs) {
    NotifyScope replies(fsReplyChannel, false);
    return exchange(frame, timeoutMs);
  }

  // A delete of one name or of every name matching a pattern.
  OpResult deleteBody(FSCommand command, const std::string& name, std::uint16_t nameWrong) {
    if (!validName(name)) return fsFailure(nameWrong);
    if (auto refused = refuseChange(fsStatus.load())) return *refused;
    const auto reply = request(fsFrame(command, name));
    if (reply.result == 0) fetchFSStatus();
    return reply.toOpResult();
  }

  void fsStatusNotificationsOff() {
    if (fsStatusChannel && fsStatusChannel->isNotifying()) fsStatusChannel->stopNotify();
  }

  OpResult fileInfoBody(const std::string& name, _FileInfo& info) {
    if (!validName(name)) return fsFailure(kNameWrong);
    if (auto refused = refuseRead(fsStatus.load())) return *refused;
    const auto reply = request(fsFrame(FSCommand::FileInfo, name));
    if (reply.result == 0) {
      fetchFSStatus();
      const auto decoded = fileInfoFromReply(reply.data);
      if (!decoded) return fsFailure(kReplyWrong);
      info = *decoded;
    }
    return reply.toOpResult();
  }

  OpResult auxStopBody() {
    fsStatusNotificationsOff();
    const auto status = fsStatus.load();
    if (status.streaming == 0) return {};
    const auto reply = request(fsFrame(FSCommand::AuxStop));
    fsStatusNotificationsOff();
    if (reply.result != 0) return reply.toOpResult();
    return waitFSStatusChange(status, kModeChangeWait);
  }

  // ---- worker

  // `mode` and `fsStatus` are what the protocol knew when it started the worker: a
  // change made before the worker's thread first runs is still published.
  static void workerLoop(const std::shared_ptr<Members>& self, DevAmpStatus mode, _PelmoraFSStatus fsStatus);
  void workerRound(std::vector<Bytes>& packets, std::vector<_FileData>& chunks, std::size_t& packetPosition,
                   std::size_t& chunkPosition, int& lastBattery, DevAmpStatus& lastMode,
                   _PelmoraFSStatus& lastFSStatus, std::chrono::nanoseconds& pollDeadline,
                   std::chrono::nanoseconds remembered);
};

namespace {

// Reads up to `out.size()` records from `position`; when more than the buffer
// holds are pending, jumps to the newest `out.size()`.
template <class T>
std::size_t drain(const Utility::RBuffer<T>& buffer, std::vector<T>& out, std::size_t& position) {
  const std::size_t total = buffer.totalCount();
  if (total <= position) return 0;
  const std::size_t n = std::min(total - position, out.size());
  if (total - position > buffer.capacity()) position = total - n;
  const std::size_t read = buffer.read(out.data(), position, n);
  position += read;
  return read;
}

}  // namespace

void PelmoraBleProtocol::Members::workerLoop(const std::shared_ptr<Members>& self, DevAmpStatus mode,
                                            _PelmoraFSStatus fsStatus) {
  std::vector<Bytes> packets(kBatch);
  std::vector<_FileData> chunks(kBatch);
  std::size_t packetPosition = 0;
  std::size_t chunkPosition = 0;
  int lastBattery = 0;
  DevAmpStatus lastMode = mode;
  _PelmoraFSStatus lastFSStatus = fsStatus;
  auto pollDeadline = clockNow() + kPollPeriod;
  while (self->running) {
    const auto remembered = pollDeadline;
    self->dataReady->waitFor(kWorkerRound);
    try {
      self->workerRound(packets, chunks, packetPosition, chunkPosition, lastBattery, lastMode, lastFSStatus,
                        pollDeadline, remembered);
    } catch (const rt_exception& e) {
      spdlog::warn("Process channel pack error: [{}] code: [{}]", e.what(), e.code());
    } catch (const std::exception& e) {
      spdlog::warn("Process channel pack error: {}", e.what());
    } catch (...) {
      spdlog::warn("Process channel pack error.");
    }
  }
}

void PelmoraBleProtocol::Members::workerRound(std::vector<Bytes>& packets, std::vector<_FileData>& chunks,
                                              std::size_t& packetPosition, std::size_t& chunkPosition,
                                              int& lastBattery, DevAmpStatus& lastMode,
                                              _PelmoraFSStatus& lastFSStatus,
                                              std::chrono::nanoseconds& pollDeadline,
                                              std::chrono::nanoseconds remembered) {
  const int battery = batteryLevel;
  if (battery != lastBattery) {
    lastBattery = battery;
    batteryChanged.notify(battery);
  }
  if (!running) return;

  const std::size_t packetCount = drain(*rawPackets, packets, packetPosition);
  if (packetCount > 0) {
    Bytes raw;
    raw.reserve(packetCount * kMaxPacketBytes);
    for (std::size_t i = 0; i < packetCount; ++i) raw.insert(raw.end(), packets[i].begin(), packets[i].end());
    SignalRecords signal;
    ResistRecords resist;
    decodeSignalPackets(std::span(packets.data(), packetCount), signalParams, signal, resist);
    if (!raw.empty()) rawData.notify(raw);
    const DevAmpStatus mode = ampMode;
    if (!signal.empty()) {
      if (mode == DevAmpStatus::Signal || mode == DevAmpStatus::SignalResist) {
        signalResistData.notify(std::make_pair(signal, resist));
        signalData.notify(signal);
        if (mode == DevAmpStatus::SignalResist && !resist.empty()) resistData.notify(resist);
      } else if (mode == DevAmpStatus::Resist && !resist.empty()) {
        signalResistData.notify(std::make_pair(SignalRecords{}, resist));
        resistData.notify(resist);
      }
    }
  }
  // Packets left behind wait for no round.
  if (rawPackets->totalCount() > packetPosition) dataReady->notify();

  const std::size_t chunkCount = drain(*fileData, chunks, chunkPosition);
  if (chunkCount > 0) {
    fileStreamData.notify(std::vector<_FileData>(chunks.begin(), chunks.begin() + chunkCount));
  }
  if (fileData->totalCount() > chunkPosition) dataReady->notify();

  const DevAmpStatus mode = ampMode;
  if (mode != lastMode) {
    lastMode = mode;
    ampModeChanged.notify(mode);
  }

  const auto status = fsStatus.load();
  if (!status.sameMode(lastFSStatus)) {
    lastFSStatus = status;
    fsStatusChanged.notify(status);
  }

  if (lastFSStatus.streaming == 0 && fsDataChannel && fsDataChannel->isNotifying()) {
    pollDeadline = clockNow() + kPollPeriod;
    std::unique_lock lock(stateLock, std::try_to_lock);
    if (lock.owns_lock() && fsStatus.load().streaming == 0 && fsDataChannel->isNotifying()) {
      fsDataChannel->stopNotify();
    }
    return;
  }
  if (stopRequested || clockNow() < remembered || !fsDataChannel || fsDataChannel->isNotifying()) return;
  std::unique_lock lock(stateLock, std::try_to_lock);
  if (!lock.owns_lock()) return;
  fetchFSStatus();
  pollDeadline = clockNow() + kPollPeriod;
}

// ------------------------------------------------------------------ construction

namespace {

// The vendor identifiers, formatted as the device family names them.
struct VendorUuids {
  Utility::UUID acsService, acsStatus, acsConfig, acsCommand, acsData;
  Utility::UUID fsService, fsStatus, fsRequest, fsReply, fsData;
};

VendorUuids vendorUuids() {
  using kestrel::utils::FormatCString;
  const std::string family = "97";
  return {
      Utility::UUID(FormatCString("7E400001-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400002-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400003-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400004-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400005-B534-F393-68A9-E50E24DC72%s", family)),
      Utility::UUID(FormatCString("7E400001-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400002-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400003-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400004-B534-F393-68A9-E50E24DC82%s", family)),
      Utility::UUID(FormatCString("7E400005-B534-F393-68A9-E50E24DC82%s", family)),
  };
}

constexpr Utility::UUID kBatteryService = BLE::bluetoothBaseUuid(0x180F);
constexpr Utility::UUID kBatteryLevel = BLE::bluetoothBaseUuid(0x2A19);

bool has(const std::shared_ptr<BLE::IBLEChannel>& channel, std::int32_t mode) {
  const auto info = channel->channelInfo();
  return info && info->hasMode(mode);
}

void subscribe(const std::shared_ptr<BLE::IBLEChannel>& channel,
               const std::shared_ptr<BLE::IBLEChannel::NotificationBus::Function>& handler) {
  if (!channel) return;
  if (const auto bus = channel->eventBus().lock()) bus->subscribe(handler);
}

void stopNotifications(const std::shared_ptr<BLE::IBLEChannel>& channel) noexcept {
  if (!channel) return;
  try {
    channel->stopNotify();
  } catch (...) {
    spdlog::warn("Stop notify failed: [{}]", channel->channelInfo() ? channel->channelInfo()->id() : "");
  }
}

}  // namespace

PelmoraBleProtocol::PelmoraBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device,
                                       BLE::ChannelMap deviceInfoService)
    : m_(std::make_shared<Members>(std::move(deviceInfoService))) {
  const auto members = m_;
  auto bind = [&members](void (Members::*handler)(const Bytes&)) {
    return std::make_shared<BLE::IBLEChannel::NotificationBus::Function>(
        [members, handler](const Bytes& bytes) { ((*members).*handler)(bytes); });
  };
  batteryHandler_ = bind(&Members::onBattery);
  dataHandler_ = bind(&Members::onData);
  fsCommandHandler_ = bind(&Members::parseCommandReply);
  fsStatusHandler_ = bind(&Members::parseFSStatus);
  fsDataHandler_ = bind(&Members::parseFileStream);
  try {
    construct(device);
  } catch (...) {
    stopNotifications(m_->batteryChannel);
    stopNotifications(m_->acsDataChannel);
    m_->running = false;
    // Releasing the handlers ends their subscriptions; no notification reaches
    // the half-built object.
    batteryHandler_.reset();
    dataHandler_.reset();
    fsCommandHandler_.reset();
    fsStatusHandler_.reset();
    fsDataHandler_.reset();
    try {
      throw;
    } catch (const rt_exception& e) {
      Utility::logRtException("Failed create Pelmora BLE Protocol: [{}] Code: [{}]", e.what(), e.code());
      throw;
    } catch (const std::exception& e) {
      spdlog::error("Failed create Pelmora BLE Protocol: {}", e.what());
      throw rt_exception(std::string("Failed create Pelmora BLE Protocol: ") + e.what());
    } catch (...) {
      spdlog::error("Failed create Pelmora BLE Protocol.");
      throw rt_exception("Failed create Pelmora BLE Protocol.");
    }
  }
}

void PelmoraBleProtocol::construct(const std::shared_ptr<BLE::IBLEDevice>& device) {
  Members& m = *m_;
  if (m.deviceInfoService.empty()) throw rt_exception("DeviceInfo Service cannot be empty.");
  DeviceInfoRecord record;
  const std::atomic<bool> noAbort{false};
  readDeviceInformation(m.deviceInfoService, record, noAbort);
  m.deviceInfo.store(record);
  bindChannels(device);
  m.fetchAdcConfig();
  m.fetchBatteryPower();
  subscribe(m.batteryChannel, batteryHandler_);
  m.batteryChannel->startNotify();
  subscribe(m.acsDataChannel, dataHandler_);
  subscribe(m.fsReplyChannel, fsCommandHandler_);
  subscribe(m.fsStatusChannel, fsStatusHandler_);
  subscribe(m.fsDataChannel, fsDataHandler_);
  m.fetchStatus();
  m.fetchFSStatus();
  m.supportedCommands = {0, 1, 2, 3, 25, 26, 21, 22, 31, 32, 33};
  m.supportedParameters = {{0, 0},  {1, 2},  {2, 0},  {3, 0},  {5, 0},  {6, 0},  {16, 0}, {20, 2},
                           {21, 0}, {22, 0}, {27, 0}, {30, 1}, {31, 0}, {33, 1}, {34, 0}, {35, 0}};
  m.supportedFeatures = {0, 4, 9};
  m.running = true;
  workerDone_ = Utility::startDetachedWorker(
      [members = m_, mode = m.ampMode.load(), fsStatus = m.fsStatus.load()] { Members::workerLoop(members, mode, fsStatus); },
      workerThread_);
}

void PelmoraBleProtocol::bindChannels(const std::shared_ptr<BLE::IBLEDevice>& device) {
  Members& m = *m_;
  const auto info = m.deviceInfo.load();
  if (info.hardwareMajor == 0 || info.firmwareMajor == 0) {
    throw rt_exception("Device unsupported. Failed recognized the device version");
  }
  if (info.modelMajor != 100) throw rt_exception("Device unsupported. Failed recognized the device Family");
  const auto ids = vendorUuids();
  auto lookup = [&device](const Utility::UUID& service, const Utility::UUID& characteristic) {
    return BLE::findChannel(device->channels(), service, characteristic);
  };
  m.batteryChannel = lookup(kBatteryService, kBatteryLevel);
  m.acsStatusChannel = lookup(ids.acsService, ids.acsStatus);
  m.acsConfigChannel = lookup(ids.acsService, ids.acsConfig);
  m.acsCommandChannel = lookup(ids.acsService, ids.acsCommand);
  m.acsDataChannel = lookup(ids.acsService, ids.acsData);
  m.fsStatusChannel = lookup(ids.fsService, ids.fsStatus);
  m.fsRequestChannel = lookup(ids.fsService, ids.fsRequest);
  m.fsReplyChannel = lookup(ids.fsService, ids.fsReply);
  m.fsDataChannel = lookup(ids.fsService, ids.fsData);

  if (!m.batteryChannel) throw rt_exception("Battery Channel cannot be null.");
  if (!m.acsStatusChannel) throw rt_exception("ACS Status Channel cannot be null.");
  if (!m.acsConfigChannel) throw rt_exception("ACS Config Channel cannot be null.");
  if (!m.acsCommandChannel) throw rt_exception("ACS Command Channel cannot be null.");
  if (!m.acsDataChannel) throw rt_exception("ACS Data Channel cannot be null.");

  using enum TsDevice::ChannelMode;
  if (!has(m.batteryChannel, Notify) || !has(m.batteryChannel, Read)) {
    throw rt_exception("Battery characteristic must have both read and notify properties");
  }
  if (!has(m.acsStatusChannel, Notify) || !has(m.acsStatusChannel, Read)) {
    throw rt_exception("ACS Status characteristic must have both read and notify properties");
  }
  if (!has(m.acsConfigChannel, Read) || !has(m.acsConfigChannel, Write)) {
    throw rt_exception("ACS Config characteristic must have both read and write properties");
  }
  if (!has(m.acsCommandChannel, Write)) throw rt_exception("ACS Command characteristic must have write property");
  if (!has(m.acsDataChannel, Notify)) throw rt_exception("ACS Data characteristic must have notify property");
}

PelmoraBleProtocol::~PelmoraBleProtocol() {
  m_->running = false;
  m_->stopRequested = true;
  stopNotifications(m_->batteryChannel);
  stopNotifications(m_->acsDataChannel);
  m_->dataReady->notify();
  // Released from the worker's own delivery, the worker (which holds the
  // members) ends once that returns.
  if (workerDone_.valid() && std::this_thread::get_id() != workerThread_) workerDone_.wait_for(kStopTimeout);
  Utility::logTrace("[PelmoraBleProtocol]:[deleted]");
}

// ------------------------------------------------------------------ modes and commands

OpResult PelmoraBleProtocol::setAmplifierState(std::uint8_t command, DevAmpStatus target, const char* failed) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (m.ampMode == target) return {};
  if (m.ampMode == DevAmpStatus::Resist || m.ampMode == DevAmpStatus::SignalResist) m.switchResistOff();
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (!Members::writeWithRetries(m.acsCommandChannel, {command})) continue;
    auto waited = m.waitAmpMode(target, 500ms);
    if (waited.success) return waited;
  }
  return failure(kSendFailed, failed);
}

OpResult PelmoraBleProtocol::setPowerDownMode() {
  return setAmplifierState(0x01, DevAmpStatus::PowerDown, "Failed set power down mode");
}

OpResult PelmoraBleProtocol::setIdleMode() {
  return setAmplifierState(0x02, DevAmpStatus::Idle, "Failed set Idle mode");
}

OpResult PelmoraBleProtocol::startSignal() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const DevAmpStatus from = m.ampMode;
  if (from == DevAmpStatus::Signal) return {};
  if (auto off = m.switchResistOff(); !off.success) return off;
  if (from == DevAmpStatus::Resist) {
    m.ampMode = DevAmpStatus::Signal;
    return {};
  }
  if (from == DevAmpStatus::SignalResist) return m.waitAmpMode(DevAmpStatus::Signal, 500ms);
  if (auto on = m.switchSignalOn(); !on.success) return on;
  return m.waitAmpMode(DevAmpStatus::Signal, 2000ms);
}

// Step (a) of the resistance starts: measuring on, then signal reported.
OpResult PelmoraBleProtocol::startMeasuring(DevAmpStatus from) {
  if (from == DevAmpStatus::Signal) return {};
  if (auto on = m_->switchSignalOn(); !on.success) return on;
  return m_->waitAmpMode(DevAmpStatus::Signal, 2000ms);
}

OpResult PelmoraBleProtocol::startResist() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const DevAmpStatus from = m.ampMode;
  if (from == DevAmpStatus::Resist) return {};
  if (from == DevAmpStatus::SignalResist) {
    m.ampMode = DevAmpStatus::Resist;
    return {};
  }
  if (auto started = startMeasuring(from); !started.success) return started;
  auto on = m.switchResistOn();
  if (on.success) m.ampMode = DevAmpStatus::Resist;
  return on;
}

OpResult PelmoraBleProtocol::startSignalResist() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const DevAmpStatus from = m.ampMode;
  if (from == DevAmpStatus::SignalResist) return {};
  if (from == DevAmpStatus::Resist) {
    m.ampMode = DevAmpStatus::SignalResist;
    return {};
  }
  if (auto started = startMeasuring(from); !started.success) return started;
  if (auto on = m.switchResistOn(); !on.success) return on;
  return m.waitAmpMode(DevAmpStatus::SignalResist, 500ms);
}

OpResult PelmoraBleProtocol::writeAmplifierParam(const AmplifierParam& param) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (m.ampMode != DevAmpStatus::PowerDown && m.ampMode != DevAmpStatus::Idle) {
    return failure(kSendFailed, "The parameters of the amplifier are allowed to be set in modes PowerDown or Idle");
  }
  std::array<std::uint8_t, kAdcConfigSize> image{};
  if (auto encoded = encodeAdcConfig(param, image); !encoded.success) return encoded;
  if (!Members::writeWithRetries(m.acsConfigChannel, Bytes(image.begin(), image.end()))) {
    return failure(kSendFailed, "Failed set the parameters of the amplifier");
  }
  m.reloadFilters(param.frequency);
  m.ampParams = param;
  m.signalParams->setParam(param);
  return {};
}

OpResult PelmoraBleProtocol::writeStartArgument(std::uint32_t value) {
  std::unique_lock lock(m_->stateLock);
  if (m_->ampMode != DevAmpStatus::PowerDown && m_->ampMode != DevAmpStatus::Idle) {
    return failure(kRefused, "Setting the parameter is allowed for modes: Idle or PowerDown");
  }
  m_->statusWord = value;
  return {};
}

OpResult PelmoraBleProtocol::sendPing(std::uint8_t marker) {
  if (marker == 0) return {};
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const auto mode = value(m.ampMode);
  if (mode < 3 || mode > 5) return {};
  if (m.resistActive == 2 && marker >= 8 && marker <= 10) {
    return failure(kRefused, "Failed send ping. Wrong marker value in ResistMode = Complex");
  }
  if (!Members::writeWithRetries(m.acsCommandChannel, {0x06, marker})) return failure(kSendFailed, "Failed send ping.");
  return {};
}

bool PelmoraBleProtocol::refreshDeviceInfo() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (!m.stopRequested.exchange(false)) return true;
  m.fetchAdcConfig();
  DeviceInfoRecord record;
  // A read cut short by another drop keeps the identity read before it; the
  // drop has set stopRequested again, so the next refresh reads it anew.
  if (readDeviceInformation(m.deviceInfoService, record, m.stopRequested)) {
    m.deviceInfo.store(record);
  }
  m.fetchStatus();
  return true;
}

void PelmoraBleProtocol::markDisconnected() { m_->stopRequested = true; }

OpResult PelmoraBleProtocol::waitFSStatusChange(const _PelmoraFSStatus& mode, std::chrono::milliseconds timeout) {
  return m_->waitFSStatusChange(mode, timeout);
}

// ------------------------------------------------------------------ file system

OpResult PelmoraBleProtocol::fsStreamOn() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const auto status = m.fsStatus.load();
  if (status.mode == 0) return {};
  Bytes payload;
  appendFsLe32(payload, localFatDateTime());
  const auto reply = m.request(m.fsFrame(FSCommand::StreamOn, {}, payload));
  if (reply.result != 0) return reply.toOpResult();
  return m.waitFSStatusChange(status, kModeChangeWait);
}

OpResult PelmoraBleProtocol::fsStreamOff() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  m.fsStatusNotificationsOff();
  const auto status = m.fsStatus.load();
  if (status.mode == 1) return {};
  const auto reply = m.request(m.fsFrame(FSCommand::StreamOff));
  if (reply.result != 0) return reply.toOpResult();
  return m.waitFSStatusChange(status, kModeChangeWait);
}

OpResult PelmoraBleProtocol::execAuxCommand33() {
  std::unique_lock lock(m_->stateLock);
  return m_->auxStopBody();
}

OpResult PelmoraBleProtocol::fsFileInfo(const std::string& name, _FileInfo& info) {
  std::unique_lock lock(m_->stateLock);
  return m_->fileInfoBody(name, info);
}

OpResult PelmoraBleProtocol::fsWriteFile(const std::string& name, const Bytes& data, std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (!validName(name)) return fsFailure(kNameWrong);
  if (data.empty()) return fsFailure(kDataEmpty);
  if (std::uint64_t{offset} + data.size() > 4294967295u) return fsFailure(kDataOverflow);
  if (auto refused = refuseChange(m.fsStatus.load())) return *refused;
  const auto total = static_cast<std::uint32_t>(data.size());
  OpCmdRes last;
  last.result = kSendFailed;
  {
    NotifyScope replies(m.fsReplyChannel, false);
    for (std::size_t p = 0; p < data.size() && !m.stopRequested;) {
      const std::size_t n = std::min(data.size() - p, kFSChunk);
      const auto position = static_cast<std::uint32_t>(offset + p);
      Bytes payload;
      payload.reserve(8 + n);
      appendFsLe32(payload, position);
      appendFsLe32(payload, position == 0 ? total : 0);
      payload.insert(payload.end(), data.begin() + static_cast<std::ptrdiff_t>(p),
                     data.begin() + static_cast<std::ptrdiff_t>(p + n));
      last = m.exchange(m.fsFrame(FSCommand::WriteFile, name, payload));
      if (last.result != 0) break;
      p += n;
    }
  }
  if (last.result == 0) m.fetchFSStatus();
  return last.toOpResult();
}

OpResult PelmoraBleProtocol::fsReadFile(const std::string& name, Bytes& out, std::uint32_t size,
                                        std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  _FileInfo info;
  if (auto found = m.fileInfoBody(name, info); !found.success) return found;
  const std::uint32_t end = size == 0 ? info.size : std::min(size, info.size);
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
      const auto reply = m.exchange(m.fsFrame(FSCommand::ReadFile, name, payload));
      result = reply.toOpResult();
      if (reply.result != 0 || reply.data.size() < 9) break;
      // A reply never delivers past the range asked for.
      const std::size_t delivered = std::min<std::size_t>(reply.data.size() - 8, end - p);
      out.insert(out.end(), reply.data.begin() + 8, reply.data.begin() + 8 + static_cast<std::ptrdiff_t>(delivered));
      p += static_cast<std::uint32_t>(delivered);
    }
  }
  if (result.success) m.fetchFSStatus();
  return result;
}

OpResult PelmoraBleProtocol::fsDelete(const std::string& name) {
  std::unique_lock lock(m_->stateLock);
  return m_->deleteBody(FSCommand::Delete, name, kNameWrong);
}

OpResult PelmoraBleProtocol::fsDeleteAll(const std::string& pattern) {
  std::unique_lock lock(m_->stateLock);
  return m_->deleteBody(FSCommand::DeleteAll, pattern, kPatternWrong);
}

OpResult PelmoraBleProtocol::fsFileCRC32(const std::string& name, std::uint32_t size, std::uint32_t offset,
                                         std::uint32_t& crc) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (!validName(name)) return fsFailure(kNameWrong);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  Bytes payload;
  appendFsLe32(payload, offset);
  appendFsLe32(payload, size);
  const auto reply = m.request(m.fsFrame(FSCommand::FileCRC32, name, payload), kCrcTimeoutMs);
  if (reply.result == 0) {
    if (reply.data.size() != 12) return fsFailure(kCrcReplyWrong);
    crc = fsLe32(reply.data.data() + 8);
  }
  return reply.toOpResult();
}

OpResult PelmoraBleProtocol::fsStreamAutosave(const std::string& name) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (!validName(name)) return fsFailure(kNameWrong);
  auto status = m.fsStatus.load();
  if (auto refused = refuseChange(status)) return *refused;
  if (status.stopBeforeAutosave) {
    if (auto stopped = m.auxStopBody(); !stopped.success) return stopped;
    status.stopBeforeAutosave = false;
  }
  const auto reply = m.request(m.fsFrame(FSCommand::StreamAutosave, name));
  if (reply.result != 0) return reply.toOpResult();
  return m.waitFSStatusChange(status, kModeChangeWait);
}

OpResult PelmoraBleProtocol::fsStreamRead(const std::string& name, std::uint32_t size, std::uint32_t offset) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  _FileInfo info;
  if (auto found = m.fileInfoBody(name, info); !found.success) return found;
  if (offset >= info.size || size > info.size) return fsFailure(kDataOverflow);
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  const bool dataWasOn = m.fsDataChannel && m.fsDataChannel->isNotifying();
  if (m.fsDataChannel && !dataWasOn) m.fsDataChannel->startNotify();
  if (m.fsStatusChannel && !m.fsStatusChannel->isNotifying()) m.fsStatusChannel->startNotify();
  Bytes payload;
  appendFsLe32(payload, offset);
  appendFsLe32(payload, size);
  appendFsLe32(payload, 146);
  const auto reply = m.request(m.fsFrame(FSCommand::StreamRead, name, payload));
  if (reply.result != 0 && !dataWasOn) stopNotifications(m.fsDataChannel);
  return reply.toOpResult();
}

OpResult PelmoraBleProtocol::fsFiles(std::vector<_FileInfo>& files) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  {
    std::lock_guard guard(m.fileListMutex);
    m.fileList.clear();
  }
  const auto listing =
      std::make_shared<FirstDelivery<std::vector<_FileInfo>>>([](const std::vector<_FileInfo>&) { return true; });
  const auto handler = listing->handler();
  NotifyScope data(m.fsDataChannel, true);
  m.fileListReady.subscribe(handler);
  const auto reply = m.request(m.fsFrame(FSCommand::Files));
  if (reply.result != 0) return reply.toOpResult();
  const auto deadline = clockNow() + std::chrono::duration_cast<std::chrono::nanoseconds>(kListingTimeout);
  auto received = listing->waitUntil(deadline, m.stopRequested);
  if (!received) return fsFailure(kListTimeout);
  files = std::move(*received);
  return {};
}

// ------------------------------------------------------------------ accessors

std::vector<EEGChannelInfo> pelmoraChannels(std::uint8_t referentMode) {
  struct Row {
    const char* name;
    std::int32_t group;  // 0, 1: referent group; 2: a D channel
    std::uint8_t electrodeId;
  };
  static constexpr Row kTable[kChannelCount] = {
      {"O1", 0, 1},   {"P3", 0, 2},   {"C3", 0, 3},   {"F3", 0, 4},   {"Fp1", 0, 5},  {"T5", 0, 6},
      {"T3", 0, 7},   {"F7", 0, 8},   {"O2", 1, 16},  {"P4", 1, 15},  {"C4", 1, 14},  {"F4", 1, 13},
      {"Fp2", 1, 12}, {"T6", 1, 11},  {"T4", 1, 10},  {"F8", 1, 9},   {"D1", 2, 17},  {"D2", 2, 18},
      {"D3", 2, 24},  {"OZ", 0, 19},  {"PZ", 0, 20},  {"CZ", 0, 21},  {"FZ", 1, 22},  {"FpZ", 1, 23},
  };
  std::vector<EEGChannelInfo> channels;
  channels.reserve(kChannelCount);
  for (std::size_t i = 0; i < kChannelCount; ++i) {
    const auto& row = kTable[i];
    const std::int32_t referent = row.group == 2 || referentMode == 2 ? row.group : 3;
    channels.push_back({row.name, static_cast<std::uint8_t>(i), referent, row.electrodeId});
  }
  return channels;
}

OpResult PelmoraBleProtocol::readSerialNumber(std::string& serial) const {
  serial = m_->serial();
  return {};
}

OpResult PelmoraBleProtocol::readConstantOne(std::int32_t& value) {
  value = 1;
  return {};
}

OpResult PelmoraBleProtocol::readFrequencyCodeExclusive(std::uint8_t& code) const {
  std::unique_lock lock(m_->stateLock);
  code = m_->ampParams.frequency;
  return {};
}

OpResult PelmoraBleProtocol::readFrequencyCode(std::uint8_t& code) const {
  std::shared_lock lock(m_->stateLock);
  code = m_->ampParams.frequency;
  return {};
}

OpResult PelmoraBleProtocol::readChannelsConfig(std::vector<EEGChannelInfo>& channels) const {
  std::shared_lock lock(m_->stateLock);
  channels = pelmoraChannels(m_->ampParams.referentMode);
  return {};
}

OpResult PelmoraBleProtocol::readStartArgument(std::uint32_t& value) const {
  std::shared_lock lock(m_->stateLock);
  value = m_->statusWord;
  return {};
}

OpResult PelmoraBleProtocol::readFSStatus(_PelmoraFSStatus& status) const {
  std::shared_lock lock(m_->stateLock);
  status = m_->fsStatus.load();
  return {};
}

OpResult PelmoraBleProtocol::readDeviceInfo(DeviceInfoRecord& record) const {
  record = m_->deviceInfo.load();
  return {};
}

std::int32_t PelmoraBleProtocol::readBatteryPower() const { return m_->batteryLevel; }

OpResult PelmoraBleProtocol::readModelMajor(std::uint8_t& model) const {
  model = m_->deviceInfo.load().modelMajor;
  return {};
}

OpResult PelmoraBleProtocol::readAmpModeValue(std::uint8_t& mode) const {
  std::shared_lock lock(m_->stateLock);
  mode = value(m_->ampMode);
  return {};
}

OpResult PelmoraBleProtocol::readAmplifierParam(AmplifierParam& param) const {
  std::shared_lock lock(m_->stateLock);
  param = m_->ampParams;
  return {};
}

OpResult PelmoraBleProtocol::readStorageSpace(std::array<std::uint64_t, 2>& space) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (auto refused = refuseRead(m.fsStatus.load())) return *refused;
  const auto reply = m.request(m.fsFrame(FSCommand::StorageSpace));
  if (reply.result == 0) {
    if (reply.data.size() != 8) return fsFailure(kReplyWrong);
    space[0] = std::uint64_t{fsLe32(reply.data.data())} * 1024u;
    space[1] = std::uint64_t{fsLe32(reply.data.data() + 4)} * 1024u;
  }
  return reply.toOpResult();
}

// ------------------------------------------------------------------ state and buses

DevAmpStatus PelmoraBleProtocol::ampMode() const { return m_->ampMode; }
std::uint8_t PelmoraBleProtocol::resistActive() const { return m_->resistActive; }
std::uint8_t PelmoraBleProtocol::batteryLevel() const { return m_->batteryLevel; }
std::uint32_t PelmoraBleProtocol::statusWord() const { return m_->statusWord; }

AmplifierParam PelmoraBleProtocol::amplifierParam() const {
  std::shared_lock lock(m_->stateLock);
  return m_->ampParams;
}

DeviceInfoRecord PelmoraBleProtocol::deviceInfo() const { return m_->deviceInfo.load(); }
_PelmoraFSStatus PelmoraBleProtocol::loadFSStatus() const { return m_->fsStatus.load(); }
std::shared_ptr<SignalProcessParam> PelmoraBleProtocol::signalParams() const { return m_->signalParams; }
std::set<std::int32_t> PelmoraBleProtocol::supportedCommands() const { return m_->supportedCommands; }
std::unordered_map<std::int32_t, std::int32_t> PelmoraBleProtocol::supportedParameters() const {
  return m_->supportedParameters;
}
std::set<std::int32_t> PelmoraBleProtocol::supportedFeatures() const { return m_->supportedFeatures; }

PelmoraBleProtocol::BatteryBus& PelmoraBleProtocol::batteryChanged() { return m_->batteryChanged; }
PelmoraBleProtocol::AmpModeBus& PelmoraBleProtocol::ampModeChanged() { return m_->ampModeChanged; }
PelmoraBleProtocol::SignalResistBus& PelmoraBleProtocol::signalResistData() { return m_->signalResistData; }
PelmoraBleProtocol::SignalBus& PelmoraBleProtocol::signalData() { return m_->signalData; }
PelmoraBleProtocol::ResistBus& PelmoraBleProtocol::resistData() { return m_->resistData; }
PelmoraBleProtocol::RawBus& PelmoraBleProtocol::rawData() { return m_->rawData; }
PelmoraBleProtocol::FSStatusBus& PelmoraBleProtocol::fsStatusChanged() { return m_->fsStatusChanged; }
PelmoraBleProtocol::FileStreamBus& PelmoraBleProtocol::fileStreamData() { return m_->fileStreamData; }
PelmoraBleProtocol::CommandResultBus& PelmoraBleProtocol::fsCommandResults() { return m_->fsCommandResults; }
PelmoraBleProtocol::FileListBus& PelmoraBleProtocol::fileListReady() { return m_->fileListReady; }

}  // namespace TsDevice::Pelmora
