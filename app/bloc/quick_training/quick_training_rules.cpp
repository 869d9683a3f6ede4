/*
 * Computes percentages, baselines and thresholds from the arguments alone, with no timers and no
 * stored state. The callers keep the results and pass them back in where a rule builds on the
 * previous value.
 */
#include "app/bloc/quick_training/quick_training_rules.h"

#include <algorithm>
#include <numeric>

namespace quick_training_rules {

std::optional<double> lowestHeartRatesMean(std::vector<double>& heartRates) {
  // Cut to an integer: 95 rates give 9, 600 give 60 and so the cap of 50, and fewer than 10 give 0
  // and no mean.
  const auto tenth = static_cast<std::size_t>(static_cast<double>(heartRates.size()) * 0.1);
  const std::size_t count = std::min<std::size_t>(tenth, 50);
  if (count == 0) return std::nullopt;
  std::sort(heartRates.begin(), heartRates.end());
  return std::accumulate(heartRates.begin(), heartRates.begin() + static_cast<std::ptrdiff_t>(count), 0.0) /
         static_cast<double>(count);
}

std::int64_t gameLevelPercent(std::int64_t level, SquarePosition reached) {
  const int at = static_cast<int>(reached);
  const bool climbing = level % 2 == 0;
  int passed = 0;
  // Leaving out the last square gives eight checkpoints in either direction, hence 100 / 8.
  // Climbing to index 5 passes 1, 3 and 5: 37.5, returned as 37.
  for (int square = 0; square < kSquarePositionCount - 1; ++square) {
    if (climbing && square % 2 == 1 && square <= at) ++passed;
    if (!climbing && square % 2 == 0 && square >= at) ++passed;
  }
  return static_cast<std::int64_t>(passed * (100.0 / 8));
}

SleepThresholds sleepThresholds(SleepThresholds current, std::int64_t level, TrainingDifficulty difficulty,
                                double lastMedianTheta) {
  if (level <= 1) current.alpha = 0.65;
  if (level == 1) current.theta = lastMedianTheta * 1.05;
  if (level == 2 || level == 3) current.theta = lastMedianTheta * 1.075;
  // Applied on each entry, so it compounds where alpha was not reset: on easy, 0.52 in level 1
  // becomes 0.416 in level 2.
  switch (difficulty) {
    case TrainingDifficulty::easy: current.alpha *= 0.8; break;
    case TrainingDifficulty::medium: current.alpha *= 0.9; break;
    case TrainingDifficulty::hard: break;
  }
  return current;
}

double sixMinuteThresholdFactor(std::int64_t wonLevel) {
  switch (wonLevel) {
    case 1: return 0.9;
    case 2: return 0.95;
    default: return 0.8;
  }
}

}  // namespace quick_training_rules
