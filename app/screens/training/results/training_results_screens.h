#pragma once

// The screens that close a quick training: the level rainbow, the results of the
// training for sleep, and the notice that the run gave too little data. Each ends with
// "Ok" (see TrainingResultsFrame). UI thread only.

#include <QString>

#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/screens/training/results/training_results_frame.h"

class QLabel;
class QuickTrainingState;
class ResultAchieves;
class ScreenFactory;

// The level summary of the six-minute and the concentration trainings; greets with the
// signal sound.
class BciRainbowResultsScreen : public TrainingResultsFrame {
  Q_OBJECT

 public:
  explicit BciRainbowResultsScreen(std::vector<TrainingLevelInfo> levels, PlayerMaker makePlayer = {},
                                   QWidget* parent = nullptr);

  ResultAchieves* result() const { return result_; }

 private:
  ResultAchieves* result_ = nullptr;
};

// The description's argument for one band: the change of the first record of that band
// with its sign ("+20", "-30", "+0"); "—" when there is none or its before value is 0.
QString sleepBandChangeText(const std::vector<ColumnChartPreviousAfter>& records, FeedbackDataType band);

// The results of the training for sleep: "Result", then for an achieved level below 2
// only the not-enough-data texts; else the training time, the before/after columns of
// the three bands with their legend, and the description of the changes. The content
// follows the quick-training holder provided above and is rebuilt for its completed
// state only. Greets with the signal sound.
class TrainingForSleepResultsScreen : public TrainingResultsFrame {
  Q_OBJECT

 public:
  explicit TrainingForSleepResultsScreen(int achievedLevel, PlayerMaker makePlayer = {}, QWidget* parent = nullptr);

  int achievedLevel() const { return achievedLevel_; }
  // Every text the content shows, in order (for tests and diagnostics).
  QStringList shownTexts() const;
  QWidget* content() const { return content_; }

 private:
  void build(const QuickTrainingState& state);

  int achievedLevel_;
  QWidget* content_ = nullptr;
  class QScrollArea* scroll_ = nullptr;
};

// "Not enough data" and its description, centred.
class NotEnoughDataResultsScreen : public TrainingResultsFrame {
  Q_OBJECT

 public:
  explicit NotEnoughDataResultsScreen(QWidget* parent = nullptr);
};

// "BciRainbowResultsScreen" (a list of TrainingLevelInfo), "TrainingForSleepResultsScreen"
// (the achieved level) and "NotEnoughDataResultsScreen".
void registerTrainingResultsScreens(ScreenFactory& factory);
