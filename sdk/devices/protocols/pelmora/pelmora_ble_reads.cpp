// The Pelmora protocol's records: what the notification handlers and the reads
// of the amplifier's characteristics deliver, decoded into the shared state.

#include <spdlog/spdlog.h>

#include <string>
#include <utility>
#include <vector>

#include "devices/protocols/pelmora/pelmora_ble_members.h"
#include "devices/protocols/rt_exception.h"

namespace TsDevice::Pelmora {

using Utility::rt_exception;

namespace {

// What the reader does with an exception that is not a standard one.
enum class ReadKind { Config, Battery, Status };

// Reads `channel` up to three times and hands the first delivery to `process`;
// gives up without a word once `stopRequested` is set. The last attempt's
// failure is thrown as rt_exception with `message`; a status read also fails at
// once on an exception that is not a standard one.
template <class Process>
void readWithRetries(const std::atomic<bool>& stopRequested, const std::shared_ptr<BLE::IBLEChannel>& channel,
                     const char* message, ReadKind kind, Process process) {
  // A false return from `read`, an exception from it and an exception from `process` each use up
  // one of the three attempts, with no pause between them.
  for (int attempt = 1; attempt <= 3; ++attempt) {
    // Checked before each attempt. The return looks like success to the caller, with the shared
    // state left as it was.
    if (stopRequested) return;
    const bool last = attempt == 3;
    try {
      PelmoraBleProtocol::Bytes bytes;
      if (channel->read(bytes)) {
        // Runs inside the try, so a delivery that arrives but cannot be decoded is read again like
        // a failed one.
        process(bytes);
        return;
      }
    } catch (const rt_exception& e) {
      if (!last) continue;
      // A status failure gets `message` as prefix; for the other kinds the bare `throw` below
      // passes the original exception on unchanged.
      if (kind == ReadKind::Status) throw rt_exception(std::string(message) + ": " + e.what());
      throw;
    } catch (const std::exception& e) {
      if (!last) continue;
      throw rt_exception(std::string(message) + ": " + e.what());
    } catch (...) {
      if (kind == ReadKind::Status || last) throw rt_exception(message);
      continue;
    }
    // Reached when `read` returned false rather than throwing.
    if (last) throw rt_exception(message);
  }
}

// Logs a read whose length is not a whole number of records, or that held several.
void checkRecords(std::size_t length, std::size_t size, const DeviceInfoHolder& device, const char* wrongLength,
                  const char* several) {
  // Only logs; decoding goes on either way. With 45 bytes and a record size of 20, `complete` is 2
  // and `exact` is false, so both messages are written.
  const auto count = countRecords(length, size);
  if (!count.exact) spdlog::warn(fmt::runtime(wrongLength), serialNumberText(device.load()));
  if (count.complete > 1) spdlog::trace(fmt::runtime(several), count.complete);
}

}  // namespace

// ---------------------------------------------------------------- records

void PelmoraBleProtocol::Members::parseAdcConfig(const Bytes& bytes) {
  checkRecords(bytes.size(), kAdcConfigSize, deviceInfo, "Error data length ADC config. Device: [{}]",
               "Recived more then one pack ADC config: [{}]");
  const auto decoded = decodeAdcConfig(bytes);
  // Thrown before any member changes, so a bad record keeps the old configuration; under
  // `fetchAdcConfig` it also triggers the next attempt.
  if (!decoded) throw rt_exception("Can not read ADC configure");
  // Must come before `ampParams` is assigned: `reloadFilters` compares with the frequency still
  // held there and would otherwise find no change.
  reloadFilters(decoded->frequency);
  ampParams = *decoded;
  signalParams->setParam(*decoded);
}

// Sets both filter texts only when the frequency differs from the held one. A frequency without a
// text leaves the present filters in place.
void PelmoraBleProtocol::Members::reloadFilters(std::uint8_t frequency) {
  if (frequency == ampParams.frequency) return;
  if (const char* text = resistFilterText(frequency)) {
    signalParams->setSinFilterText(text);
    signalParams->setCosFilterText(text);
  }
}

void PelmoraBleProtocol::Members::parseStatus(const Bytes& bytes) {
  checkRecords(bytes.size(), kStatusRecordSize, deviceInfo, "Error data length status. Device: [{}]",
               "Recived more then one pack status: [{}]");
  const auto record = lastStatusRecord(bytes);
  // Without a complete record only the mode changes; the resistance flag, the status word and the
  // data notifications stay as they are.
  if (!record) {
    ampMode = DevAmpStatus::Invalid;
    return;
  }
  resistActive = record->resistMode;
  switch (record->state) {
    case 0: ampMode = DevAmpStatus::PowerDown; break;
    case 1: ampMode = DevAmpStatus::Idle; break;
    // State 2 alone does not tell the mode: with `resistMode` 0 it is `Signal`, with 1 or 2 it is
    // `SignalResist`.
    case 2: ampMode = record->resistMode != 0 ? DevAmpStatus::SignalResist : DevAmpStatus::Signal; break;
    default: ampMode = DevAmpStatus::Invalid; break;
  }
  statusWord = record->startArgument;
  // Data notifications follow the reported state, whoever caused the change. `ampMode` is already
  // set here, so the worker sees the measuring mode when the first packets arrive. The
  // `isNotifying` checks keep repeated status reads from starting or stopping twice.
  if (record->state == 2) {
    if (!acsDataChannel->isNotifying()) acsDataChannel->startNotify();
  } else if (acsDataChannel->isNotifying()) {
    acsDataChannel->stopNotify();
  }
}

void PelmoraBleProtocol::Members::parseFSStatus(const Bytes& bytes) {
  checkRecords(bytes.size(), kStatusRecordSize, deviceInfo, "Error data length fs status. Device: [{}]",
               "Recived more then one pack fs status: [{}]");
  // A delivery without a complete record still replaces the held status, with the fallback values
  // of `fsStatusFromRecords`.
  fsStatus.store(fsStatusFromRecords(bytes));
}

void PelmoraBleProtocol::Members::parseCommandReply(const Bytes& bytes) {
  // Subscribers run inside this call. A reply too short to parse is dropped, so nobody waiting for
  // it is told.
  if (auto reply = parseCommandReplyRecord(bytes)) fsCommandResults.notify(*reply);
}

void PelmoraBleProtocol::Members::parseFileStream(const Bytes& bytes) {
  if (bytes.empty()) return;
  // Data chunks go into the ring for the worker to publish, while listing entries collect in
  // `fileList` and bypass it.
  walkFileStream(
      bytes, [this](_FileData chunk) { fileData->write(chunk); },
      [this](_FileInfo file) {
        std::lock_guard lock(fileListMutex);
        fileList.push_back(std::move(file));
      },
      [this] {
        // The listing is copied under the lock and published after its release, so a subscriber
        // does not run with `fileListMutex` held. `fileList` keeps its entries here.
        std::vector<_FileInfo> listing;
        {
          std::lock_guard lock(fileListMutex);
          listing = fileList;
        }
        fileListReady.notify(listing);
      });
  // Signalled once after the whole walk, so one worker round can pick up several chunks.
  dataReady->notify();
}

void PelmoraBleProtocol::Members::onBattery(const Bytes& bytes) {
  // An empty value keeps the last level. It does not throw, so `fetchBatteryPower` counts it as a
  // successful read.
  if (const auto charge = batteryCharge(bytes)) batteryLevel = *charge;
}

void PelmoraBleProtocol::Members::onData(const Bytes& bytes) {
  // Written before the signal, so the woken worker finds the packet in the ring.
  rawPackets->write(bytes);
  dataReady->notify();
}

// ---------------------------------------------------------------- reads with retries

void PelmoraBleProtocol::Members::fetchAdcConfig() {
  readWithRetries(stopRequested, acsConfigChannel, "Can not read ADC configure", ReadKind::Config,
                  [this](const Bytes& bytes) { parseAdcConfig(bytes); });
}

void PelmoraBleProtocol::Members::fetchBatteryPower() {
  readWithRetries(stopRequested, batteryChannel, "Can not read Battery power", ReadKind::Battery,
                  [this](const Bytes& bytes) { onBattery(bytes); });
}

void PelmoraBleProtocol::Members::fetchStatus() {
  // `parseStatus` may start or stop data notifications within the attempt, so an exception from
  // that also leads to another status read.
  readWithRetries(stopRequested, acsStatusChannel, "Can not read Status", ReadKind::Status,
                  [this](const Bytes& bytes) { parseStatus(bytes); });
}

void PelmoraBleProtocol::Members::fetchFSStatus() {
  // The file-system channel is optional; without it the held status stays and no error is raised.
  if (!fsStatusChannel) return;
  readWithRetries(stopRequested, fsStatusChannel, "Can not read Status", ReadKind::Status,
                  [this](const Bytes& bytes) { parseFSStatus(bytes); });
}

}  // namespace TsDevice::Pelmora
