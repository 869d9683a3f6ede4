// The Pelmora protocol's amplifier modes and commands. Each public command
// holds the command lock for its whole run.

#include <spdlog/spdlog.h>

#include <array>
#include <mutex>

#include "devices/protocols/device_information.h"
#include "devices/protocols/pelmora/pelmora_ble_members.h"

namespace TsDevice::Pelmora {

using namespace std::chrono_literals;

namespace {

// Code for a request turned down because of the current mode or a marker value, before anything is
// written.
constexpr std::int32_t kRefused = 517;

// Up to three writes of the same bytes; true at the first the device takes.
bool writeWithRetries(const std::shared_ptr<BLE::IBLEChannel>& channel, const PelmoraBleProtocol::Bytes& bytes) {
  // The attempts follow one another without a pause.
  for (int attempt = 0; attempt < 3; ++attempt) {
    if (channel->write(bytes)) return true;
  }
  return false;
}

}  // namespace

// The steps the mode commands are made of, on the shared state.
class PelmoraBleProtocol::Members::Modes {
 public:
  // Takes no lock itself: the commands create it while they hold `stateLock` and drop it before
  // they return.
  explicit Modes(Members& m) : m_(m) {}

  // Measuring on, with the start argument; the file-system status
  // notifications go off.
  OpResult switchSignalOn() {
    // Sent low byte first after the command byte: 0x01020304 goes out as 03 04 03 02 01.
    const std::uint32_t word = m_.statusWord;
    const Bytes command{0x03, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                        static_cast<std::uint8_t>(word >> 16), static_cast<std::uint8_t>(word >> 24)};
    if (!writeWithRetries(m_.acsCommandChannel, command)) return failure(kSendFailed, "Failed on sgnal mode");
    // Done only once the device has taken the command, so a failed start leaves these
    // notifications as they were.
    if (m_.fsStatusChannel && m_.fsStatusChannel->isNotifying()) m_.fsStatusChannel->stopNotify();
    return {};
  }

  // Resistance on: complex (2) with a resistance referent, else simple (1).
  OpResult switchResistOn() {
    const std::uint8_t mode = m_.ampParams.referentResist != 0 ? 2 : 1;
    if (!writeWithRetries(m_.acsCommandChannel, {0x05, mode})) return failure(kSendFailed, "Failed on resist mode");
    // Recorded only after a successful write; `sendPing` uses it to decide which markers are
    // allowed. The amplifier mode is left to the caller.
    m_.resistActive = mode;
    return {};
  }

  OpResult switchResistOff() {
    if (!writeWithRetries(m_.acsCommandChannel, {0x05, 0x00})) return failure(kSendFailed, "Failed off resist mode");
    m_.resistActive = 0;
    return {};
  }

  // Polls the status every 50 ms until the mode is `mode`; 513 when `timeout`
  // (0: 65535 ms) passes first or the link is lost.
  OpResult waitAmpMode(DevAmpStatus mode, std::chrono::milliseconds timeout) {
    if (m_.ampMode == mode) return {};
    const auto deadline = clockNow() + waitLimit(timeout);
    // `markDisconnected` sets `stopRequested`, which ends the wait early when the link drops.
    while (!m_.stopRequested && clockNow() < deadline) {
      BLE::Platform::sleepOnClock(kPause);
      pollStatus();
      if (m_.ampMode == mode) break;
    }
    // Checked again after the loop, so a mode reached right at the deadline still counts as
    // success.
    if (m_.ampMode == mode) return {};
    return failure(kSendFailed, "Failed changed amp. mode");
  }

 private:
  // One status read without retries; a failure only means no news.
  void pollStatus() {
    try {
      Bytes bytes;
      if (m_.acsStatusChannel->read(bytes)) m_.parseStatus(bytes);
    } catch (const std::exception& e) {
      spdlog::warn("Read status failed: [{}]", e.what());
    }
  }

  Members& m_;
};

// Makes up to three rounds, each with up to three writes and a 500 ms wait for the reported mode.
// The worst case is nine writes and about 1.5 s of waiting.
OpResult PelmoraBleProtocol::setAmplifierState(std::uint8_t command, DevAmpStatus target, const char* failed) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::Modes modes(m);
  if (m.ampMode == target) return {};
  // The result is not looked at: the mode command is sent even when switching resistance off
  // failed.
  if (m.ampMode == DevAmpStatus::Resist || m.ampMode == DevAmpStatus::SignalResist) modes.switchResistOff();
  for (int attempt = 0; attempt < 3; ++attempt) {
    // A round whose writes all fail skips the wait but still counts.
    if (!writeWithRetries(m.acsCommandChannel, {command})) continue;
    auto waited = modes.waitAmpMode(target, 500ms);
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

// What is sent depends on the mode at entry: from a resistance mode only that measurement is
// switched off, from the others measuring has to be started as well.
OpResult PelmoraBleProtocol::startSignal() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  Members::Modes modes(m);
  const DevAmpStatus from = m.ampMode;
  if (from == DevAmpStatus::Signal) return {};
  // Sent from each mode other than Signal, also when no resistance measurement is recorded as
  // running.
  if (auto off = modes.switchResistOff(); !off.success) return off;
  // Measuring already runs in this mode, because `startResist` began with it, so the held mode is
  // changed without waiting for a status.
  if (from == DevAmpStatus::Resist) {
    m.ampMode = DevAmpStatus::Signal;
    return {};
  }
  if (from == DevAmpStatus::SignalResist) return modes.waitAmpMode(DevAmpStatus::Signal, 500ms);
  if (auto on = modes.switchSignalOn(); !on.success) return on;
  return modes.waitAmpMode(DevAmpStatus::Signal, 2000ms);
}

// Step (a) of the resistance starts: measuring on, then signal reported.
OpResult PelmoraBleProtocol::startMeasuring(DevAmpStatus from) {
  // The caller must hold `stateLock` and pass the mode it read under it; nothing is locked here.
  if (from == DevAmpStatus::Signal) return {};
  Members::Modes modes(*m_);
  if (auto on = modes.switchSignalOn(); !on.success) return on;
  return modes.waitAmpMode(DevAmpStatus::Signal, 2000ms);
}

OpResult PelmoraBleProtocol::startResist() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  const DevAmpStatus from = m.ampMode;
  if (from == DevAmpStatus::Resist) return {};
  // Both resistance modes run the same measurements on the device, so switching between them
  // changes the held mode and sends nothing.
  if (from == DevAmpStatus::SignalResist) {
    m.ampMode = DevAmpStatus::Resist;
    return {};
  }
  if (auto started = startMeasuring(from); !started.success) return started;
  auto on = Members::Modes(m).switchResistOn();
  // Resist is set here by hand, whereas `startSignalResist` waits until the status reports its
  // mode.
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
  Members::Modes modes(m);
  if (auto on = modes.switchResistOn(); !on.success) return on;
  return modes.waitAmpMode(DevAmpStatus::SignalResist, 500ms);
}

// Encodes, writes, and only then updates the filters, the held parameters and the signal
// parameters, so a refused or failed write leaves all three at the old settings.
OpResult PelmoraBleProtocol::writeAmplifierParam(const AmplifierParam& param) {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  if (m.ampMode != DevAmpStatus::PowerDown && m.ampMode != DevAmpStatus::Idle) {
    return failure(kSendFailed, "The parameters of the amplifier are allowed to be set in modes PowerDown or Idle");
  }
  std::array<std::uint8_t, kAdcConfigSize> image{};
  if (auto encoded = encodeAdcConfig(param, image); !encoded.success) return encoded;
  if (!writeWithRetries(m.acsConfigChannel, Bytes(image.begin(), image.end()))) {
    return failure(kSendFailed, "Failed set the parameters of the amplifier");
  }
  m.reloadFilters(param.frequency);
  m.ampParams = param;
  m.signalParams->setParam(param);
  return {};
}

// Only stores the value; it reaches the device with the next `switchSignalOn`.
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
  const auto mode = ampModeCode(m.ampMode);
  // Outside mode codes 3 to 5 the ping is dropped and reported as success.
  if (mode < 3 || mode > 5) return {};
  // Markers 8 to 10 are refused while complex resistance measurement is active; 7 and 11 still go
  // out.
  if (m.resistActive == 2 && marker >= 8 && marker <= 10) {
    return failure(kRefused, "Failed send ping. Wrong marker value in ResistMode = Complex");
  }
  if (!writeWithRetries(m.acsCommandChannel, {0x06, marker})) return failure(kSendFailed, "Failed send ping.");
  return {};
}

bool PelmoraBleProtocol::refreshDeviceInfo() {
  std::unique_lock lock(m_->stateLock);
  Members& m = *m_;
  // Does its work only after a disconnect was marked. The flag is cleared in the same atomic step
  // and before the reads, because it would cut them short, and a new drop during them sets it
  // again.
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

// Takes no lock, so it can interrupt a command that is waiting while it holds `stateLock`.
void PelmoraBleProtocol::markDisconnected() { m_->stopRequested = true; }

}  // namespace TsDevice::Pelmora
