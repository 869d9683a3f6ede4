#pragma once

// The Pelmora protocol's parts among themselves: the state they share with the
// worker and the notification handlers, and what each part offers the others.
// Only the protocol's own sources include this header.
//
//   pelmora_ble_protocol.cpp     construction and teardown
//   pelmora_ble_accessors.cpp    accessors of the held state, buses
//   pelmora_ble_reads.cpp        records from notifications, reads with retries
//   pelmora_ble_commands.cpp     amplifier modes and commands
//   pelmora_ble_file_system.cpp  the on-device file system's exchanges
//   pelmora_ble_worker.cpp       the data worker

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devices/protocols/pelmora/pelmora_ble_protocol.h"
#include "devices/transport/ble/ble_platform.h"

namespace TsDevice::Pelmora {

// The code of a command, wait or exchange that failed on the device's side.
inline constexpr std::int32_t kSendFailed = 513;
// Between two status reads while waiting for the device to change mode.
inline constexpr std::chrono::milliseconds kPause{50};

inline std::chrono::nanoseconds clockNow() { return BLE::Platform::monotonicNow(); }

inline OpResult failure(std::int32_t code, std::string message) { return {false, code, std::move(message)}; }

// A time-out of 0 stands for the longest a 16-bit time-out can say, 65535 ms.
inline std::chrono::milliseconds waitLimit(std::chrono::milliseconds timeout) {
  return timeout.count() == 0 ? std::chrono::milliseconds(65535) : timeout;
}

inline std::uint8_t ampModeCode(DevAmpStatus status) { return static_cast<std::uint8_t>(status); }

// The record's serial field up to its first zero, at most 16 characters.
std::string serialNumberText(const DeviceInfoRecord& record);

// Turns a channel's notifications off; a failure is only logged. A null channel is ignored.
void stopNotifications(const std::shared_ptr<BLE::IBLEChannel>& channel) noexcept;

// Everything the worker and the notification handlers touch: shared with them,
// so a worker that outlives the 2000 ms stop wait touches nothing freed.
struct PelmoraBleProtocol::Members {
  static constexpr std::size_t kBufferCapacity = 1024;
  static constexpr std::size_t kBusCapacity = 2048;

  explicit Members(BLE::ChannelMap info)
      : deviceInfoService(std::move(info)),
        signalParams(std::make_shared<SignalProcessParam>(AmplifierParam{})),
        random(std::random_device{}()),
        requestIdRange(100000u, 4294967295u),
        rawPackets(std::make_shared<Utility::RBuffer<Bytes>>(kBufferCapacity)),
        fileData(std::make_shared<Utility::RBuffer<_FileData>>(kBufferCapacity)),
        dataReady(std::make_shared<ClockWait>()) {}

  // ---- identity and capabilities: set by construction and refresh.
  BLE::ChannelMap deviceInfoService;
  DeviceInfoHolder deviceInfo;
  std::set<std::int32_t> supportedCommands;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters;
  std::set<std::int32_t> supportedFeatures;

  // ---- the amplifier, as the records report it and the commands set it.
  // Commands and file operations hold stateLock exclusively for their whole run.
  mutable std::shared_mutex stateLock;
  std::atomic<bool> stopRequested{false};
  std::atomic<DevAmpStatus> ampMode{DevAmpStatus::Invalid};
  std::atomic<std::uint8_t> resistActive{0};
  std::atomic<std::uint8_t> batteryLevel{0};
  std::atomic<std::uint32_t> statusWord{0};
  AmplifierParam ampParams{};  // under stateLock
  std::shared_ptr<SignalProcessParam> signalParams;
  Utility::SpinLocked<_PelmoraFSStatus> fsStatus{_PelmoraFSStatus{}};

  // ---- the file system: request identifiers (under stateLock) and the
  // listing the file stream collects until its end record.
  std::mt19937 random;
  std::uniform_int_distribution<std::uint32_t> requestIdRange;
  std::mutex fileListMutex;
  std::vector<_FileInfo> fileList;

  // ---- handed from the notification threads to the worker.
  std::atomic<bool> running{false};
  std::shared_ptr<Utility::RBuffer<Bytes>> rawPackets;
  std::shared_ptr<Utility::RBuffer<_FileData>> fileData;
  std::shared_ptr<ClockWait> dataReady;

  // ---- buses
  BatteryBus batteryChanged{kBusCapacity};
  AmpModeBus ampModeChanged{kBusCapacity};
  SignalResistBus signalResistData{kBusCapacity};
  SignalBus signalData{kBusCapacity};
  ResistBus resistData{kBusCapacity};
  RawBus rawData{kBusCapacity};
  FSStatusBus fsStatusChanged{kBusCapacity};
  FileStreamBus fileStreamData{kBusCapacity};
  CommandResultBus fsCommandResults{kBusCapacity};
  FileListBus fileListReady{kBusCapacity};

  // ---- channels: the first five always exist, the file system's may not.
  std::shared_ptr<BLE::IBLEChannel> batteryChannel;
  std::shared_ptr<BLE::IBLEChannel> acsStatusChannel;
  std::shared_ptr<BLE::IBLEChannel> acsConfigChannel;
  std::shared_ptr<BLE::IBLEChannel> acsCommandChannel;
  std::shared_ptr<BLE::IBLEChannel> acsDataChannel;
  std::shared_ptr<BLE::IBLEChannel> fsStatusChannel;
  std::shared_ptr<BLE::IBLEChannel> fsRequestChannel;
  std::shared_ptr<BLE::IBLEChannel> fsReplyChannel;
  std::shared_ptr<BLE::IBLEChannel> fsDataChannel;

  // ---- records (pelmora_ble_reads.cpp). The notification handlers run these
  // on the transport's threads; they only fill state, rings and atomics, except
  // that a command reply and a finished listing are published at once.
  void onBattery(const Bytes& bytes);
  void onData(const Bytes& bytes);
  void parseCommandReply(const Bytes& bytes);
  void parseFSStatus(const Bytes& bytes);
  void parseFileStream(const Bytes& bytes);
  // A status record sets the mode, the resistance mode and the start argument, and
  // turns the data notifications on while measuring, off otherwise.
  void parseStatus(const Bytes& bytes);
  // Throws rt_exception "Can not read ADC configure" for a record that does not decode.
  void parseAdcConfig(const Bytes& bytes);
  // Both filter banks get the text of a new supported rate.
  void reloadFilters(std::uint8_t frequency);

  // ---- reads with retries (pelmora_ble_reads.cpp): three attempts, given up
  // at once when stopRequested is set; the last failure is thrown as rt_exception.
  void fetchAdcConfig();
  void fetchBatteryPower();
  void fetchStatus();
  // Nothing without a file-system status channel.
  void fetchFSStatus();

  // ---- the other jobs, each in its own file.
  // The steps of the mode commands (pelmora_ble_commands.cpp; stateLock held).
  class Modes;
  // The exchanges of the file operations (pelmora_ble_file_system.cpp; stateLock held).
  class FileSystem;
  // The data worker's rounds (pelmora_ble_worker.cpp).
  class Worker;

  // `mode` and `fsStatus` are what the protocol knew when it started the worker:
  // a change made before the worker's thread first runs is still published.
  // Runs on the worker until `running` is cleared.
  static void workerLoop(const std::shared_ptr<Members>& self, DevAmpStatus mode, _PelmoraFSStatus fsStatus);
};

}  // namespace TsDevice::Pelmora
