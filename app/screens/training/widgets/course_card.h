#pragma once

// The course card of the trainings tab, the course's one-line state and the live pause
// countdown. The state line reads the CourseCubit provided above it; it works out its
// status when it is made and again whenever the holder announces that a countdown has
// finished (other states leave it as it is). Times come from the replaceable wall clock
// (local time), ticks from appScheduler(). UI thread only.

#include <QDateTime>
#include <QWidget>

#include <functional>

#include "app/core/subscription.h"
#include "app/models/training/course.h"
#include "app/screens/training/widgets/course_state_line.h"

class LineLimitedLabel;
class QLabel;
class QHBoxLayout;

// The countdown of a course's pause ("1:05:09"): a tick each second recomputes the time
// left from the wall clock; when less than one second is left it asks the course holder
// to reload the courses (once), shows 0:00:00 and stops.
class CourseTrainingCountDown : public QWidget {
  Q_OBJECT

 public:
  CourseTrainingCountDown(QDateTime pauseEnd, BciCourse course, QWidget* parent = nullptr);

  QString timeLeft() const;
  std::int64_t seconds() const { return seconds_; }
  bool running() const { return timer_.active(); }
  // Stops the ticks without calling the holder.
  void stop() { timer_.cancel(); }

 private:
  void tick();

  QDateTime pauseEnd_;
  BciCourse course_;
  std::int64_t seconds_ = 0;
  QLabel* label_ = nullptr;
  Subscription timer_;
};

class CourseStateIndicator : public QWidget {
  Q_OBJECT

 public:
  explicit CourseStateIndicator(BciCourse course, bool framed = false, QWidget* parent = nullptr);

  const CourseLineStatus& status() const { return status_; }
  // The texts of the row in order (for tests and diagnostics).
  QStringList shownTexts() const;
  // The countdown while the row shows one.
  CourseTrainingCountDown* countDown() const { return countDown_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void recompute();
  void publishRetryTime();
  void fill();

  BciCourse course_;
  bool framed_;
  CourseLineStatus status_;
  std::optional<QDateTime> retryTimeSet_;
  QWidget* row_ = nullptr;
  CourseTrainingCountDown* countDown_ = nullptr;
};

class CourseCard : public QWidget {
  Q_OBJECT

 public:
  CourseCard(BciCourse course, std::function<void()> onTap, QWidget* parent = nullptr);

  CourseStateIndicator* stateLine() const { return stateLine_; }
  QString shownTitle() const;
  void tap();

 private:
  std::function<void()> onTap_;
  LineLimitedLabel* title_ = nullptr;
  CourseStateIndicator* stateLine_ = nullptr;
};
