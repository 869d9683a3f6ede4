#pragma once

// The vocabulary of the quick trainings: the feedback and difficulty kinds, the squares
// of the concentration game, one level's result, one line-chart sample, one band's
// before/after pair, and the small functions over them.

#include <QString>

#include <array>
#include <optional>
#include <vector>

#include "app/models/feedback_data_type.h"
#include "app/utils/instant.h"

class S;

enum class TrainingFeedback { relaxValue, concentrationScore, iapfPower, guideWithoutFeedback, alphaGravityScore };
enum class TrainingDifficulty { easy, medium, hard };

inline constexpr int kTrainingFeedbackCount = 5;
inline constexpr int kTrainingDifficultyCount = 3;

QString toString(TrainingFeedback feedback);
QString toString(TrainingDifficulty difficulty);

namespace TrainingFeedbackTitle {
// The label of a feedback kind in the current language ("Relax Value", ..., "-").
QString title(TrainingFeedback feedback, const S& texts);
}  // namespace TrainingFeedbackTitle

// The seventeen squares of the concentration game's maze, in travel order.
enum class SquarePosition {
  position1,
  position2,
  position3,
  position4,
  position5,
  position6,
  position7,
  position8,
  position9,
  position10,
  position11,
  position12,
  position13,
  position14,
  position15,
  position16,
  position17,
};
inline constexpr int kSquarePositionCount = 17;
QString toString(SquarePosition position);

// One level of a run. A placeholder holds its index as level; a played level index + 1.
struct TrainingLevelInfo {
  double threshold = 0;
  std::int64_t level = 0;
  app::Duration duration{0};
  std::int64_t percent = 0;  // 0 to 100

  // "TrainingLevelInfo(threshold: 0.0, level: 1, duration: 40 seconds)".
  QString toString() const;
  bool operator==(const TrainingLevelInfo&) const = default;
};

// The three placeholders every run starts with: levels 0, 1, 2, nothing played.
std::vector<TrainingLevelInfo> placeholderLevels();

// One sample of a line-graph run; an absent mark reads as false.
struct ChartData {
  double value = 0;
  app::Instant time{};
  std::optional<bool> isMarked = {};

  QString toString() const;
  bool operator==(const ChartData&) const = default;
};

// One band's power before and after a training, as fractions.
struct ColumnChartPreviousAfter {
  double before = 0;
  double after = 0;
  FeedbackDataType feedbackDataType = FeedbackDataType::alpha;

  // (after − before) / before × 100, truncated toward zero. Throws std::invalid_argument
  // "The \"before\" value cannot be zero for percentage calculation." for a before of 0.
  int calculatePercentageDifference() const;
  QString toString() const;
  bool operator==(const ColumnChartPreviousAfter&) const = default;
};

// The mean of each consecutive group of 12 values (the last group may be shorter).
std::vector<double> calculateAverages(const std::vector<double>& values);
// Largest, smallest and mean value; 0 for an empty list.
double getMaxValueInChartData(const std::vector<ChartData>& data);
double getMinValueInChartData(const std::vector<ChartData>& data);
double getAvgValueInChartData(const std::vector<ChartData>& data);

// A duration as the text forms print it: "0:01:05.000000".
QString durationText(app::Duration duration);
