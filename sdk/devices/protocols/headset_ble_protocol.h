#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "devices/protocols/device_info_record.h"
#include "devices/protocols/headset_channels.h"
#include "devices/sensor/cv_wait.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/op_result.h"
#include "devices/sensor/rbuffer.h"
#include "devices/transport/device_interfaces.h"

namespace TsDevice {

// One 4-byte status pack of a headset: battery, error code of the last command,
// device mode, id (first frame byte) of the last command executed.
struct DevStatusPack {
  std::array<std::uint8_t, 4> bytes{};
};

// A command's outcome as one status pack tells it; no answer is mode 0, error 513.
struct OpCmdRes {
  std::uint8_t mode = 0;
  std::uint16_t error = 513;
  std::uint8_t cmdId = 0;
};

// Codes of the headset protocols: 0-3 come from the device, 513-517 from the protocols.
enum HeadsetErrorCode : std::int32_t {
  kErrorNone = 0,
  kErrorDataSend = 513,
  kErrorUnsupportedCommand = 514,
  kErrorUnsupportedParam = 515,
  kErrorUnsupportedParamAccess = 516,
  kErrorWrongParamValue = 517,
};

// "TDR_ERROR_NOERROR", ..., "ERR_DATA_SEND", ...; "UNKNOWN" for other codes.
const char* errorCodeToString(std::int32_t code);
// Success when the error is 0; otherwise "Device error: [<name>]" with the code.
OpResult toOpResult(const OpCmdRes& result);

namespace Tindra {

// The channel geometry and GATT suffix of one family member, chosen from its
// device information.
struct HeadsetProfile {
  std::string suffix;         // two hex digits closing every UUID of the family
  bool smartBand = false;     // resistance characteristic, mode 5, low three mode bits
  bool littleEndian = false;  // byte order of the signal, IMU and PPG packets
  bool parameter27 = false;   // lists the resistance sampling frequency
  SignalChannelParam signal;
  ResistChannelParam resist;  // the resistance channel's, or the converter's on the headband
  IMUChannelParam imu;
  FPGChannelParam fpg;
};

// What tells the families apart while they are built.
struct HeadsetFamily {
  const char* failurePrefix;   // "Failed create ... Protocol"
  const char* unknownFailure;  // the text for a failure that is no standard exception
  // Checks the model and gives the profile; throws rt_exception for a refused model.
  std::function<HeadsetProfile(const DeviceInfoRecord&)> profile;
  // Runs once the worker has started (the amplifier settings).
  std::function<void()> afterWorkerStarted;
  // The headphones' scheme: a revision is known when any of its three numbers
  // is set; the status handler never stops a stream; power down and idle stop
  // the data and resistance notifications before they are sent; a ping waits
  // for a running command; the parameters list the amplifier record (30) and
  // not the gain (7).
  bool headphones = false;
};

// What a protocol shares with its worker and its status handler: both keep it
// alive while they run, so neither touches freed memory when the protocol goes
// first.
struct HeadsetState {
  explicit HeadsetState(std::uint8_t modeMask) : modeMask(modeMask) {}

  // Handles one status notification (or read): buffers its whole packs and, from
  // the newest, takes battery and mode and publishes the command result. Bytes
  // past the last whole pack are never read.
  void parseStatusPacks(const std::vector<std::uint8_t>& bytes);
  // The worker's loop; returns when `running` is cleared.
  void processChannels();
  std::string serial() const;

  const std::uint8_t modeMask;  // 0xFF on the headband, 0x07 on the smart bands
  const char* stopRxError = "Error start data Rx. Device: [{}][{}]";
  std::atomic<bool> running{false};
  std::atomic<bool> disconnected{false};
  std::atomic<std::int32_t> battery{0};
  std::atomic<std::uint8_t> mode{0};
  Utility::RBuffer<DevStatusPack> statusBuffer{32};
  DeviceInfoHolder info;
  std::shared_ptr<Utility::CvWait> wake = std::make_shared<Utility::CvWait>();
  std::shared_ptr<BLE::IBLEChannel> signalCharacteristic;
  std::shared_ptr<BLESignalChannel> signal;
  std::shared_ptr<BLEResistChannel> resist;
  std::shared_ptr<BLEIMUChannel> imu;
  std::shared_ptr<BLEFPGChannel> fpg;
  std::shared_ptr<SignalToResistConverter> converter;
  bool smartBand = false;

  Utility::EventBus<const OpCmdRes&> cmdResultBus{2048};
  Utility::EventBus<std::int32_t> batteryBus{2048};
  Utility::EventBus<DevAmpStatus> ampStatusBus{2048};
  Utility::EventBus<const std::vector<_SignalData>&> signalBus{2048};
  Utility::EventBus<const std::vector<_ResistData>&> resistBus{2048};
  Utility::EventBus<const std::vector<_IMUData>&> memsBus{2048};
  Utility::EventBus<const std::vector<_FPGData>&> fpgBus{2048};

  // A mode command whose answer never came may still have been taken by the
  // device: `lateSwitch` then switches the streams once a status reports
  // `lateSwitchMode`. The worker runs it under `lateSwitchMutex`; the next
  // command, or the protocol going, drops it.
  void armLateSwitch(std::uint8_t target, std::function<void()> apply);
  void dropLateSwitch();
  // On the worker: runs the armed switch when the device is in its mode.
  void runLateSwitch();
  std::mutex lateSwitchMutex;
  std::function<void()> lateSwitch;
  std::uint8_t lateSwitchMode = 0;
  std::atomic<bool> lateSwitchArmed{false};

  // Set by the worker as it returns.
  std::mutex doneMutex;
  std::condition_variable doneCv;
  bool done = false;
};

// The command/status scheme shared by every headset protocol: command frames go
// to the command characteristic and are answered by a status pack carrying the
// frame's first byte; status packs also report battery and mode. One detached
// worker drains the status ring and the data channels and publishes on the buses.
//
// Threads: operations on the owner's threads (one exchange at a time under
// `commandLock`); status handling and decoding on the transport's notification
// thread; the buses' subscribers on the worker. Waits run on the queue clock.
class HeadsetBleProtocol {
 public:
  using BatteryBus = decltype(HeadsetState::batteryBus);
  using AmpStatusBus = decltype(HeadsetState::ampStatusBus);
  using SignalBus = decltype(HeadsetState::signalBus);
  using ResistBus = decltype(HeadsetState::resistBus);
  using MemsBus = decltype(HeadsetState::memsBus);
  using FpgBus = decltype(HeadsetState::fpgBus);

  static constexpr std::uint8_t kCommandRetries = 3;

  // Stops the worker (waiting up to 2000 ms of the queue clock; a worker still
  // running after that keeps what it uses alive until it returns) and the status
  // notifications, then releases the channels, which stop their notifications.
  virtual ~HeadsetBleProtocol();
  HeadsetBleProtocol(const HeadsetBleProtocol&) = delete;
  HeadsetBleProtocol& operator=(const HeadsetBleProtocol&) = delete;

  // Mode commands: success without sending when the device already is in the mode.
  OpResult setPowerDownMode();
  OpResult setIdleMode();
  virtual OpResult startSignal() = 0;
  virtual OpResult startResist() = 0;
  // Signal and resistance together; families without that mode answer success
  // false, code 0 and send nothing.
  virtual OpResult startSignalResist() { return {false, 0, {}}; }
  // Code 514 "StartMEMS" / "StopMEMS" / "StartFPG" / "StopFPG" without the channel.
  OpResult startMEMS();
  OpResult stopMEMS();
  OpResult startFPG();
  OpResult stopFPG();
  // Writes [6, value] once, without waiting for an answer; 513 "Failed send ping".
  OpResult ping(std::uint8_t value);

  // Store the code and hand it to the channel; resend the start frame when the
  // stream runs. 515 "Unsupported parameter [...]" without the channel or for 255.
  OpResult writeAccelerometerSensitivity(std::uint8_t code);
  OpResult writeGyroscopeSensitivity(std::uint8_t code);
  OpResult writeIrAmplitude(std::uint8_t code);
  OpResult writeRedAmplitude(std::uint8_t code);

  // Reads never fail.
  OpResult readAccelerometerSensitivity(std::uint8_t& code) const;
  OpResult readGyroscopeSensitivity(std::uint8_t& code) const;
  OpResult readIrAmplitude(std::uint8_t& code) const;
  OpResult readRedAmplitude(std::uint8_t& code) const;
  OpResult readBatteryPower(std::int32_t& value) const;
  OpResult readAmpMode(std::uint8_t& mode) const;
  OpResult readSamplingFrequency(std::uint8_t& code) const;
  OpResult readSamplingFrequencyMEMS(std::uint8_t& code) const;
  OpResult readSamplingFrequencyFPG(std::uint8_t& code) const;
  virtual OpResult readSamplingFrequencyResist(std::uint8_t& code) const = 0;
  OpResult readModelNumber(std::uint8_t& model) const;
  // The serial text up to its first zero, at most 16 characters.
  OpResult readSerialNumber(std::string& serial) const;
  OpResult readDeviceInfo(DeviceInfoRecord& record) const;
  OpResult readGain(std::uint8_t& code) const;         // always 4
  OpResult readParameter8(std::uint8_t& value) const;  // always 0

  std::set<std::int32_t> supportedCommands() const { return commands_; }
  std::set<std::int32_t> supportedFeatures() const { return features_; }
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters() const { return parameters_; }

  // Link lost: pending and later commands give up early. One atomic store.
  void markDisconnected();
  // After a loss, rereads the device information and the status once (errors
  // leave as exceptions); always true.
  bool refreshDeviceInfo();

  BatteryBus& batteryBus() { return state_->batteryBus; }
  AmpStatusBus& ampStatusBus() { return state_->ampStatusBus; }
  SignalBus& signalBus() { return state_->signalBus; }
  ResistBus& resistBus() { return state_->resistBus; }
  MemsBus& memsBus() { return state_->memsBus; }
  FpgBus& fpgBus() { return state_->fpgBus; }

 protected:
  // `modeMask`: the bits of status byte 2 that carry the mode.
  HeadsetBleProtocol(BLE::ChannelMap deviceInformation, std::uint8_t modeMask);

  // The construction steps common to the families; call from the family's
  // constructor. Throws rt_exception (logged first) after stopping what it started.
  void open(const std::shared_ptr<BLE::IBLEDevice>& device, const HeadsetFamily& family);

  // Writes `frame`, retrying a failed write up to `retries` times 250 ms apart,
  // and waits up to 31 slices of 100 ms for the status pack that carries its
  // first byte. The caller holds `commandLock_`.
  OpCmdRes execCmd(const std::vector<std::uint8_t>& frame, std::uint8_t retries) const;
  // Under `commandLock_`: success at once in mode `target`, else sends `frame`
  // and runs `after` with the reply. When no answer comes, `after` runs later,
  // on the worker, with an acknowledgement of `target`, if a status reports
  // that mode before the next command; it must not use the protocol itself,
  // only what it holds.
  OpResult modeCommand(std::uint8_t target, const std::vector<std::uint8_t>& frame,
                       const std::function<void(const OpCmdRes&)>& after);
  // A mode command of the families with a resistance characteristic: after an
  // acknowledged reply the notifications of the signal and resistance
  // characteristics are switched to match the mode.
  OpResult switchStreams(std::uint8_t target, std::uint8_t command, bool signal, bool resist);

  std::uint8_t mode() const;
  const HeadsetProfile& profile() const { return profile_; }
  std::uint32_t channelsCount() const { return profile_.signal.channelsCount; }
  std::shared_ptr<BLESignalChannel> signalChannel() const { return state_->signal; }
  std::shared_ptr<BLEResistChannel> resistChannel() const { return state_->resist; }
  std::shared_ptr<BLE::IBLEChannel> signalCharacteristic() const { return signalCharacteristic_; }
  std::shared_ptr<BLE::IBLEChannel> resistCharacteristic() const { return resistCharacteristic_; }

  mutable std::shared_mutex commandLock_;

 private:
  void setupGatt(const std::shared_ptr<BLE::IBLEDevice>& device, const HeadsetFamily& family);
  void readStatus();
  void fillSupportedSets();
  // True when the worker has ended (or never started).
  bool stopWorker();
  OpResult streamCommand(bool imu, bool start);
  // Power down (1) or idle (2).
  OpResult restCommand(std::uint8_t target);

  BLE::ChannelMap deviceInformation_;
  std::shared_ptr<BLE::IBLEChannel> status_;
  std::shared_ptr<BLE::IBLEChannel> command_;
  std::shared_ptr<BLE::IBLEChannel> signalCharacteristic_;
  std::shared_ptr<BLE::IBLEChannel> resistCharacteristic_;
  std::shared_ptr<BLE::IBLEChannel> imuCharacteristic_;
  std::shared_ptr<BLE::IBLEChannel> fpgCharacteristic_;
  HeadsetProfile profile_;
  // The stored motion and PPG codes (with their packet layout).
  mutable std::mutex paramsMutex_;
  IMUChannelParam imuParam_;
  FPGChannelParam fpgParam_;
  std::shared_ptr<HeadsetState> state_;
  std::shared_ptr<BLE::IBLEChannel::NotificationBus::Function> statusHandler_;
  std::int32_t signalRate_ = 0;
  std::set<std::int32_t> commands_;
  std::set<std::int32_t> features_;
  std::unordered_map<std::int32_t, std::int32_t> parameters_;
  bool workerStarted_ = false;
  std::thread::id workerThread_;
  bool headphones_ = false;
};

}  // namespace Tindra
}  // namespace TsDevice
