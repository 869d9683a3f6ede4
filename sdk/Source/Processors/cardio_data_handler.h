#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "Include/Signal/sos_filter.h"
#include "Source/Processors/cardio_metrics.h"
#include "Source/Processors/cardio_rr_histogram.h"
#include "Source/Processors/data_proxy.h"

namespace kestrel::core::processor {

// A running mean over the last N values, single precision.
class MovingAverage {
 public:
  explicit MovingAverage(std::size_t capacity);
  // Pre-filled with N copies of `value` (the mean is `value`).
  MovingAverage(std::size_t capacity, float value);

  // Appends the value; beyond N values the oldest leaves the mean.
  void Push(float value);
  // The running mean once N values are held, else the plain mean of those
  // held; NaN when none is.
  float Mean() const;

 private:
  std::size_t capacity_;
  std::deque<float> values_;
  float mean_ = 0.0F;
};

// The half-wave amplitude test: the product of the swing and the duration of
// each half wave of the band-passed PPG, compared with the mean of the last 10.
struct PulseAmplitudeTracker {
  MovingAverage average{10};
  // Time (s) of the last extremum; negative while none has been seen.
  float lastTime = -1.0F;
  float lastValue = 0.0F;
  bool artefact = false;
};

// Turns the PPG of a headset (100 Hz, in the PPG source's units) into beats,
// RR intervals, the heart rate and the histogram indices of the last 180 s of
// accepted intervals. After every block it hands the whole metrics record to
// onMetrics; once, when it first becomes ready (past the 5-s warm-up,
// calibrated, and 109 intervals seen in the window), it calls onCalibrated.
//
// Its owner feeds it the PPG blocks; everything runs on the owner's (the
// session's) thread. Times inside are seconds (float) since the first sample
// it received.
class CardioDataHandler : public DataHandler {
 public:
  using MetricsCallback = std::function<void(CardioDataHandler&, const cardio::CardioMetrics&)>;
  using CalibratedCallback = std::function<void(CardioDataHandler&)>;

  // Designs the 0.6-2.5 Hz band-pass (at 100 Hz) and builds the histogram.
  explicit CardioDataHandler(DataProxy* proxy);

  // Processes one block: `samples` raw PPG values and `timePoints` their
  // system-clock microseconds, one per sample; the caller passes at least one
  // sample. Calls onMetrics afterwards, and onCalibrated when the handler has
  // just become ready for the first time.
  void ProcessPPG(std::span<const float> samples, std::span<const std::int64_t> timePoints);

  // Recomputes the histogram indices (every metric but heartRate and
  // artifacted) from the interval window; ProcessPPG runs it after each block.
  // Does nothing while the window is empty.
  void ComputeIndices();
  // Past the warm-up, calibrated, and the window has held 109 intervals.
  bool IsReady() const;
  const cardio::CardioMetrics& metrics() const { return metrics_; }

  // Called after every block; does nothing until the owner replaces it. An
  // empty function is never called.
  MetricsCallback onMetrics = [](CardioDataHandler&, const cardio::CardioMetrics&) {};
  // Called at most once in the handler's life, when it first becomes ready.
  CalibratedCallback onCalibrated = [](CardioDataHandler&) {};

 private:
  friend class CardioDataHandlerPeer;  // tests drive the steps one by one

  void TestPulseAmplitude(std::size_t n);
  // Marks the candidate peaks of the new samples and hands every interval
  // between two of them to ProcessInterval.
  void DetectBeats(std::size_t n);
  void ProcessInterval(float interval, float time, std::size_t endIndex);
  bool IsArtefact(float interval) const;
  // Keeps the window's intervals within 0.1 s of their median.
  void Calibrate();
  void AddToHistogram(float interval, int delta);
  void TrimHistories();

  std::deque<float> raw_;
  std::deque<float> filtered_;
  std::deque<std::int32_t> candidatePeaks_;
  std::deque<std::int32_t> acceptedBeats_;
  std::deque<std::int64_t> timePoints_;
  std::deque<float> times_;
  // First time point × 10 (100-ns ticks); 0 until the first block.
  std::int64_t origin_ = 0;
  std::int64_t lastPeakTimePoint_ = 0;
  cardio::CardioMetrics metrics_;
  std::vector<cardio::RRHistogramBin> histogram_;
  std::deque<cardio::RRInterval> rrWindow_;
  // An interval was processed since the indices were last computed.
  bool indicesStale_ = true;
  std::optional<MovingAverage> rrAverage_;
  bool enoughIntervals_ = false;
  bool calibratedSent_ = false;
  std::deque<cardio::RRInterval> heartRateWindow_;
  std::optional<float> previousInterval_;
  std::int32_t differingCount_ = 0;
  std::int32_t acceptedCount_ = 0;
  RRClusterExtremes cluster_;
  PulseAmplitudeTracker pulseTracker_;
  signal_tools::SOSFilter bandPass_;
  bool flatSignal_ = false;
  bool warmingUp_ = true;
  std::vector<cardio::RRInterval> sortedIntervals_;  // the window in interval order
  bool calibrated_ = false;
  std::vector<std::vector<float>> block_;  // the filter's one-channel scratch block
};

}  // namespace kestrel::core::processor
