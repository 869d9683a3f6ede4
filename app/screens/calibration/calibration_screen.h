#pragma once

// The calibration itself: it starts the quick calibration of the device session's
// calibrator, plays the chosen sound on the session's player and fills the 85-step ring
// every 357 ms (full after 30,345 ms, when the sound pauses and the screen keeps
// waiting). On the session's result:
//  - success: the completion sound, the value to the quick trainings, the onboarding's
//    learnCalibration set, and the main screen alone on the stack;
//  - failure: a red ring with Try again and Cancel; with automatic calibration it
//    restarts by itself 2 s later while the attempt counter is at most 5.
// A calibration sound that cannot start is logged and the ring runs anyway. A success
// without a session logs the quick trainings' refusal and goes on. Timers run on the
// app's scheduler and stop with the screen. UI thread only.

#include <QWidget>

#include <memory>

#include "app/bloc/calibration/calibration_settings_bloc.h"
#include "app/bloc/device/device_screen_bloc.h"
#include "app/bloc/device/kestrel_api.h"
#include "app/core/subscription.h"

class AudioPlayer;
class BciFooterButton;
class CalibrationRing;
class DeviceScreenBloc;
class QLabel;
class QStackedLayout;
class QVBoxLayout;
class QuickTrainingCubit;

class CalibrationScreen : public QWidget {
  Q_OBJECT

 public:
  // The ring's period and length.
  static constexpr std::chrono::milliseconds kStepPeriod{357};
  static constexpr int kSteps = 85;

  CalibrationScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc,
                    std::shared_ptr<AttemptCounterCubit> attemptCounter, QWidget* parent = nullptr);
  ~CalibrationScreen() override;

  int step() const { return _step; }
  bool isFinished() const { return _isFinished; }
  bool isFailed() const;
  CalibrationRing* ring() const { return ring_; }
  BciFooterButton* footer() const { return footer_; }
  QString ringText() const;
  QString resultTitle() const;
  QString resultDescription() const;
  const std::shared_ptr<AudioPlayer>& completionPlayer() const { return _playerCalibrationCompleted; }

  void onStartCalibration();
  // Try again (retry) or Cancel.
  void onCancel(bool retry);
  // The description of a failure reason.
  static QString _getFailReasonString(FailReason reason);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void initState();
  void tick();
  void react(const DeviceScreenStatePtr& state);
  void onCalibrationFinished();
  void _onCompletedCalSound();
  void onNext();
  void redraw();

  std::shared_ptr<DeviceScreenBloc> _deviceBloc;
  std::shared_ptr<QuickTrainingCubit> _quickTrainingCubit;
  std::shared_ptr<CalibrationSettingsBloc> _calSettingsBloc;
  std::shared_ptr<AttemptCounterCubit> _attemptCounterBloc;
  bool _isFinished = false;
  int _step = 0;
  bool started_ = false;
  Subscription startCalibrationTimer;
  Subscription autoRestart_;
  std::shared_ptr<AudioPlayer> _playerCalibrationCompleted;

  QLabel* title_ = nullptr;
  CalibrationRing* ring_ = nullptr;
  QStackedLayout* inside_ = nullptr;
  QLabel* ringText_ = nullptr;
  QWidget* result_ = nullptr;
  QLabel* resultTitle_ = nullptr;
  QLabel* resultDescription_ = nullptr;
  QVBoxLayout* footerSlot_ = nullptr;
  BciFooterButton* footer_ = nullptr;
  int footerFailed_ = -1;
};
