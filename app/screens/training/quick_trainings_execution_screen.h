#pragma once

// QuickTrainingsExecutionScreen: runs one quick training. It prepares the chosen
// playlist, counts five seconds down on appScheduler(), starts the training's kind on
// QuickTrainingCubit and opens the kind's own screen where it has one. It stays beneath
// those screens for the whole run: it forwards the device session's live values to the
// holder, cancels the run once when the device connection is lost, and leads to the
// results of the kinds it shows itself (pulse, sleep, the line-graph trainings).
//
// The holders are looked up when the screen is first shown and never owned. A kind
// without a run (unknown, slots, rest) is logged, reported in an error pop-up and the
// screen goes back one step. A device loss that the course holder reports ends the run
// without results. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/bloc/device/device_readings.h"
#include "app/bloc/quick_training/quick_training_settings_bloc.h"
#include "app/bloc/quick_training/quick_training_state.h"
#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/quick_training.h"

class AuthCubit;
class CourseScreenBloc;
class DeviceScreenBloc;
class QLabel;
class S;
class QStackedWidget;
class QuickTrainingCubit;
class PulseTrainingExecutionScreen;

namespace quick_trainings_execution {

// What the region shows for a state.
enum class RegionView { countdown, pulse, lineGraph, fullReboot, progress };
// The view for `state`; none for the states that leave the region as it is.
std::optional<RegionView> regionViewFor(const QuickTrainingState& state);
// The breathing cue of a countdown value: 5 and 4 breathe in, 3 and 2 breathe out,
// anything else "Go!".
QString breathingCue(int counter, const S& texts);
// The full-reboot description of a displayed level (level + 1); 4 and above share one.
QString fullRebootLevelDescription(std::int64_t displayedLevel, const S& texts);
// The device session's readings that reach the holder during a run of `type`.
ReadingSet followedReadings(QuickTrainingType type);
// Whether the session's lost-device state ends a run of `type` at once (a pulse run
// notices the loss at its next heart rate).
bool endsAtTheLostState(QuickTrainingType type);
// A completed run long enough for its results: at least five whole minutes.
bool isLongEnoughForResults(app::Duration executionTime);

}  // namespace quick_trainings_execution

class QuickTrainingsExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  QuickTrainingsExecutionScreen(QuickTraining training, Playlist playlist, QuickTrainingSettingsState settings,
                                QWidget* parent = nullptr);
  ~QuickTrainingsExecutionScreen() override;

  const QuickTraining& training() const { return training_; }
  int countDown() const { return countDown_; }
  // The region's current view and the countdown's texts.
  quick_trainings_execution::RegionView regionView() const { return regionView_; }
  QString counterText() const;
  QString cueText() const;
  QString fullRebootLevelText() const;
  QString fullRebootDescriptionText() const;
  PulseTrainingExecutionScreen* pulseView() const { return pulseView_; }
  // The line-graph view of the custom-threshold kinds.
  QWidget* lineGraphView() const { return lineGraphView_; }
  // The footer's Cancel; also run once when the device connection is lost.
  void onCancel();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initState();
  void build(const QuickTrainingState& state);
  void listen(const QuickTrainingState& state);
  // Hands the readings that changed to the holder, then ends the run without a device.
  void onReadings(const ReadingSet& changed);
  void checkConnection();
  // The course holder's report of a lost device: the holder is left without a device and
  // the screen goes back, with the kind's own screen above it; no cancel handling runs
  // after it.
  void onDeviceLost();
  void startCountDown();
  void tick();
  void startTraining();
  void renderCountDown();
  void show(quick_trainings_execution::RegionView view);

  QuickTraining training_;
  Playlist playlist_;
  QuickTrainingSettingsState settings_;
  std::shared_ptr<DeviceScreenBloc> deviceBloc_;
  std::shared_ptr<QuickTrainingCubit> quickTrainingCubit_;
  std::shared_ptr<AuthCubit> authCubit_;
  std::shared_ptr<QuickTrainingSettingsBloc> settingsBloc_;
  std::shared_ptr<CourseScreenBloc> courseScreenBloc_;
  int countDown_ = 5;
  Subscription countDownTimer_;
  bool initialised_ = false;
  bool cancelHandled_ = false;
  quick_trainings_execution::RegionView regionView_ = quick_trainings_execution::RegionView::progress;

  QStackedWidget* region_ = nullptr;
  QWidget* progressView_ = nullptr;
  QWidget* countDownView_ = nullptr;
  QLabel* counter_ = nullptr;
  QLabel* cue_ = nullptr;
  PulseTrainingExecutionScreen* pulseView_ = nullptr;
  QWidget* lineGraphView_ = nullptr;
  QWidget* fullRebootView_ = nullptr;
  QLabel* fullRebootLevel_ = nullptr;
  class FastTrainingProgressIndicator* fullRebootGauge_ = nullptr;
  QLabel* fullRebootDescription_ = nullptr;
};
