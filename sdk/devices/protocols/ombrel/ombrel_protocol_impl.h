#pragma once

// The state and steps behind OmbrelSerialPortProtocol. The protocol object and
// its two workers share one Impl, so a worker that outlives its stop wait
// still finds everything it touches.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "devices/protocols/ombrel/ombrel_serial_port_protocol.h"
#include "devices/sensor/cv_wait.h"
#include "devices/sensor/rbuffer.h"

namespace TsDevice::Ombrel {

// Codes of failures the protocol makes itself.
namespace ErrorCode {
constexpr std::int32_t kTooLong = 0x10FF;
constexpr std::int32_t kBadAddress = 0x11FF;
constexpr std::int32_t kCommand = 0x12FF;
constexpr std::int32_t kLineIo = 0x13FF;
constexpr std::int32_t kNoMarker = 0x14FF;
constexpr std::int32_t kBadLength = 0x15FF;
constexpr std::int32_t kBadChecksum = 0x16FF;
constexpr std::int32_t kNoFeature = 506;
}  // namespace ErrorCode

inline OpResult failure(std::int32_t code, std::string message) { return {false, code, std::move(message)}; }

// How long a stop waits for a worker to end.
inline constexpr auto kWorkerStopWait = std::chrono::milliseconds(3500);

class OmbrelSerialPortProtocol::Impl : public std::enable_shared_from_this<Impl> {
 public:
  using ADS1299Channel = OmbrelSerialPortProtocol::ADS1299Channel;

  // The records of the last data read.
  struct DataBlock {
    std::uint32_t position = 0;   // device position of the next record to read
    std::uint64_t lost = 0;       // records skipped before the returned ones
    std::vector<double> samples;  // R values per record
    std::vector<std::uint8_t> markers;
  };

  // Per-channel state of the lead-off computation, R entries each.
  struct ResistState {
    std::vector<bool> done;
    std::vector<std::uint64_t> counters;
    std::vector<std::vector<double>> buffers;
    std::vector<double> results;
  };

  // Stop and exit signals of one worker thread.
  struct WorkerControl {
    std::atomic<bool> alive{true};
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable exited;
    bool done = false;
    std::thread::id thread;
  };

  explicit Impl(std::shared_ptr<SerialPortUSB::ISPChannel> channel);

  // Construction steps after the initial values; throws rt_exception.
  void identify();
  void startCallbackWorker();
  // Teardown: stop, then the callback worker. Never throws.
  void shutdown() noexcept;

  // Frames and commands (caller holds commandLock).
  OpResult exchangeFrame(const Bytes& payload, Bytes& reply, std::uint16_t expected);
  // While replies are owed: when `received` begins with a whole frame (read to
  // its end here) that answers an earlier request rather than `request`, drops
  // it and returns true.
  bool dropStaleFrame(const Bytes& request, Bytes& received);
  OpResult sendCommand(const Bytes& dataTx, Bytes& dataRx, std::uint16_t lenRx);
  OpResult execSimpleCommand(std::uint8_t code);
  OpResult discoverDevice();
  OpResult readVersion();
  OpResult readConfiguration();
  OpResult readSeriesResistance();
  OpResult readStatus(std::uint32_t& out);

  // Acquisition.
  OpResult startSignal();
  OpResult startResist();
  OpResult stop();
  OpResult startAcquisition();
  OpResult configureChannels(std::uint8_t gainBits, bool shortInputs);
  OpResult channelsConfig(const std::vector<ADS1299Channel>& list);
  void writeChannelsConfig(const std::vector<ADS1299Channel>& list);
  OpResult readChannelsConfig();
  OpResult startLeadOffDetect();
  OpResult stopLeadOffDetect();
  // Lead-off command 0x26 or 0x27, then a status read; `refusal` without SignalMeasure.
  OpResult leadOffCommand(std::uint8_t code, const char* refusal);
  OpResult startDataProcess();
  OpResult stopDataProcess();
  OpResult readDataBlock(std::uint8_t count, DataBlock& block);
  void processSignal();
  void processResist();
  void computeResistance(const DataBlock& block);

  // Stimulation, calibration and flags.
  OpResult startStimul(OmbrelSerialPortProtocol::StimulOutput output, const OmbrelStimulationParam& p);
  OpResult startTestStimul(std::uint16_t repeatCount);
  OpResult stopStimul();
  OpResult startCalibrateSignal();
  OpResult stopCalibrateSignal();
  OpResult stimulFillBuf(const Bytes& samples, std::uint16_t offset);
  OpResult stimulSelect(std::uint8_t output);
  OpResult stimulStart(std::uint8_t output, std::int32_t period, std::uint16_t repeat);
  OpResult writeDeviceFlags(bool flag1, bool flag2);

  bool has(std::uint16_t mask) const { return deviceInfo->hasCapability(mask); }
  // R: the values per data record, the type's descriptor count.
  std::size_t valuesPerRecord() const { return deviceInfo->channelCount(); }

  // Sleeps on the protocol's clock.
  void sleepFor(std::chrono::nanoseconds duration);
  // Waits on the protocol's clock until the worker has ended or `timeout` has passed.
  void waitExit(WorkerControl& control, std::chrono::nanoseconds timeout);

  void dataWorkerLoop(const std::shared_ptr<WorkerControl>& control);
  void callbackWorkerLoop(const std::shared_ptr<WorkerControl>& control);

  // Identity, fixed after construction.
  std::shared_ptr<SerialPortUSB::ISPChannel> channel;
  std::uint32_t deviceNetAdr = 0xFFFFFFFF;
  std::uint8_t typeCode = 0;
  std::uint8_t version = 0;
  std::uint8_t hardwareRevision = 0;
  std::uint8_t channelCount = 0;
  std::uint16_t samplingRate = 0;
  double seriesResistance = 0;
  std::shared_ptr<const DeviceInfo> deviceInfo;
  std::set<std::int32_t> supportedCommands;
  std::set<std::int32_t> supportedFeatures;
  std::unordered_map<std::int32_t, std::int32_t> supportedParameters;

  // Touched under commandLock.
  std::uint32_t status = 0;
  bool deviceFlag1 = true;
  bool deviceFlag2 = false;
  // Bytes may wait on the line that answer no request of ours: what a failed
  // exchange left behind, or, before the first exchange, whatever an earlier
  // owner of the port left unread.
  bool lineDirty = true;
  // Requests that timed out without a byte of reply: a slow device may still
  // answer them, and those replies then arrive ahead of the next ones.
  int unanswered = 0;
  // The last exchange failed on the line (nothing, a part or a garbled frame came).
  bool lineFault = false;
  DataBlock dataBlock;
  ResistState resistState;
  std::vector<ADS1299Channel> channels;
  std::shared_ptr<WorkerControl> dataWorker;
  std::future<void> dataProcessDone;

  // Read without the lock by the workers and the mode readers.
  std::atomic<bool> resistMode{false};
  std::atomic<bool> paused{true};
  std::atomic<bool> acquiring{false};
  std::atomic<bool> dataProcessRunning{false};
  std::atomic<bool> callbackRunning{false};

  mutable std::mutex stimulLock;
  OmbrelStimulationParam stimulParams;

  std::shared_ptr<Utility::CvWait> dataReady;
  std::shared_ptr<Utility::RBuffer<_OmbrelSignalData>> signalBuffer;
  std::shared_ptr<Utility::RBuffer<_OmbrelResistData>> resistBuffer;
  std::shared_ptr<WorkerControl> callbackWorker;
  std::future<void> callbackDone;

  mutable std::shared_mutex commandLock;
  SignalBus signalData;
  ResistBus resistData;
  AmpModeBus ampModeChanged;

  const kestrel::event::QueueClock& clock;
};

}  // namespace TsDevice::Ombrel
