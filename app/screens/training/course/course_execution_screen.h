#pragma once

// One training of a course. It counts down five seconds with breathing prompts, then
// starts the run in the course run holder and shows the level, the time left and the
// relaxation against the threshold live. At the run's end it posts the result through
// the course holder and opens the results; a device loss closes it and the course page
// beneath it. Its two one-second tickers run on appScheduler(); leaving the screen in
// any way stops them. The device session's current session is read when the run
// starts: a run that ends without one sends no result. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>

#include "app/core/subscription.h"
#include "app/models/playlist/playlist.h"
#include "app/models/training/course.h"
#include "app/screens/training/course/course_flow.h"

class AuthCubit;
class CourseCubit;
class CourseScreenBloc;
class CourseSettingsBloc;
class DeviceScreenBloc;
class QLabel;
class QStackedWidget;
class TrainingExecutionCloseYourEyes;

class CourseExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  CourseExecutionScreen(BciCourse course, Playlist playlist, CoursePlayerMaker makePlayer = {},
                        QWidget* parent = nullptr);
  ~CourseExecutionScreen() override;

  int countdown() const { return countdown_; }
  bool isStarted() const { return isStarted_; }
  bool tickersRunning() const { return countdownTicker_.active() || runTicker_.active(); }
  // What the screen shows now (for tests and diagnostics).
  QString levelText() const;
  QString timeText() const;
  QString promptText() const;
  QString deviationText() const;
  QColor deviationColour() const;
  QString relaxationText() const;
  QString thresholdText() const;
  // The session id read when the run started.
  const std::optional<QString>& sessionId() const { return sessionId_; }

  // "Cancel": stops the tickers and the run and goes back; sends nothing.
  void onCancel();

 protected:
  bool event(QEvent* event) override;

 private:
  void initState();
  void tickCountdown();
  void start();
  void onRunEnded();
  void render();

  BciCourse course_;
  Playlist playlist_;
  CoursePlayerMaker makePlayer_;
  int countdown_ = 5;
  bool isStarted_ = false;
  bool initialised_ = false;
  bool ended_ = false;
  std::optional<QString> sessionId_;
  Subscription countdownTicker_;
  Subscription runTicker_;

  std::shared_ptr<CourseScreenBloc> run_;
  std::shared_ptr<CourseCubit> courses_;
  std::shared_ptr<DeviceScreenBloc> device_;

  QLabel* level_ = nullptr;
  QLabel* time_ = nullptr;
  QWidget* live_ = nullptr;
  QWidget* arrow_ = nullptr;
  QLabel* relax_ = nullptr;
  QLabel* deviation_ = nullptr;
  QLabel* threshold_ = nullptr;
  QLabel* prompt_ = nullptr;
  QWidget* description_ = nullptr;
};
