#pragma once

// The plain execution screens of two quick trainings, each given the chosen playlist and
// bound to the QuickTrainingCubit provided above it:
// - QuickTraining6mExecutionScreen: the level, the score gauge with the run time and the
//   playlist's description; on completion the rainbow results open on top.
// - GuidedMeditationExecutionScreen: the time left and the playlist's description; on
//   completion the line-graph results become the only screen after more than 299 whole
//   seconds, else "Not enough data" opens on top. It alone reacts to that completion.
// Their "Cancel" asks the holder to stop, so a stopped run still reaches its results.
// UI thread only.

#include <QWidget>

#include "app/models/playlist/playlist.h"

class QLabel;
class QuickTrainingState;
class FastTrainingProgressIndicator;
class TrainingExecutionCloseYourEyes;

// Asks the QuickTrainingCubit provided above `screen` to stop its run.
void requestTrainingStop(const QWidget* screen);

class QuickTraining6mExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit QuickTraining6mExecutionScreen(Playlist playlist, QWidget* parent = nullptr);

  bool bodyShown() const;
  QString levelText() const;
  FastTrainingProgressIndicator* gauge() const { return gauge_; }
  QString descriptionText() const;

 private:
  void build(const QuickTrainingState& state);

  Playlist playlist_;
  QWidget* body_ = nullptr;
  QLabel* level_ = nullptr;
  FastTrainingProgressIndicator* gauge_ = nullptr;
  TrainingExecutionCloseYourEyes* description_ = nullptr;
};

class GuidedMeditationExecutionScreen : public QWidget {
  Q_OBJECT

 public:
  explicit GuidedMeditationExecutionScreen(Playlist playlist, QWidget* parent = nullptr);

  bool bodyShown() const;
  QString timeLeftText() const;
  QString descriptionText() const;

 private:
  void build(const QuickTrainingState& state);

  Playlist playlist_;
  QWidget* body_ = nullptr;
  QLabel* timeLeft_ = nullptr;
  TrainingExecutionCloseYourEyes* description_ = nullptr;
};
