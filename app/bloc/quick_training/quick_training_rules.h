#pragma once

// The small rules of the quick-training kinds, apart from their timers so they can be
// read and checked on their own.

#include <cstdint>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"

namespace quick_training_rules {

// Pulse: the next level's baseline, the mean of the lowest tenth (at most 50) of the
// level's heart rates; sorts `heartRates`. None when the tenth is empty.
std::optional<double> lowestHeartRatesMean(std::vector<double>& heartRates);

// Concentration game: the level's checkpoints that the player on `reached` has passed
// (climbing, even levels: the odd squares up to `reached`; descending, odd levels: the
// even squares but the last from `reached` up), as a percent cut to an integer.
std::int64_t gameLevelPercent(std::int64_t level, SquarePosition reached);

// Training for sleep: the thresholds on entering `level` (at the start and at every
// level-up). Levels 0 and 1 set the alpha threshold to 0.65, levels 2 and 3 keep it; the
// difficulty's factor (easy 0.8, medium 0.9, hard 1) is then applied to it. The theta
// threshold is the last level median of theta × 1.05 in level 1 and × 1.075 in levels 2, 3.
struct SleepThresholds {
  double alpha = 0;
  double theta = 0;
};
SleepThresholds sleepThresholds(SleepThresholds current, std::int64_t level, TrainingDifficulty difficulty,
                                double lastMedianTheta);

// Six-minute training: the factor of the next threshold by the index of the level just won.
double sixMinuteThresholdFactor(std::int64_t wonLevel);

}  // namespace quick_training_rules
