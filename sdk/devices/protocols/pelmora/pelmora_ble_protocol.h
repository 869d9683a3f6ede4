#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <random>
#include <set>
#include <shared_mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/pelmora/clock_wait.h"
#include "devices/protocols/pelmora/pelmora_records.h"
#include "devices/protocols/pelmora/pelmora_signal.h"
#include "devices/protocols/signal_data.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/op_result.h"
#include "devices/sensor/rbuffer.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice::Pelmora {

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

  // ---- state
  DevAmpStatus ampMode() const;
  std::uint8_t resistActive() const;
  std::uint8_t batteryLevel() const;
  std::uint32_t statusWord() const;
  AmplifierParam amplifierParam() const;
  DeviceInfoRecord deviceInfo() const;
  _PelmoraFSStatus loadFSStatus() const;
  std::shared_ptr<SignalProcessParam> signalParams() const;
  std::set<std::int32_t> supportedCommands() const;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters() const;
  std::set<std::int32_t> supportedFeatures() const;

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
};

}  // namespace TsDevice::Pelmora
