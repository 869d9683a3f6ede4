#pragma once

// The wait before a calibration: every second it asks the device session whether the
// calibrator is ready (after 120 checks without it, a bad-connection pop-up, once);
// once ready it counts 3, 2, 1 a second each while asking the user to close the eyes,
// then opens the calibration screen with the same two holders and stays below it.
// Cancel abandons the calibration. Timers run on the app's scheduler and stop with the
// screen. UI thread only.

#include <QWidget>

#include <memory>

#include "app/bloc/calibration/calibration_settings_bloc.h"
#include "app/core/subscription.h"

class BciFooterButton;
class QStackedLayout;

class CalibrationLearnScreen : public QWidget {
  Q_OBJECT

 public:
  CalibrationLearnScreen(std::shared_ptr<CalibrationSettingsBloc> settingsBloc,
                         std::shared_ptr<AttemptCounterCubit> attemptCounter, QWidget* parent = nullptr);
  ~CalibrationLearnScreen() override;

  int countdown() const { return countdown_; }
  bool isCalibratorReady() const { return ready_; }
  int checks() const { return checks_; }
  BciFooterButton* footer() const { return footer_; }
  void cancel();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void check();
  void countDown();
  void redraw();

  std::shared_ptr<CalibrationSettingsBloc> settingsBloc_;
  std::shared_ptr<AttemptCounterCubit> attemptCounter_;
  int countdown_ = 3;
  bool ready_ = false;
  int checks_ = 0;
  bool started_ = false;
  Subscription timerCheckIsCalibratorReady;
  Subscription countdownTimer_;

  QStackedLayout* pages_ = nullptr;
  QWidget* circle_ = nullptr;
  QWidget* prompt_ = nullptr;
  BciFooterButton* footer_ = nullptr;
};
