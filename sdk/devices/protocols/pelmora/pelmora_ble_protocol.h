#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/eeg_channel_info.h"
#include "devices/protocols/pelmora/clock_wait.h"
#include "devices/protocols/pelmora/pelmora_records.h"
#include "devices/protocols/pelmora/pelmora_signal.h"
#include "devices/protocols/signal_data.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/op_result.h"
#include "devices/sensor/rbuffer.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice::Pelmora {

// The amplifier's 24 electrodes in list order; with referent mode 2 the two
// referent groups give 0 and 1, with any other mode every electrode but the D
// channels has the common referent 3.
std::vector<EEGChannelInfo> pelmoraChannels(std::uint8_t referentMode);

// The protocol of the 24-channel Pelmora EEG amplifier over Bluetooth LE.
//
// Construction identifies the device, binds its GATT channels, reads its
// configuration, battery and status, and starts one data worker. Notifications
// arrive on the transport's threads and only fill ring buffers and atomics; the
// worker decodes and publishes on the buses below, so their subscribers run on
// the worker thread (except `fsCommandResults`, which runs on the notification
// thread). Commands serialise on one lock; the worker only tries it.
//
// All waits (50 ms pauses, mode waits, the worker's 50 ms rounds, the 5 s
// file-system poll) run on the installed queue clock.
class PelmoraBleProtocol {
 public:
  using OpCmdRes = Pelmora::OpCmdRes;
  using Bytes = std::vector<std::uint8_t>;
  using SignalRecords = std::vector<Tindra::_SignalData>;
  using ResistRecords = std::vector<_PelmoraResistData>;

  using BatteryBus = Utility::EventBus<int>;
  using AmpModeBus = Utility::EventBus<DevAmpStatus>;
  using SignalResistBus = Utility::EventBus<std::pair<SignalRecords, ResistRecords>>;
  using SignalBus = Utility::EventBus<SignalRecords>;
  using ResistBus = Utility::EventBus<ResistRecords>;
  using RawBus = Utility::EventBus<Bytes>;
  using FSStatusBus = Utility::EventBus<_PelmoraFSStatus>;
  using FileStreamBus = Utility::EventBus<std::vector<_FileData>>;
  using CommandResultBus = Utility::EventBus<OpCmdRes>;
  using FileListBus = Utility::EventBus<std::vector<_FileInfo>>;

  // Uses `device` only to find the channels. Throws rt_exception; a failed
  // construction leaves no worker, no subscription and no notification on.
  PelmoraBleProtocol(const std::shared_ptr<BLE::IBLEDevice>& device, BLE::ChannelMap deviceInfoService);
  // Stops battery and data notifications and the worker (waits at most 2000 ms;
  // a worker still running touches only state it shares).
  virtual ~PelmoraBleProtocol();
  PelmoraBleProtocol(const PelmoraBleProtocol&) = delete;
  PelmoraBleProtocol& operator=(const PelmoraBleProtocol&) = delete;

  // ---- modes and commands: each holds the command lock for its whole run.
  // Writes 0x01 and waits for power-down (1); "Failed set power down mode", 513.
  OpResult setPowerDownMode();
  // Writes 0x02 and waits for idle (2); "Failed set Idle mode", 513.
  OpResult setIdleMode();
  OpResult startSignal();
  OpResult startResist();
  OpResult startSignalResist();
  // Only in power-down or idle (else 513); image refusals come back with 517;
  // a failed write leaves the parameters and filter banks unchanged.
  OpResult writeAmplifierParam(const AmplifierParam& param);
  // Only in power-down or idle (else 517); sent with the next start command.
  OpResult writeStartArgument(std::uint32_t value);
  // Marker 0, or no measurement: success without sending. Markers 8-10 are
  // refused (517) during complex resistance.
  OpResult sendPing(std::uint8_t marker);
  // After `markDisconnected`: rereads the configuration, the device information
  // and the status once. Always true; read failures are thrown.
  bool refreshDeviceInfo();
  // The connection is gone: readers and waits give up until the next refresh.
  // Takes no lock.
  void markDisconnected();

  // Waits (command lock held by the caller) until the first four fields of the
  // file-system status differ from `mode`; 513 "Failed changed DSS mode" when
  // they have not within `timeout` (0: 65535 ms).
  OpResult waitFSStatusChange(const _PelmoraFSStatus& mode, std::chrono::milliseconds timeout);

  // ---- on-device file system: each holds the command lock for its whole run.
  // Names and patterns have 1-12 characters (else 518, 524 for a pattern).
  // Storage mode 0 allows everything, 3 only reading (changes give 523), any
  // other mode nothing (519). Each request waits 1000 ms for its reply (the
  // CRC 30000 ms); a request that cannot be written after three retries 250 ms
  // apart, a missing reply or a lost link give 513 "Device error: [ERR_DATA_SEND]".
  // A device result code ends the operation with "Device error: [<text>]".
  // The follow-up status read may throw rt_exception "Can not read Status".

  // Opens the storage (mode 0) stamped with the local time; nothing is sent in mode 0.
  OpResult fsStreamOn();
  // Closes the storage (mode 1); nothing is sent in mode 1.
  OpResult fsStreamOff();
  // Stops a running file stream or autosave; nothing is sent while none runs.
  OpResult execAuxCommand33();
  // On failure `info` is left as it was.
  OpResult fsFileInfo(const std::string& name, _FileInfo& info);
  // Chunks of at most 130 bytes; the data before a failed chunk stays written.
  // An empty write gives 521, a range beyond 4294967295 522.
  OpResult fsWriteFile(const std::string& name, const Bytes& data, std::uint32_t offset);
  // Appends the bytes from `offset` up to `size` (0: the file's end) to `out`;
  // an offset at or past that end gives 522, an empty range succeeds.
  OpResult fsReadFile(const std::string& name, Bytes& out, std::uint32_t size, std::uint32_t offset);
  OpResult fsDelete(const std::string& name);
  OpResult fsDeleteAll(const std::string& pattern);
  // The device's CRC-32 of `size` bytes from `offset`; a reply of the wrong size gives 525.
  OpResult fsFileCRC32(const std::string& name, std::uint32_t size, std::uint32_t offset, std::uint32_t& crc);
  OpResult fsStreamAutosave(const std::string& name);
  // Starts the stream; its chunks arrive later on `fileStreamData`. A range
  // outside the file gives 522.
  OpResult fsStreamRead(const std::string& name, std::uint32_t size, std::uint32_t offset);
  // The listing replaces `files`; one that does not end within 30 s gives 526.
  OpResult fsFiles(std::vector<_FileInfo>& files);

  // ---- accessors: copies of the held state (readStorageSpace asks the device).
  std::set<std::int32_t> supportedCommands() const;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters() const;
  std::set<std::int32_t> supportedFeatures() const;
  // The serial field up to its first zero, at most 16 characters.
  OpResult readSerialNumber(std::string& serial) const;
  // 1, whatever the device.
  static OpResult readConstantOne(std::int32_t& value);
  // Waits for a command or file operation in progress.
  OpResult readFrequencyCodeExclusive(std::uint8_t& code) const;
  OpResult readFrequencyCode(std::uint8_t& code) const;
  // The 24 electrodes in table order, referents chosen by the referent mode.
  OpResult readChannelsConfig(std::vector<EEGChannelInfo>& channels) const;
  OpResult readStartArgument(std::uint32_t& value) const;
  OpResult readFSStatus(_PelmoraFSStatus& status) const;
  OpResult readDeviceInfo(DeviceInfoRecord& record) const;
  std::int32_t readBatteryPower() const;
  OpResult readModelMajor(std::uint8_t& model) const;
  OpResult readAmpModeValue(std::uint8_t& mode) const;
  OpResult readAmplifierParam(AmplifierParam& param) const;
  // Total and free storage in bytes (the device counts KiB); mode 0 or 3 only
  // (else 519); a reply that is not 8 bytes gives 520.
  OpResult readStorageSpace(std::array<std::uint64_t, 2>& space);

  // ---- state
  DevAmpStatus ampMode() const;
  std::uint8_t resistActive() const;
  std::uint8_t batteryLevel() const;
  std::uint32_t statusWord() const;
  AmplifierParam amplifierParam() const;
  DeviceInfoRecord deviceInfo() const;
  _PelmoraFSStatus loadFSStatus() const;
  std::shared_ptr<SignalProcessParam> signalParams() const;

  // ---- buses; they live as long as the protocol.
  BatteryBus& batteryChanged();
  AmpModeBus& ampModeChanged();
  SignalResistBus& signalResistData();
  SignalBus& signalData();
  ResistBus& resistData();
  RawBus& rawData();
  FSStatusBus& fsStatusChanged();
  FileStreamBus& fileStreamData();
  CommandResultBus& fsCommandResults();
  FileListBus& fileListReady();

 private:
  struct Members;
  using Handler = std::shared_ptr<BLE::IBLEChannel::NotificationBus::Function>;

  void construct(const std::shared_ptr<BLE::IBLEDevice>& device);
  void bindChannels(const std::shared_ptr<BLE::IBLEDevice>& device);
  OpResult setAmplifierState(std::uint8_t command, DevAmpStatus target, const char* failure);
  OpResult startMeasuring(DevAmpStatus from);

  std::shared_ptr<Members> m_;
  Handler batteryHandler_;
  Handler dataHandler_;
  Handler fsCommandHandler_;
  Handler fsStatusHandler_;
  Handler fsDataHandler_;
  std::future<void> workerDone_;
  std::thread::id workerThread_;
};

}  // namespace TsDevice::Pelmora
