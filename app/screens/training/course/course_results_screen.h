#pragma once

// The close of one course training: the course's progress row, one column per minute of
// the run (the share of time above the relaxation threshold) and a card that grades the
// run with its percentage and the time until the next lesson. It summarises the run
// holder's chart points once when it is made and plays the signal sound once when it is
// first shown; "Close" empties the chart, clears the device session's course flag and
// makes the main screen's trainings tab the only route. UI thread only.

#include <QWidget>

#include <memory>
#include <vector>

#include "app/bloc/course/course_screen_bloc.h"
#include "app/models/training/course.h"
#include "app/screens/training/course/course_flow.h"

class QLabel;

// The completed count and one small square per training of the course.
class StepCourseIndicator : public QWidget {
  Q_OBJECT

 public:
  StepCourseIndicator(const BciCourse& course, const CourseScreenBloc& run, QWidget* parent = nullptr);
  QString countText() const;
  const std::vector<QColor>& squareColors() const { return colors_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* count_ = nullptr;
  std::vector<QColor> colors_;
};

// One column: the red bar of the time below the threshold, the green bar of the time
// above it, and the percentage label.
class Pillar : public QWidget {
  Q_OBJECT

 public:
  explicit Pillar(int value, QWidget* parent = nullptr);
  int value() const { return value_; }
  QSize sizeHint() const override { return {32, 300}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int value_;
};

// A round dot 8 by 8 of the colour.
class LegendPoint : public QWidget {
  Q_OBJECT

 public:
  explicit LegendPoint(QColor color, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_;
};

class CourseResultsScreen : public QWidget {
  Q_OBJECT

 public:
  CourseResultsScreen(BciCourse course, CoursePlayerMaker makePlayer = {}, QWidget* parent = nullptr);
  ~CourseResultsScreen() override;

  const std::vector<Chart>& columns() const { return columns_; }
  std::vector<Pillar*> pillars() const;
  QStringList columnLabels() const;
  StressCourseState grade() const { return grade_; }
  QString resultTitleText() const;
  QString resultText() const;
  StepCourseIndicator* stepIndicator() const { return steps_; }
  AudioPlayer* player() const { return player_.get(); }

  // "Close".
  void onClose();

 protected:
  bool event(QEvent* event) override;

 private:
  void initState();
  void render();

  BciCourse course_;
  CoursePlayerMaker makePlayer_;
  std::unique_ptr<AudioPlayer> player_;
  std::vector<Chart> columns_;
  StressCourseState grade_ = StressCourseState::start;
  bool initialised_ = false;
  bool played_ = false;
  std::shared_ptr<CourseScreenBloc> run_;

  QWidget* body_ = nullptr;
  StepCourseIndicator* steps_ = nullptr;
  QWidget* chart_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* text_ = nullptr;
};
