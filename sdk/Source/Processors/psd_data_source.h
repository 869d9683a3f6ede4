#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Include/Core/event_bus.h"
#include "Include/Utils/time.h"
#include "Source/Devices/eeg_data_source.h"
#include "Source/Processors/calculation_schedule.h"
#include "Source/Processors/psd_calculator.h"
#include "Source/Session/session_data_receiver.h"

namespace spdlog {
class logger;
}

namespace kestrel::session {
class SessionDataProvider;
}

namespace kestrel::core {

// What the session turns into messages to its client and into activity marks.
struct PSDSessionHooks {
  // The first spectrum step has been published (sent once).
  std::function<void()> ready = [] {};
  // A calibration stage that is not the last one has ended.
  std::function<void()> stageFinished = [] {};
  // A calibration has ended; on success the band table already holds its bands.
  std::function<void(const nfb::IndividualNFBOutcome&)> calibrated = [](const nfb::IndividualNFBOutcome&) {};
  // The user's activity changed at that time (utils::Now()): 6 when a
  // calibration stage starts, 0 when it or the calibration ends.
  std::function<void(utils::TimePoint at, std::uint8_t marker)> markActivity = [](utils::TimePoint, std::uint8_t) {};
  // A processed EEG block with its time points in microseconds, while streaming is on.
  std::function<void(const std::vector<std::vector<float>>&, const std::vector<std::int64_t>&)> sessionEEG =
      [](const std::vector<std::vector<float>>&, const std::vector<std::int64_t>&) {};
};

// What the source needs of its server session.
struct PSDSessionLink {
  std::int64_t id = 0;  // the session's numeric id; a session EEG request must name it
  std::string uuid;     // carried by events 11 to 13
  // The session's own activity marks (6 while a calibration stage runs, 0 after).
  std::function<void(utils::TimePoint at, std::uint8_t marker)> markActivity = [](utils::TimePoint, std::uint8_t) {};
};

// The spectral data source of one session. It takes the device's EEG blocks
// (event 2, filtered by the device id) on the session queue, filters and
// buffers them, and on the schedule its consumers ask for publishes a spectrum
// step (event 10); once the user's individual alpha frequency is known also the
// individual alpha and beta powers (events 12 and 13). It runs the individual
// NFB calibration and publishes its outcome (event 11).
//
// A block never waits for a spectrum: the step repeats one period after the
// previous one ended, and when its tick finds the device's next block about to
// come (by the pace of the last two, within the time the last step took), the
// block goes to the client first and the step runs right after it (in the same
// job); a block that stays away longer than that does not hold the step.
//
// It is also the server side of the client's NFB calibrator (interface id 3)
// and of the session EEG stream (interface id 6) on the session channel:
//   id 3, command 0: AddConsumer(50);  command 1 (IndividualNFBStage): StartCalibrationStage;
//   id 6, command 1 (SessionEEGReqData): streaming on or off when it names this session.
// Other commands are ignored; a payload that does not verify as its table is
// dropped with a warning. It sends: id 3 command 2 (empty, a stage ended),
// command 3 (IndividualNFB, the result), command 4 (empty, ready, once at the
// first spectrum step); id 6 command 0 (SessionEEGData). Send failures are ignored.
//
// Everything runs on the session queue's thread: build it there (after the
// queue's start step began), call it there, and stop the queue before
// destroying it, which ends the periodic step.
//
// A server session builds it in its queue's start step, after its data provider:
//   psdSource_.emplace(bus, *queue_, deviceSource, deviceId,
//                      core::PSDSessionLink{id_, uuid_, [this](utils::TimePoint at, std::uint8_t marker) {
//                        /* record the activity mark */ }},
//                      *dataProvider_, logger);
// It registers itself with the provider for ids 3 and 6 and unregisters when
// destroyed, so destroy it before the provider. The provider's Update then
// brings it the client's messages.
class PSDDataSource : public session::SessionDataReceiver {
 public:
  // Runs the filter plan for the device's source and subscribes its EEG blocks.
  // `source` must outlive this object. Talks to no channel: what it would send
  // goes to `hooks`.
  PSDDataSource(event::Bus& bus, event::Queue& queue, const device::EEGDataSource& source, std::string deviceId,
                std::string sessionUuid, std::shared_ptr<spdlog::logger> logger, PSDSessionHooks hooks = {});
  // The session's source: as above, and registered with `provider` for ids 3
  // and 6, through which it sends its messages. `source` and `provider` must
  // outlive this object.
  PSDDataSource(event::Bus& bus, event::Queue& queue, const device::EEGDataSource& source, std::string deviceId,
                PSDSessionLink session, session::SessionDataProvider& provider, std::shared_ptr<spdlog::logger> logger);
  // Unregisters from the provider, unsubscribes the EEG blocks and empties the buffer.
  ~PSDDataSource() override;
  PSDDataSource(const PSDDataSource&) = delete;
  PSDDataSource& operator=(const PSDDataSource&) = delete;

  // One more consumer of that period in milliseconds; the spectrum step then
  // repeats at the greatest common divisor of all positive periods, the first
  // step at once. Consumers are never removed.
  void AddConsumer(std::int64_t periodMs);
  void SetSignalQualityParams(const device::EEGDataSource::SignalQualityParams& params);
  // On a change the buffer is emptied and the filter rebuilt.
  void SetBipolarMode(bool bipolar);
  // Takes effect with the next block.
  void SetFilterEEG(bool filter);
  // Starts a calibration stage (marks activity 6).
  void StartCalibrationStage(nfb::IndividualNFBStageInfo stage);
  void SetSessionEEGStreaming(bool enable) { streaming_ = enable; }
  bool IsSessionEEGStreaming() const { return streaming_; }

  // A message of the session channel ([command][payload]) for id 3 or 6; see
  // the class comment. Called by the provider on the session queue's thread.
  void OnInterfaceDataReceived(transport::InterfaceID id, const zmq::multipart_t& message) override;

  const BandTable& GetBands() const { return calculator_.GetBands(); }
  std::int64_t GetCurrentPeriod() const { return schedule_.GetCurrentPeriod(); }

 private:
  void OnEEGData(const std::shared_ptr<const event::EEGTimeData>& data);
  void ScheduleCalculation();
  // The repetition's tick: runs the step, or lets a block that is about to
  // come go first. Ticks of a replaced repetition do nothing.
  void OnTick(std::uint64_t generation);
  // The step, then the next tick one period after it ended.
  void RunStep(std::uint64_t generation);
  void CalculatePSD();
  void OnCalibratorMessage(std::int32_t command, std::span<const std::uint8_t> payload);
  void OnSessionEEGMessage(std::int32_t command, std::span<const std::uint8_t> payload);

  event::Bus& bus_;
  event::Queue& queue_;
  const device::EEGDataSource& source_;
  const std::string deviceId_;
  const std::string sessionUuid_;
  std::shared_ptr<spdlog::logger> logger_;
  PSDSessionHooks hooks_;
  CalculationSchedule schedule_;
  PSDCalculator calculator_;
  event::ThreadId threadId_;
  // How late a block may be and still be waited for.
  static constexpr std::chrono::nanoseconds kLateBlock = std::chrono::milliseconds(2);
  // The running repetition (a new one starts when the period changes) and its period.
  std::uint64_t generation_ = 0;
  std::chrono::nanoseconds period_{0};
  // The queue clock's time of the last block and the gap before it.
  std::optional<std::chrono::nanoseconds> lastArrival_;
  std::optional<std::chrono::nanoseconds> blockInterval_;
  // From the last step's start until its consumers on this queue had taken it.
  std::chrono::nanoseconds lastStepDuration_{0};
  // Set while a step waits for the next block: the number of that wait.
  std::optional<std::uint64_t> waiting_;
  std::uint64_t waits_ = 0;
  bool readySent_ = false;
  bool streaming_ = false;
  std::int64_t sessionId_ = 0;
  session::SessionDataProvider* provider_ = nullptr;
};

}  // namespace kestrel::core
