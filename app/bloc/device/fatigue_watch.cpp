/*
 * Updates the kept values from the second's samples, decides whether a rest starts, goes on or
 * ends, and derives the fatigue state from that.
 */
#include "app/bloc/device/fatigue_watch.h"

#include <chrono>
#include <cmath>

#include "app/utils/logic_utils.h"

namespace fatigue_watch {

Step step(Values& v, std::vector<double>& acFatigueSamples, std::vector<double>& concentrationSamples,
          double comparatorY, const std::vector<double>& restComparators, app::Instant now) {
  const double low = restComparators.size() > 0 ? restComparators[0] : 1.0;
  const double high = restComparators.size() > 1 ? restComparators[1] : 1.5;
  Step result;
  // If either list is empty, both values from the previous step stay in use.
  if (!acFatigueSamples.empty() && !concentrationSamples.empty()) {
    v.acFatigueValue = acFatigueSamples.back();
    v.concentrationMedian = app::calculateMedian(concentrationSamples);
  }
  if (v.acFatigueValue > 10) v.acFatigueValue = 10;

  if (v.acFatigueValue <= comparatorY) {
    v.restUntil.reset();
  } else if (!v.restUntil) {
    if (v.concentrationMedian < low) {
      const auto elapsed = now - v.acFatigueStart.value_or(now);
      // Works on raw clock ticks: a count of 300,000,000 gives a 60-second rest. Without a start
      // time the count is 0, so any later step finds the rest over.
      v.restUntil = now + std::chrono::seconds(elapsed.count() / 5'000'000);
    }
  } else if (v.concentrationMedian >= high || std::isnan(v.concentrationMedian)) {
    // A NaN median withdraws a rest and can never start one.
    v.restUntil.reset();
  } else if (now > *v.restUntil) {
    result.restEnded = true;
    v.acFatigueStart = now;
    v.restUntil.reset();
  }

  if (v.restUntil)
    result.state = AcFatigueState::resting;
  else if (v.acFatigueValue <= comparatorY)
    result.state = AcFatigueState::littleTired;
  else if (v.acFatigueValue > 6 || std::isnan(v.acFatigueValue))
    result.state = AcFatigueState::veryTired;
  else
    result.state = AcFatigueState::tired;

  acFatigueSamples.clear();
  concentrationSamples.clear();
  return result;
}

}  // namespace fatigue_watch
