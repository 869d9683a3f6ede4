#pragma once

// The pulse training's live view and its results screen.
//
// The live view shows the level, the green semicircular progress gauge, the beating heart,
// the heart rate ("Calibration..." while none is known) and the run time; under them the
// gradient feedback bar, which sits in `feedbackBarSlot()` and reports the colour under
// its indicator through `reportBarColor`. The heart takes that colour at the next input,
// so it is one state behind the bar. UI thread only.

#include <QColor>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "app/bloc/quick_training/quick_training_records.h"
#include "app/screens/training/results/training_results_frame.h"
#include "app/screens/training/widgets/feedback_bar_values.h"
#include "app/utils/instant.h"

class ResultAchieves;
class SemicircularGaugeBlock;
class GradientSliderWidget;
class HeartbeatAnimation;
class QLabel;
class QVBoxLayout;

struct PulseTrainingInput {
  std::int64_t level = 0;          // 0-based
  std::int64_t progressScore = 0;  // percent
  double feedback = 0;             // heart rate in beats per minute; 0 while none is known
  double threshold = 0;            // heart rate
  app::Duration elapsedTime{0};
  bool operator==(const PulseTrainingInput&) const = default;
};

class PulseTrainingExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit PulseTrainingExecutionScreen(PulseTrainingInput input = {}, QWidget* parent = nullptr);

  // A new state of the running training.
  void setInput(const PulseTrainingInput& input);
  const PulseTrainingInput& input() const { return input_; }
  // The values the feedback bar shows for the current input.
  FeedbackBarValues barValues() const { return pulseBarValues(input_.feedback, input_.threshold); }
  // Where the feedback bar sits.
  QWidget* feedbackBarSlot() const { return barSlot_; }
  GradientSliderWidget* feedbackBar() const { return bar_; }
  // The bar tells the colour under its indicator on every paint; it is kept without
  // redrawing.
  void reportBarColor(const QColor& color) { markCurrentColor_ = color; }
  QColor markCurrentColor() const { return markCurrentColor_; }
  HeartbeatAnimation* heart() const { return heart_; }
  QString rateText() const;
  QString elapsedText() const;
  double gaugeProgress() const;

 private:
  void render();

  PulseTrainingInput input_;
  QColor markCurrentColor_ = Qt::transparent;
  QLabel* level_ = nullptr;
  SemicircularGaugeBlock* gauge_ = nullptr;
  QLabel* progress_ = nullptr;
  HeartbeatAnimation* heart_ = nullptr;
  QLabel* rate_ = nullptr;
  QLabel* unit_ = nullptr;
  QLabel* elapsed_ = nullptr;
  QWidget* barSlot_ = nullptr;
  GradientSliderWidget* bar_ = nullptr;
};

// The level summary of the finished pulse training; greets with the signal sound.
class PulseTrainingResultsScreen : public TrainingResultsFrame {
  Q_OBJECT

 public:
  PulseTrainingResultsScreen(std::vector<TrainingLevelInfo> levels, PlayerMaker makePlayer = {},
                             QWidget* parent = nullptr);

  const std::vector<TrainingLevelInfo>& levels() const { return levels_; }
  ResultAchieves* result() const { return result_; }

 private:
  std::vector<TrainingLevelInfo> levels_;
  ResultAchieves* result_ = nullptr;
};
