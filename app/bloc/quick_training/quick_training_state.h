/*
 * Models the course of a training as plain structs, gathered in one std::variant that
 * QuickTrainingState wraps. A producer fills a struct and returns or passes it where a state is
 * expected, and the implicit constructor turns it into one. A consumer tests the variant with
 * is<V>() or reads its fields through as<V>(), which gives a null pointer for another variant. A
 * struct that is not listed in Variant cannot become a state, so a new one must be added there as
 * well.
 */
#pragma once

// The state union of QuickTrainingCubit: everything a running quick training publishes,
// as one value. Every variant compares by value (lists element by element), hashes over
// its variant and fields and has the text form "QuickTrainingState.<variant>(field:
// value, ...)". A state holds its own copies of the lists it carries, so a state that a
// screen keeps never changes under it when the holder's next run rewrites its lists.

#include <QString>

#include <cstdint>
#include <variant>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"

namespace quick_training_state {

using app::Duration;

// Has no fields, so two states of this variant are equal whenever they meet; the same holds for
// TrainingLoading and TrainingCanceled.
struct NoDevice {
  bool operator==(const NoDevice&) const = default;
};
struct TrainingLoading {
  bool operator==(const TrainingLoading&) const = default;
};
// A default-made value has a countDown of 5, so a producer that sets only the duration publishes
// 5.
struct TrainingReady {
  std::int64_t countDown = 5;
  Duration totalDuration{0};
  bool operator==(const TrainingReady&) const = default;
};
// The doubles compare exactly: 0.5 and 0.5000001 make two different states, and a NaN makes a
// state unequal even to itself.
struct GuidedMeditationInExecution {
  Duration timeLeft{0};
  double feedback = 0;
  double threshold = 0;
  bool operator==(const GuidedMeditationInExecution&) const = default;
};
// feedbackScore stands before level here, while FullRebootInExecution has them the other way
// round. Both are std::int64_t, so a swap in a positional initializer compiles without a word.
struct QuickTraining6mInExecution {
  Duration elapsedTime{0};
  double feedback = 0;
  double threshold = 0;
  std::int64_t feedbackScore = 0;
  std::int64_t level = 0;
  bool operator==(const QuickTraining6mInExecution&) const = default;
};
struct QuickTraining6mCompleted {
  Duration elapsedTime{0};
  std::vector<TrainingLevelInfo> listTrainingLevelInfo;
  bool operator==(const QuickTraining6mCompleted&) const = default;
};
struct FullRebootInExecution {
  Duration elapsedTime{0};
  std::int64_t level = 0;
  std::int64_t feedbackScore = 0;
  bool operator==(const FullRebootInExecution&) const = default;
};
// Six doubles follow each other, so the compiler cannot notice two that change places in a
// positional initializer; naming the fields avoids that.
struct LineGraphTrainingInExecution {
  Duration elapsedTime{0};
  double feedback = 0;
  double threshold = 0;
  double recommendedThreshold = 0;
  double avgThreshold = 0;
  double avrRelaxValue = 0;
  double maxRelaxValue = 0;
  bool operator==(const LineGraphTrainingInExecution&) const = default;
};
struct LineGraphTrainingCompleted {
  TrainingFeedback trainingFeedback = TrainingFeedback::relaxValue;
  Duration executionTime{0};
  std::vector<ChartData> chartDataFeedback;
  std::vector<ChartData> chartDataThreshold;
  double recommendedThreshold = 0;
  double avgThreshold = 0;
  double avgFeedback = 0;
  double minFeedback = 0;
  double maxFeedback = 0;
  bool operator==(const LineGraphTrainingCompleted&) const = default;
};
// listLevelScore is a single integer despite its name; the lists of this variant are the three
// vectors.
struct TrainingCompleted {
  std::int64_t trainingScore = 0;
  std::int64_t achievedLevel = 0;
  std::int64_t listLevelScore = 0;
  std::vector<double> chartDataAvgByMin;
  std::vector<TrainingLevelInfo> universalTrainingLevelsInfo;
  Duration executionTime{0};
  std::vector<ColumnChartPreviousAfter> columnChartPreviousAfter;
  bool operator==(const TrainingCompleted&) const = default;
};
struct TrainingCanceled {
  bool operator==(const TrainingCanceled&) const = default;
};
// Calibration is a flag within the running variant here, so is<PulseTrainingInExecution>() holds
// during it; the concentration game has a variant of its own for that phase.
struct PulseTrainingInExecution {
  Duration elapsedTime{0};
  bool isCalibrating = false;
  double feedback = 0;
  double threshold = 0;
  std::int64_t progressScore = 0;
  std::int64_t level = 0;
  bool operator==(const PulseTrainingInExecution&) const = default;
};
struct PulseTrainingCompleted {
  Duration elapsedTime{0};
  std::int64_t trainingScore = 0;
  std::int64_t achievedLevel = 0;
  std::vector<TrainingLevelInfo> universalTrainingLevelsInfo;
  bool operator==(const PulseTrainingCompleted&) const = default;
};
struct ConcentrationTrainingGameInExecution {
  Duration elapsedTime{0};
  double feedback = 0;
  double thresholdConcentration = 0;
  double thresholdRelaxation = 0;
  std::int64_t levelIndex = 0;
  bool operator==(const ConcentrationTrainingGameInExecution&) const = default;
};
// elapsedTime comes last, while the other variants that have it put it first, so a positional
// initializer starts with feedback here. threshold is 0.8 unless the producer sets it.
struct ConcentrationTrainingGameCalibrating {
  double feedback = 0;
  double threshold = 0.8;
  Duration elapsedTime{0};
  bool operator==(const ConcentrationTrainingGameCalibrating&) const = default;
};
struct ConcentrationTrainingGameCompleted {
  Duration elapsedTime{0};
  std::vector<TrainingLevelInfo> universalTrainingLevelsInfo;
  bool operator==(const ConcentrationTrainingGameCompleted&) const = default;
};
struct ConcentrationTrainingInExecution {
  Duration elapsedTime{0};
  double feedback = 0;
  double thresholdConcentration = 0;
  std::int64_t score = 0;
  std::int64_t levelIndex = 0;
  bool operator==(const ConcentrationTrainingInExecution&) const = default;
};
struct ConcentrationTrainingCompleted {
  Duration elapsedTime{0};
  std::vector<TrainingLevelInfo> universalTrainingLevelsInfo;
  bool operator==(const ConcentrationTrainingCompleted&) const = default;
};

using Variant =
    std::variant<NoDevice, TrainingLoading, TrainingReady, GuidedMeditationInExecution, QuickTraining6mInExecution,
                 QuickTraining6mCompleted, FullRebootInExecution, LineGraphTrainingInExecution,
                 LineGraphTrainingCompleted, TrainingCompleted, TrainingCanceled, PulseTrainingInExecution,
                 PulseTrainingCompleted, ConcentrationTrainingGameInExecution, ConcentrationTrainingGameCalibrating,
                 ConcentrationTrainingGameCompleted, ConcentrationTrainingInExecution, ConcentrationTrainingCompleted>;

}  // namespace quick_training_state

class QuickTrainingState {
 public:
  // Holds NoDevice, because a default-made std::variant takes its first alternative; the order in
  // Variant therefore decides the start state.
  QuickTrainingState() = default;
  template <typename V>
  requires std::is_constructible_v<quick_training_state::Variant, V> QuickTrainingState(V variant)
      : value_(std::move(variant)) {}  // NOLINT: a variant is a state

  static QuickTrainingState noDevice() { return quick_training_state::NoDevice{}; }
  static QuickTrainingState trainingLoading() { return quick_training_state::TrainingLoading{}; }
  static QuickTrainingState trainingCanceled() { return quick_training_state::TrainingCanceled{}; }

  template <typename V>
  bool is() const {
    return std::holds_alternative<V>(value_);
  }
  // The variant's fields; none when the state is another variant.
  template <typename V>
  const V* as() const {
    // The pointer leads into this state's own storage: it ends with the state and must not be kept
    // from a temporary.
    return std::get_if<V>(&value_);
  }
  const quick_training_state::Variant& value() const { return value_; }

  // The variant's name as the text form writes it ("noDevice", "trainingReady", ...).
  QString variantName() const;
  QString toString() const;
  std::size_t hash() const;
  bool operator==(const QuickTrainingState&) const = default;

 private:
  quick_training_state::Variant value_;
};
