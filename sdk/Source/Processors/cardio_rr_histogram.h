#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>
#include <vector>

#include "Source/Processors/cardio_metrics.h"

// The RR histogram of the cardio analysis and the variation-pulsometry indices
// computed from it. All arithmetic is single precision.
namespace kestrel::core::processor {

// The histogram's layout: bins [lower, lower + 0.05) from 0.4 for as long as
// the lower edge is below 1.65, the sums taken in float. That is 26 bins, the
// last about [1.6499995, 1.6999995); all counts 0.
std::vector<cardio::RRHistogramBin> MakeRRHistogram();

// The bin of a value: the first whose upper edge is greater than it. A value
// below 0.4 falls in the first bin; one not below the last upper edge has none.
// The bins' upper edges ascend, as MakeRRHistogram makes them.
std::optional<std::size_t> FindRRHistogramBin(std::span<const cardio::RRHistogramBin> histogram, float value);

// What the index computation reads and updates.
struct RRIndexInput {
  // The window's intervals in time order; not empty.
  const std::deque<cardio::RRInterval>& window;
  // The histogram of those intervals.
  std::span<const cardio::RRHistogramBin> histogram;
  // Accepted intervals that differ from their predecessor by more than 0.05 s,
  // and all accepted intervals, over the analysis' whole life.
  std::int32_t differingCount = 0;
  std::int32_t acceptedCount = 0;
};

// The running extremes of the main cluster (1.65 and 0 at start); they only widen.
struct RRClusterExtremes {
  float minimum = 1.65F;
  float maximum = 0.0F;
};

// Updates the cluster extremes and every field of `metrics` but heartRate and
// artifacted from the window. Divisions the formulas leave unguarded stay so:
// one interval gives sdnn and variationCoefficient NaN. Fields whose formula
// is guarded (histogramMeanRR, stressIndex, kaplanIndex, variationCoefficient)
// keep their value when the guard fails.
void ComputeRRIndices(const RRIndexInput& input, RRClusterExtremes& extremes, cardio::CardioMetrics& metrics);

}  // namespace kestrel::core::processor
