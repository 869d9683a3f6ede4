// The Pelmora protocol's data worker: every 50 ms, or when a notification
// wakes it, it decodes what the handlers left in the rings and publishes it,
// publishes changes of the battery, the mode and the storage status, and polls
// the storage status every 5 s while no file stream runs.

#include <spdlog/spdlog.h>

#include <algorithm>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "devices/protocols/pelmora/pelmora_ble_members.h"
#include "devices/protocols/rt_exception.h"

namespace TsDevice::Pelmora {

using namespace std::chrono_literals;

namespace {

constexpr std::size_t kBatch = 64;
constexpr std::size_t kMaxPacketBytes = 158;
constexpr auto kWorkerRound = 50ms;
constexpr auto kPollPeriod = 5s;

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

// The worker's rounds and what it remembers between them: how far it has read
// each ring and what it last published.
class PelmoraBleProtocol::Members::Worker {
 public:
  Worker(Members& m, DevAmpStatus mode, _PelmoraFSStatus fsStatus)
      : m_(m), lastMode_(mode), lastFSStatus_(fsStatus), pollDeadline_(clockNow() + kPollPeriod) {}

  void run() {
    while (m_.running) {
      const auto remembered = pollDeadline_;
      m_.dataReady->waitFor(kWorkerRound);
      try {
        round(remembered);
      } catch (const Utility::rt_exception& e) {
        spdlog::warn("Process channel pack error: [{}] code: [{}]", e.what(), e.code());
      } catch (const std::exception& e) {
        spdlog::warn("Process channel pack error: {}", e.what());
      } catch (...) {
        spdlog::warn("Process channel pack error.");
      }
    }
  }

 private:
  // `pollDue` is the poll deadline as it stood before this round's wait.
  void round(std::chrono::nanoseconds pollDue) {
    publishBattery();
    if (!m_.running) return;
    publishSignal();
    publishFileChunks();
    publishMode();
    publishFSStatus();
    pollFSStatus(pollDue);
  }

  void publishBattery() {
    const int battery = m_.batteryLevel;
    if (battery == lastBattery_) return;
    lastBattery_ = battery;
    m_.batteryChanged.notify(battery);
  }

  // The raw packets go out as they came; the decoded records by the mode the
  // amplifier is in.
  void publishSignal() {
    const std::size_t packetCount = drain(*m_.rawPackets, packets_, packetPosition_);
    if (packetCount > 0) {
      Bytes raw;
      raw.reserve(packetCount * kMaxPacketBytes);
      for (std::size_t i = 0; i < packetCount; ++i) raw.insert(raw.end(), packets_[i].begin(), packets_[i].end());
      SignalRecords signal;
      ResistRecords resist;
      decodeSignalPackets(std::span(packets_.data(), packetCount), m_.signalParams, signal, resist);
      if (!raw.empty()) m_.rawData.notify(raw);
      const DevAmpStatus mode = m_.ampMode;
      if (!signal.empty()) {
        if (mode == DevAmpStatus::Signal || mode == DevAmpStatus::SignalResist) {
          m_.signalResistData.notify(std::make_pair(signal, resist));
          m_.signalData.notify(signal);
          if (mode == DevAmpStatus::SignalResist && !resist.empty()) m_.resistData.notify(resist);
        } else if (mode == DevAmpStatus::Resist && !resist.empty()) {
          m_.signalResistData.notify(std::make_pair(SignalRecords{}, resist));
          m_.resistData.notify(resist);
        }
      }
    }
    // Packets left behind wait for no round.
    if (m_.rawPackets->totalCount() > packetPosition_) m_.dataReady->notify();
  }

  void publishFileChunks() {
    const std::size_t chunkCount = drain(*m_.fileData, chunks_, chunkPosition_);
    if (chunkCount > 0) {
      m_.fileStreamData.notify(std::vector<_FileData>(chunks_.begin(), chunks_.begin() + chunkCount));
    }
    if (m_.fileData->totalCount() > chunkPosition_) m_.dataReady->notify();
  }

  void publishMode() {
    const DevAmpStatus mode = m_.ampMode;
    if (mode == lastMode_) return;
    lastMode_ = mode;
    m_.ampModeChanged.notify(mode);
  }

  void publishFSStatus() {
    const auto status = m_.fsStatus.load();
    if (status.sameMode(lastFSStatus_)) return;
    lastFSStatus_ = status;
    m_.fsStatusChanged.notify(status);
  }

  // With no stream running, file data notifications still on go off; while
  // they are off, the storage status is read once `pollDue` has passed. Both
  // only when no command holds the lock.
  void pollFSStatus(std::chrono::nanoseconds pollDue) {
    if (lastFSStatus_.streaming == 0 && m_.fsDataChannel && m_.fsDataChannel->isNotifying()) {
      pollDeadline_ = clockNow() + kPollPeriod;
      std::unique_lock lock(m_.stateLock, std::try_to_lock);
      if (lock.owns_lock() && m_.fsStatus.load().streaming == 0 && m_.fsDataChannel->isNotifying()) {
        m_.fsDataChannel->stopNotify();
      }
      return;
    }
    if (m_.stopRequested || clockNow() < pollDue || !m_.fsDataChannel || m_.fsDataChannel->isNotifying()) return;
    std::unique_lock lock(m_.stateLock, std::try_to_lock);
    if (!lock.owns_lock()) return;
    m_.fetchFSStatus();
    pollDeadline_ = clockNow() + kPollPeriod;
  }

  Members& m_;  // held alive by the worker's caller
  std::vector<Bytes> packets_ = std::vector<Bytes>(kBatch);
  std::vector<_FileData> chunks_ = std::vector<_FileData>(kBatch);
  std::size_t packetPosition_ = 0;
  std::size_t chunkPosition_ = 0;
  int lastBattery_ = 0;
  DevAmpStatus lastMode_;
  _PelmoraFSStatus lastFSStatus_;
  std::chrono::nanoseconds pollDeadline_;
};

void PelmoraBleProtocol::Members::workerLoop(const std::shared_ptr<Members>& self, DevAmpStatus mode,
                                             _PelmoraFSStatus fsStatus) {
  Worker(*self, mode, fsStatus).run();
}

}  // namespace TsDevice::Pelmora
