#pragma once

// The quick training's card of the trainings tab and its one-line state: soon, or the
// duration and, for the trainings with levels, the level count. UI thread only.

#include <QWidget>

#include <functional>

#include "app/models/training/quick_training.h"

class LineLimitedLabel;
class BciScaleTap;

// The duration text of the state line: "25m max" for the training for sleep, "Сustom"
// (with a Cyrillic first letter) for the guided meditation, else the minutes and "min".
QString quickTrainingDurationText(QuickTrainingType type, std::int64_t minutes, const class S& texts);
// The level count of the state line: "3 levels" for the six-minute training, "4 levels"
// for the training for sleep, else empty (no dot, no text).
QString quickTrainingLevelsText(QuickTrainingType type, const class S& texts);

// Soon: the stop picture and "Soon". Otherwise the play picture, the timer picture with
// the duration and, for the trainings with levels, a dot and the level count. Framed: a
// faint border with corners of radius 24. The minutes are those of the first record: a
// later record changes the type, the soon flag and the frame only.
class QuickTrainingStateIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit QuickTrainingStateIndicator(QuickTraining training, bool isBordered = false, QWidget* parent = nullptr);

  void setTraining(QuickTraining training, bool isBordered = false);
  const QuickTraining& training() const { return training_; }
  std::int64_t minutes() const { return minutes_; }
  bool isBordered() const { return isBordered_; }
  // The texts of the row in order (for tests and diagnostics).
  QStringList shownTexts() const;
  bool showsDot() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void fill();

  QuickTraining training_;
  bool isBordered_;
  std::int64_t minutes_;
  QWidget* row_ = nullptr;
};

// The card: the kind's picture, its title (two lines at most), the state line and the
// kind's description as plain text (three lines at most). It shrinks to 0.97 while
// pressed; a tap runs `onTap`.
class QuickTrainingCard : public QWidget {
  Q_OBJECT

 public:
  QuickTrainingCard(QuickTraining training, std::function<void()> onTap, QWidget* parent = nullptr);

  const QuickTraining& training() const { return training_; }
  QuickTrainingStateIndicator* stateLine() const { return stateLine_; }
  BciScaleTap* tapArea() const { return tap_; }
  QString shownTitle() const;
  QString shownDescription() const;
  void tap();

 private:
  QuickTraining training_;
  std::function<void()> onTap_;
  LineLimitedLabel* title_ = nullptr;
  LineLimitedLabel* description_ = nullptr;
  QuickTrainingStateIndicator* stateLine_ = nullptr;
  BciScaleTap* tap_ = nullptr;
};
