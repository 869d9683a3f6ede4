#pragma once

// The line-graph trainings with a threshold the user moves (custom relaxation and skill
// trainings): the live view shown inside the execution screen, and the results screen
// that also ends the guided meditation.
//
// Live view: a mark may be set once every 60 s; a dragged threshold is applied 3 s after
// the last drag and then locked for 120 s. All waits run on appScheduler() and end with
// the view. Results: the over-threshold share of the full lists and the charts averaged
// to at most 65 points. UI thread only.

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/bloc/quick_training/quick_training_state.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"
#include "app/utils/stopwatch.h"

class AudioPlayer;
class BciTrainingsSlider;
class ButtonAddChartMark;
class ChartTrainingResults;
class QLabel;
class QuickTrainingCubit;
class TrainingResultsFrame;

using LineGraphTrainingCompleted = quick_training_state::LineGraphTrainingCompleted;
using LineGraphTrainingInExecution = quick_training_state::LineGraphTrainingInExecution;

namespace line_graph {

// Buckets of ⌈n / 65⌉ consecutive points: the mean value, the time of the bucket's last
// point, marked when any point of the bucket is. An empty list stays empty.
std::vector<ChartData> getAutoAveragedChartData(const std::vector<ChartData>& points);
// The same with a given bucket size (at least 1).
std::vector<ChartData> getAveragedChartData(const std::vector<ChartData>& points, std::size_t bucket);

// The points whose feedback lies above the threshold at the same index: their share in
// whole percent (0 for no points) and the time they stand for (250 ms each, whole seconds).
struct OverThreshold {
  int percent = 0;
  app::Duration time{0};
};
OverThreshold overThreshold(const std::vector<ChartData>& feedback, const std::vector<ChartData>& threshold);

// The slider's maximum: the nearest whole number to max(maxRelaxValue + 1, recommended + 1).
double sliderMaximum(double maxRelaxValue, double recommendedThreshold);

}  // namespace line_graph

class BciLineGraphWithCustomThresholdExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  static constexpr auto kMarkPause = std::chrono::seconds(60);
  static constexpr auto kChangeConfirmation = std::chrono::seconds(3);
  static constexpr auto kLock = std::chrono::seconds(120);

  BciLineGraphWithCustomThresholdExecutionScreen(Playlist playlist, QuickTrainingType trainingType,
                                                 QWidget* parent = nullptr);
  ~BciLineGraphWithCustomThresholdExecutionScreen() override;

  // A new in-execution state.
  void setState(const LineGraphTrainingInExecution& state);

  // The mark button's press; does nothing while no mark may be set.
  void onMarkPressed();
  // The slider's drag to `value`; does nothing while the slider is locked.
  void onThresholdChanged(double value);

  bool isMarkAvailable() const { return markAvailable_; }
  bool isSliderEnabled() const { return sliderEnabled_; }
  QString markText() const;
  QString durationText() const;
  QString relaxationRowText() const;
  QString thresholdRowText() const;
  // Where the threshold slider sits, and the slider (made with the first state).
  QWidget* sliderSlot() const { return sliderSlot_; }
  BciTrainingsSlider* slider() const { return slider_; }
  ButtonAddChartMark* markButton() const { return markButton_; }
  QString descriptionText() const;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void render();
  QuickTrainingCubit* cubit();

  Playlist playlist_;
  QuickTrainingType trainingType_;
  std::optional<LineGraphTrainingInExecution> state_;
  std::shared_ptr<QuickTrainingCubit> cubit_;
  bool markAvailable_ = true;
  bool sliderEnabled_ = true;
  app::Stopwatch markStopwatch_;
  std::optional<app::Stopwatch> changeStopwatch_;
  std::optional<app::Stopwatch> lockStopwatch_;
  Subscription markTimer_;
  Subscription changeTimer_;
  Subscription lockWait_;

  QWidget* content_ = nullptr;
  QLabel* duration_ = nullptr;
  QWidget* sliderSlot_ = nullptr;
  BciTrainingsSlider* slider_ = nullptr;
  ButtonAddChartMark* markButton_ = nullptr;
  QLabel* relaxation_ = nullptr;
  QLabel* threshold_ = nullptr;
  class TrainingExecutionCloseYourEyes* description_ = nullptr;
};

class BciLineGraphResultsScreen : public QWidget {
  Q_OBJECT

 public:
  using PlayerMaker = std::function<std::unique_ptr<AudioPlayer>()>;

  explicit BciLineGraphResultsScreen(LineGraphTrainingCompleted state, PlayerMaker makePlayer = {},
                                     QWidget* parent = nullptr);
  ~BciLineGraphResultsScreen() override;

  const LineGraphTrainingCompleted& state() const { return state_; }
  const std::vector<ChartData>& averagedFeedback() const { return averagedFeedback_; }
  const std::vector<ChartData>& averagedThreshold() const { return averagedThreshold_; }
  QString overThresholdText() const;
  // Label and value of each information row, top down.
  std::vector<std::pair<QString, QString>> rows() const;
  // Where the results chart sits, and the chart.
  QWidget* chartSlot() const { return chartSlot_; }
  ChartTrainingResults* chart() const { return chart_; }
  AudioPlayer* player() const;
  // "Ok": empties the holder's charts and starts over at the trainings tab.
  void onOk();

 private:
  LineGraphTrainingCompleted state_;
  std::vector<ChartData> averagedFeedback_;
  std::vector<ChartData> averagedThreshold_;
  TrainingResultsFrame* frame_ = nullptr;
  QLabel* overThreshold_ = nullptr;
  QWidget* chartSlot_ = nullptr;
  ChartTrainingResults* chart_ = nullptr;
  std::vector<std::pair<QLabel*, QLabel*>> rows_;
};
