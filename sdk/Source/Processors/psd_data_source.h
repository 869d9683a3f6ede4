#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Include/Core/event_bus.h"
#include "Source/Devices/eeg_data_source.h"
#include "Source/Processors/calculation_schedule.h"
#include "Source/Processors/psd_calculator.h"

namespace spdlog {
class logger;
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
  // The user's activity changed: 6 during a calibration stage, 0 after it.
  std::function<void(std::uint8_t marker)> markActivity = [](std::uint8_t) {};
  // A processed EEG block with its time points in microseconds, while streaming is on.
  std::function<void(const std::vector<std::vector<float>>&, const std::vector<std::int64_t>&)> sessionEEG =
      [](const std::vector<std::vector<float>>&, const std::vector<std::int64_t>&) {};
};

// The spectral data source of one session. It takes the device's EEG blocks
// (event 2, filtered by the device id) on the session queue, filters and
// buffers them, and on the schedule its consumers ask for publishes a spectrum
// step (event 10); once the user's individual alpha frequency is known also the
// individual alpha and beta powers (events 12 and 13). It runs the individual
// NFB calibration and publishes its outcome (event 11).
//
// Everything runs on the session queue's thread: build it there (after the
// queue's start step began), call it there, and stop the queue before
// destroying it, which ends the periodic step.
class PSDDataSource {
 public:
  // Runs the filter plan for the device's source and subscribes its EEG blocks.
  // `source` must outlive this object.
  PSDDataSource(event::Bus& bus, event::Queue& queue, const device::EEGDataSource& source, std::string deviceId,
                std::string sessionUuid, std::shared_ptr<spdlog::logger> logger, PSDSessionHooks hooks = {});
  // Unsubscribes the EEG blocks and empties the buffer.
  ~PSDDataSource();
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

  const BandTable& GetBands() const { return calculator_.GetBands(); }
  std::int64_t GetCurrentPeriod() const { return schedule_.GetCurrentPeriod(); }

 private:
  void OnEEGData(const std::shared_ptr<const event::EEGTimeData>& data);
  void ScheduleCalculation();
  void CalculatePSD();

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
  bool readySent_ = false;
  bool streaming_ = false;
};

}  // namespace kestrel::core
