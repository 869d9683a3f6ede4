#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <span>
#include <vector>

#include "Source/Processors/cardio_data_handler.h"

namespace kestrel::core::processor {

// Drives the steps of a CardioDataHandler one by one and reads its state.
class CardioDataHandlerPeer {
 public:
  explicit CardioDataHandlerPeer(CardioDataHandler& handler) : h_(handler) {}

  // A signal that passes every signal test: one raw value, the warm-up over,
  // no flat block, no amplitude artefact.
  void SettleSignal() {
    h_.raw_.assign(1, 0.002F);
    h_.warmingUp_ = false;
    h_.flatSignal_ = false;
    h_.pulseTracker_.artefact = false;
  }
  void SetRaw(const std::vector<float>& raw) { h_.raw_.assign(raw.begin(), raw.end()); }
  void SetWarmingUp(bool on) { h_.warmingUp_ = on; }
  void SetFlat(bool on) { h_.flatSignal_ = on; }

  // One interval through interval processing, as beat detection hands it on.
  void AddInterval(float interval, float time) {
    h_.candidatePeaks_.push_back(0);
    h_.acceptedBeats_.push_back(0);
    h_.ProcessInterval(interval, time, h_.acceptedBeats_.size() - 1);
  }

  // Appends band-passed samples at 100 Hz (sample j of the handler's life at
  // j × 0.01 s) and runs beat detection over them.
  void DetectBeats(std::span<const float> filtered) {
    for (const float value : filtered) {
      const auto j = static_cast<std::int64_t>(h_.filtered_.size());
      h_.filtered_.push_back(value);
      h_.timePoints_.push_back(j * 10'000);
      h_.times_.push_back(static_cast<float>(static_cast<double>(j) * 0.01));
    }
    h_.DetectBeats(filtered.size());
  }

  bool IsArtefact(float interval) const { return h_.IsArtefact(interval); }
  void SetSortedIntervals(const std::vector<float>& intervals) {
    h_.sortedIntervals_.clear();
    for (const float rr : intervals) h_.sortedIntervals_.push_back({rr, 0.0F});
  }

  const std::deque<cardio::RRInterval>& Window() const { return h_.rrWindow_; }
  const std::vector<cardio::RRInterval>& Sorted() const { return h_.sortedIntervals_; }
  const std::deque<cardio::RRInterval>& HeartRateWindow() const { return h_.heartRateWindow_; }
  const std::vector<cardio::RRHistogramBin>& Histogram() const { return h_.histogram_; }
  const std::deque<std::int32_t>& AcceptedBeats() const { return h_.acceptedBeats_; }
  const std::deque<float>& Filtered() const { return h_.filtered_; }
  const std::deque<float>& Times() const { return h_.times_; }
  bool Calibrated() const { return h_.calibrated_; }
  bool WarmingUp() const { return h_.warmingUp_; }
  std::uint32_t HistogramTotal() const {
    std::uint32_t total = 0;
    for (const auto& bin : h_.histogram_) total += bin.count;
    return total;
  }

 private:
  CardioDataHandler& h_;
};

}  // namespace kestrel::core::processor
