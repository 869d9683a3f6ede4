#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Include/Core/band_table.h"
#include "Include/Core/events.h"
#include "Include/Core/individual_nfb.h"
#include "Include/Signal/sos_filter.h"
#include "Include/Signal/welch.h"
#include "Source/Devices/eeg_data_source.h"
#include "Source/Processors/individual_nfb_evaluator.h"
#include "Source/Processors/psd_event_pool.h"
#include "Source/Processors/sample_ring_buffer.h"

namespace spdlog {
class logger;
}

namespace kestrel::core {

// Relative powers of the two halves of the individual alpha band and of beta
// below and above 27 Hz, from the first channel without an artifact.
struct IndividualPowers {
  double lowerAlpha = 0.0;
  double upperAlpha = 0.0;
  double lowerBeta = 0.0;
  double upperBeta = 0.0;

  bool operator==(const IndividualPowers&) const = default;
};

// What one spectrum step produced.
struct PSDStep {
  // Per channel the samples of the analysed window.
  std::vector<std::vector<double>> window;
  // Per channel (frequencies in Hz, power density).
  std::vector<signal_tools::Spectrum> spectra;
  // Band-major: delta, theta, alpha, smr, beta, one value per channel.
  std::vector<std::vector<double>> bandPowers;
  // Channel-major: per channel its five band powers divided by their sum.
  std::vector<std::vector<double>> relativeBandPowers;
  // The band table after this step (a calibration may end inside the step).
  BandTable bands;
  // One byte per channel, 1 when the channel's window holds an artifact.
  std::vector<std::uint8_t> artifacts;
  double powerLimit = 0.0;
  // Present once an individual alpha frequency is known.
  std::optional<IndividualPowers> individual;
};

// The computation of the spectral data source, apart from any bus or channel:
// per-channel bipolar conversion and filtering of EEG blocks, the last 60 s of
// samples, and on request a spectrum step over the last 5 s (Welch spectra,
// band powers, relative powers, artifact flags, individual alpha and beta
// powers) that also feeds the individual NFB calibration. Runs on its owner's
// thread; not thread-safe.
class PSDCalculator {
 public:
  static constexpr double kBufferSeconds = 60.0;
  static constexpr double kWindowSeconds = 5.0;
  static constexpr double kResolutionHz = 0.1;
  // Segment rows kept per channel (see WelchSegmentCache), in windows' worth.
  // The window ends at the newest sample, so windows start wherever the
  // device's blocks end. The synthetic sources' blocks end on a 40 ms grid, so
  // under steps of 50 ms windows start at five places within a segment step
  // (0.2 s), each with rows of its own; five windows' worth lets such steps
  // transform only the segments no earlier window held (a late block moves one
  // window off the grid for a step, the next is back on it). Windows that start
  // at more places than that meet a kept row seldom enough that further rows
  // would cost memory (and the cache misses of reading them) for a small share
  // of the transforms...
  static constexpr std::size_t kKeptWindows = 5;
  // ...within this bound on all channels' kept rows together (never less than
  // one window's worth per channel): 24 channels at 1000 Hz keep 9.6 MB at most.
  static constexpr std::size_t kKeptBytes = 10u << 20;

  explicit PSDCalculator(std::shared_ptr<spdlog::logger> logger);
  PSDCalculator(const PSDCalculator&) = delete;
  PSDCalculator& operator=(const PSDCalculator&) = delete;

  // The filter plan for this source: sizes the buffer for its rate and channel
  // count (derivations in bipolar mode) and builds a fresh filter cascade. A
  // rate that is not a positive even number of hertz, or too low for the filter
  // (its band edges reach 65 Hz, so the rate must exceed 130 Hz), is logged; the
  // source's blocks are then neither buffered nor analysed.
  void Setup(const device::EEGDataSource& source);

  // On a change: stores the mode, empties the buffer and runs the filter plan again.
  void SetBipolarMode(bool bipolar, const device::EEGDataSource& source);
  bool GetBipolarMode() const { return bipolar_; }
  // Takes effect with the next block.
  void SetFilterEEG(bool filter) { filterEEG_ = filter; }
  void SetSignalQualityParams(const device::EEGDataSource::SignalQualityParams& params) { quality_ = params; }
  const device::EEGDataSource::SignalQualityParams& GetSignalQualityParams() const { return quality_; }

  // Converts (bipolar mode), filters (filter mode) and buffers one EEG block
  // with its time points in microseconds; returns the processed block. A block
  // that the source or the filter refuses is logged and dropped (empty result).
  std::vector<std::vector<float>> ProcessBlock(const std::vector<std::vector<float>>& samples,
                                               const std::vector<std::int64_t>& timePoints,
                                               const device::EEGDataSource& source);

  // One spectrum step. Empty when fewer than 5 s are buffered, when nothing new
  // arrived since the last step, when the rate is unsupported or when gaps leave
  // too few samples for one segment.
  std::optional<PSDStep> CalculateStep();
  // The same step into `out` (its device id aside), reusing the memory of its
  // vectors; false, with `out` in no particular state, where the above is
  // empty. `individual` gets the step's individual powers where the above
  // would give them, and is emptied otherwise.
  bool CalculateStep(event::PSDEvent& out, std::optional<IndividualPowers>& individual);
  // The step as the event to publish, of the source `deviceId`, or null where
  // the above is empty. The event comes from the calculator's pool: once its
  // holders let it go its memory serves a later step, so that steps in a
  // steady session make no new vectors. Safe to hold on any thread (and past
  // the calculator's end).
  std::shared_ptr<const event::PSDEvent> CalculateEvent(const std::string& deviceId);
  const std::shared_ptr<PSDEventPool>& GetEventPool() const { return events_; }

  const BandTable& GetBands() const { return bands_; }
  const SampleRingBuffer& GetBuffer() const { return buffer_; }
  IndividualNFBEvaluator& GetEvaluator() { return evaluator_; }
  const IndividualPowers& GetLastIndividualPowers() const { return lastIndividual_; }
  // The segment rows kept between steps (each segment of the window is
  // transformed once and kept while the window can still use it; dropped when
  // the buffer is emptied or rebuilt): their count, the memory they hold, and
  // the segments transformed since the filter plan last ran.
  std::size_t GetKeptSegmentCount() const;
  std::size_t GetKeptSegmentBytes() const;
  std::uint64_t GetSegmentTransformCount() const;

  // Called from inside CalculateStep, before the calibration sees the step, with
  // the individual alpha and beta powers of a step once an individual alpha frequency is known.
  std::function<void(const IndividualPowers&)> onIndividualPowers = [](const IndividualPowers&) {};
  // Called from inside CalculateStep when a calibration ends; on success the
  // band table has already taken the evaluator's bands.
  std::function<void(const nfb::IndividualNFBOutcome&)> onCalibrated = [](const nfb::IndividualNFBOutcome&) {};
  // Called from inside CalculateStep when a calibration stage that is not the last one ends.
  std::function<void(const nfb::IndividualNFBStageInfo&)> onStageFinished = [](const nfb::IndividualNFBStageInfo&) {};

 private:
  void DetectArtifacts(const std::vector<std::vector<double>>& window, const std::vector<std::vector<double>>& powers,
                       std::vector<std::uint8_t>& flags) const;

  std::shared_ptr<spdlog::logger> logger_;
  BandTable bands_;
  SampleRingBuffer buffer_;
  bool bipolar_ = true;
  bool filterEEG_ = true;
  bool rateSupported_ = false;
  std::int64_t lastProcessedTime_ = 0;
  std::optional<signal_tools::SOSFilter> filter_;
  device::EEGDataSource::SignalQualityParams quality_{};
  IndividualNFBEvaluator evaluator_;
  IndividualPowers lastIndividual_;
  // Welch parameters of the current rate.
  std::uint32_t nperseg_ = 0;
  std::uint32_t noverlap_ = 0;
  std::uint32_t nfft_ = 0;
  std::vector<double> hann_;
  // One per buffered channel, made by the filter plan.
  std::vector<signal_tools::WelchSegmentCache> segmentCaches_;
  // The events the steps are published in.
  std::shared_ptr<PSDEventPool> events_ = PSDEventPool::Make();
  // A step's scratch on the individual bands: their powers, relative powers
  // and artifact flags.
  std::vector<std::vector<double>> individualPowers_;
  std::vector<std::vector<double>> individualRelative_;
  std::vector<std::uint8_t> individualFlags_;
};

// Each channel's band powers divided by their sum (band-major in, channel-major
// out); a quotient that is not a finite number becomes 0.
std::vector<std::vector<double>> ComputeRelativeBandPowers(const std::vector<std::vector<double>>& powers);
// The same into `relative`, reusing its vectors' memory.
void ComputeRelativeBandPowers(const std::vector<std::vector<double>>& powers,
                               std::vector<std::vector<double>>& relative);

}  // namespace kestrel::core
