/*
 * Derives the variability indices from a window of RR intervals and the histogram of that window.
 * ComputeRRIndices takes the range from the main cluster, the mode from the fullest bin and the
 * remaining statistics from the intervals themselves. Bin counts are only read after the layout is
 * made, so the caller must keep them in step with the window: the shares divide a bin's count by
 * the window's size.
 */
#include "Source/Processors/cardio_rr_histogram.h"

#include <algorithm>
#include <cmath>

namespace kestrel::core::processor {

namespace {

constexpr float kFirstLowerEdge = 0.4F;
constexpr float kBinWidth = 0.05F;
constexpr float kLastLowerEdge = 1.65F;
// Successive intervals further apart than this count towards pNN50 (seconds).
constexpr float kPnnDifference = 0.05F;

// The main cluster's smallest and largest interval: the window's intervals
// inside the longest run of bins that no two neighbouring empty bins interrupt.
std::pair<float, float> MainCluster(const RRIndexInput& input) {
  const auto& bins = input.histogram;
  std::size_t runStart = 0;
  std::size_t runLength = 0;
  std::size_t bestLength = 0;
  std::size_t bestStart = 0;
  std::size_t bestEnd = 0;  // one past the run's last bin
  for (std::size_t i = 0; i < bins.size(); ++i) {
    // The second of two empty bins ends a run and opens the next. Counts 0 0 3 0 5 0 0 give the
    // run of bins 1 to 5: a single gap is bridged, and one empty bin may hang on at either end.
    if (i > 0 && bins[i].count == 0 && bins[i - 1].count == 0) {
      runStart = i;
      runLength = 0;
    }
    ++runLength;
    if (runLength > bestLength) {  // strictly: the earliest run wins a tie
      bestLength = runLength;
      bestStart = runStart;
      bestEnd = i + 1;
    }
  }
  const float low = bins[bestStart].lower;
  // The bin at bestEnd ended the run, so it is empty and its upper edge lets in no further
  // interval. The min keeps the index valid when the run reaches the last bin.
  const float high = bins[std::min(bestEnd, bins.size() - 1)].upper;
  bool found = false;
  float minimum = 0.0F;
  float maximum = 0.0F;
  for (const auto& rr : input.window) {
    if (rr.interval > low && rr.interval < high) {
      minimum = found ? std::min(minimum, rr.interval) : rr.interval;
      maximum = found ? std::max(maximum, rr.interval) : rr.interval;
      found = true;
    }
  }
  return {minimum, maximum};
}

}  // namespace

std::vector<cardio::RRHistogramBin> MakeRRHistogram() {
  std::vector<cardio::RRHistogramBin> bins;
  for (float lower = kFirstLowerEdge; lower < kLastLowerEdge;) {
    const float upper = lower + kBinWidth;
    bins.push_back({lower, upper, 0});
    // Reusing the same float as the next lower edge leaves no gap or overlap between bins.
    // Computing edges from an index could round differently and change the number of bins.
    lower = upper;
  }
  return bins;
}

std::optional<std::size_t> FindRRHistogramBin(std::span<const cardio::RRHistogramBin> histogram, float value) {
  // The upper edges ascend: the first greater than the value by halving (none for NaN).
  const auto found = std::upper_bound(histogram.begin(), histogram.end(), value,
                                      [](float v, const cardio::RRHistogramBin& bin) { return v < bin.upper; });
  if (found == histogram.end()) {
    return std::nullopt;
  }
  return static_cast<std::size_t>(found - histogram.begin());
}

void ComputeRRIndices(const RRIndexInput& input, RRClusterExtremes& extremes, cardio::CardioMetrics& metrics) {
  const auto& window = input.window;
  const auto& bins = input.histogram;
  const auto n = static_cast<float>(window.size());

  const auto [clusterMin, clusterMax] = MainCluster(input);

  // On a tie the first bin, with the shorter intervals, wins. The mode is the bin's centre: 30 of
  // 120 intervals in the bin from 0.80 to 0.85 give a mode of 0.825 s and an amplitude of 25 per
  // cent.
  const auto modal =
      std::max_element(bins.begin(), bins.end(), [](const auto& a, const auto& b) { return a.count < b.count; });
  const float mo = (modal->lower + modal->upper) * 0.5F;
  const float amo = static_cast<float>(modal->count) * 100.0F / n;

  extremes.minimum = std::min(extremes.minimum, clusterMin);
  extremes.maximum = std::max(extremes.maximum, clusterMax);
  const float mxdmn = clusterMax - clusterMin;

  float sum = 0.0F;
  for (const auto& rr : window) {
    sum += rr.interval;
  }
  const float mean = sum / n;
  float squares = 0.0F;
  for (const auto& rr : window) {
    squares += (rr.interval - mean) * (rr.interval - mean);
  }
  // Sample deviation, left in seconds: 0.8, 0.9 and 1.0 give squares of 0.02, halved to 0.01,
  // hence 0.1.
  const float sd = std::sqrt(squares / (n - 1.0F));

  float h = 0.0F;
  float weighted = 0.0F;
  float differing = 0.0F;
  for (std::size_t i = 0; i < window.size(); ++i) {
    const float rr = window[i].interval;
    if (const auto bin = FindRRHistogramBin(bins, rr)) {
      // The loop runs over intervals, not bins, so a crowded bin counts once per interval with its
      // full share. For 0.8, 0.8 and 1.0 the weights are 2/3, 2/3 and 1/3, and the weighted mean
      // is 0.84 where the plain mean is about 0.867.
      const float w = static_cast<float>(bins[*bin].count) / n;
      h += w;
      weighted += w * rr;
    }
    if (i > 0 && std::fabs(rr - window[i - 1].interval) > kPnnDifference) {
      differing += 1.0F;
    }
  }
  // The divisor is the number of intervals, not of pairs: 0.80, 0.86, 0.87, 0.95 has two large
  // steps and gives 50.
  const float pnn = differing / (n / 100.0F);

  if (h > 0.0F) {
    metrics.histogramMeanRR = weighted / h;
  }
  if (mo > 0.0F && mxdmn > 0.0F) {
    metrics.stressIndex = amo / (2.0F * mo * mxdmn);
  }
  if (sd > 0.0F) {
    metrics.kaplanIndex = amo * mo / (5.0F * sd);
  }
  // Must follow the update of histogramMeanRR above, which it divides by.
  if (metrics.histogramMeanRR > 0.0F) {
    metrics.variationCoefficient = sd / metrics.histogramMeanRR * 100.0F;
  }
  metrics.sdnn = sd;
  metrics.modeRR = mo;
  metrics.modeAmplitude = amo;
  metrics.variationRange = mxdmn * 1000.0F;
  metrics.pnn50 = pnn;
  metrics.totalVariationRange = (extremes.maximum - extremes.minimum) * 1000.0F;
  metrics.sessionPnn50 = 100.0F * static_cast<float>(input.differingCount) / static_cast<float>(input.acceptedCount);
}

}  // namespace kestrel::core::processor
