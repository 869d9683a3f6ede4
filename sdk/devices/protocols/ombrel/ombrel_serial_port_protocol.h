#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "devices/protocols/eeg_channel_info.h"
#include "devices/protocols/ombrel/ombrel_device_info.h"
#include "devices/sensor/event_bus.h"
#include "devices/sensor/op_result.h"
#include "devices/transport/serial_interfaces.h"

namespace TsDevice::Ombrel {

// One record of samples of all channels.
struct _OmbrelSignalData {
  std::uint32_t packNum = 0;    // running number of the record in the device's buffer
  std::uint8_t marker = 0;      // marker byte the device sent with the record
  std::vector<double> samples;  // volts, one per channel in device record order
};

// One set of electrode resistances, ohms in channel order; +infinity where the
// measurement saturated.
struct _OmbrelResistData {
  std::vector<double> values;
};

// How the stimulator plays: pulses per second, pulse length (0 selects the
// test stimulation), tone of a sound pulse, level in percent and periods played.
struct OmbrelStimulationParam {
  double frequency = 2.0;
  std::int32_t pulseMs = 100;
  double toneHz = 1000.0;
  std::uint8_t level = 100;
  std::uint16_t repeatCount = 10;
};
static_assert(sizeof(OmbrelStimulationParam) == 32);

// The protocol of the Ombrel USB-serial EEG amplifier: request-reply frames on
// one serial channel (never its streaming), ADS1299 channel registers, polled
// signal and lead-off acquisition, stimulation and the calibration signal.
//
// Threads: every public operation that talks to the device holds the command
// lock exclusively for its whole sequence and blocks its caller (up to 0.5 s
// per write and 2.0 s per read, longer for sequences). A callback worker
// ("OmbrelCallback") lives from construction to destruction and publishes
// signal and resistance records on `signalData` and `resistData`; a data worker
// ("OmbrelData") polls the device every 20 ms while acquisition runs and skips
// a poll while an operation holds the lock. A failed poll is skipped silently.
// `ampModeChanged` is published on the thread that started or stopped. Waits
// of the protocol's own (the poll schedule, the pause after a reset, stop
// polls, worker stops) run on the queue clock installed at construction.
// Workers share ownership of the state they touch, so one that outlives its
// stop wait never reaches freed memory.
class OmbrelSerialPortProtocol {
 public:
  using Bytes = std::vector<std::uint8_t>;
  using SignalBus = Utility::EventBus<const std::vector<_OmbrelSignalData>&>;
  using ResistBus = Utility::EventBus<const std::vector<_OmbrelResistData>&>;
  using AmpModeBus = Utility::EventBus<DevAmpStatus>;

  // One ADS1299 channel register (CHnSET).
  class ADS1299Channel {
   public:
    virtual ~ADS1299Channel() = default;
    static ADS1299Channel decode(std::uint8_t reg);
    std::uint8_t encode() const;
    bool operator==(const ADS1299Channel& other) const;

    std::uint8_t mux = 0;    // bits 0-2: 0 normal electrode input, 1 input shorted
    std::uint8_t gain = 0;   // bits 4-6 in place: 0x10 gain 2, 0x30 gain 6
    bool srb2 = false;       // bit 3
    bool powerDown = false;  // bit 7
  };

  // Stimulator outputs as command 0x43 names them.
  enum class StimulOutput : std::uint8_t { Sound = 0, Light = 1 };

  // Identifies the device on `channel` and starts the callback worker. An
  // identification command whose reply does not come (or comes garbled) is
  // asked up to three times. Throws Utility::rt_exception (after an error line)
  // when the channel is null, any identification command fails (its code, such
  // as 0x12FF when the device is silent) or the device reports a type code
  // without a description.
  explicit OmbrelSerialPortProtocol(std::shared_ptr<SerialPortUSB::ISPChannel> channel);
  // Stops acquisition and stimulation, then the callback worker (waiting at
  // most 3500 ms for each worker).
  virtual ~OmbrelSerialPortProtocol();
  OmbrelSerialPortProtocol(const OmbrelSerialPortProtocol&) = delete;
  OmbrelSerialPortProtocol& operator=(const OmbrelSerialPortProtocol&) = delete;

  // --- Frames and commands; the caller holds the command lock (or no other
  // operation runs). Failures are returned, never thrown. ---

  // One frame out, one reply frame in; `reply` then holds the reply payload.
  // `expected` is the reply payload length (0xFFFF any). After a failure, what
  // is still on the line is discarded before the next frame goes out. A reply
  // that comes after its read gave up (and after the next request went out) is
  // passed over: a whole frame for another command, or a data read's reply for
  // an earlier position, answers no later request.
  OpResult exchangeFrame(const Bytes& payload, Bytes& reply, const std::uint16_t& expected);
  // One command: byte 1 of the request is sent as 0; a reply shorter than
  // `lenRx`, a non-zero status byte (returned as the code) or a wrong echo fails.
  OpResult sendCommand(const Bytes& dataTx, Bytes& dataRx, const std::uint16_t& lenRx);
  // [code, 0] with a 2-byte reply.
  OpResult execSimpleCommand(std::uint8_t code);
  OpResult discoverDevice();
  OpResult readVersion();
  OpResult readConfiguration();
  OpResult readSeriesResistance();
  // The status word into `out`, 0 when the exchange failed.
  OpResult readStatus(std::uint32_t& out);

  // --- Acquisition. Each takes the command lock for its whole run. ---

  // Signal at gain 6; nothing is sent while signal already runs. Publishes 3.
  OpResult startSignal();
  // Lead-off measurement at gain 2; nothing is sent while it already runs. Publishes 4.
  OpResult startResist();
  // Stops lead-off detection, acquisition, stimulation and the data worker;
  // nothing is sent when nothing runs. Publishes 2; reports only the worker's stop.
  OpResult stop();

  // --- Stimulation and calibration. Each takes the command lock. ---

  OpResult startPhotoStimul();
  OpResult startAcousticStimul();
  // Stops a playing stimulation, polling the status every 10 ms for about a
  // second. A status read that fails never counts as stopped.
  OpResult stopStimul();
  OpResult startCalibrateSignal();
  OpResult stopCalibrateSignal();

  // --- Identity and parameters; all succeed unless stated. ---

  std::uint8_t typeCode() const;
  OpResult readDeviceName(std::string& out) const;
  OpResult readSerialNumber(std::string& out) const;  // device address, unsigned decimal
  OpResult readFirmwareMode(std::int32_t& out) const;
  OpResult readSamplingFrequency(std::uint8_t& out) const;  // frequency code, 255 for other rates
  OpResult readHardwareRevision(std::int32_t& out) const;
  OpResult readVersionByte(std::int32_t& out) const;
  OpResult readModelCode(std::uint8_t& out) const;
  OpResult readModelIndex(std::uint8_t& out) const;
  OpResult readAmpMode(std::uint8_t& out) const;
  OpResult readGain(std::uint8_t& out) const;
  OpResult readChannels(std::vector<EEGChannelInfo>& out) const;
  // The stimulation record is copied whole under a lock of its own.
  OpResult readStimulParams(OmbrelStimulationParam& out) const;
  OpResult writeStimulParams(const OmbrelStimulationParam& params);
  // The flags as last read back; wait while a command sequence runs.
  OpResult readDeviceFlag1(std::uint8_t& out) const;
  OpResult readDeviceFlag2(std::uint8_t& out) const;
  // Writes both flags (the other keeps its value) and reads them back.
  OpResult writeDeviceFlag1(std::uint8_t value);
  OpResult writeDeviceFlag2(std::uint8_t value);
  std::set<std::int32_t> supportedCommands() const;
  std::set<std::int32_t> supportedFeatures() const;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters() const;
  // Channel registers as last read or written.
  std::vector<ADS1299Channel> channelRegisters() const;
  // The description of the device type; never null after construction.
  std::shared_ptr<const DeviceInfo> deviceInfo() const;
  SignalBus* signalData();
  ResistBus* resistData();
  AmpModeBus* ampModeChanged();

  class Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace TsDevice::Ombrel
