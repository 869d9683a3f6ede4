#pragma once

// TrainingsScreen: the trainings tab. Under the application bar and a header that says
// whether trainings can be started now, it lists the user's courses and the quick
// trainings: the backend's, then the five built-in ones, then the pulse training while
// the device reports a heart rate. A tap opens the course's or the training's onboarding.
// The tab follows the device session, the course-run holder and the course holder, all
// looked up; once per creation, after its first frame, it may offer a pop-up about the
// device. UI thread only.

#include <QWidget>

#include <memory>
#include <optional>
#include <vector>

#include "app/models/training/course.h"
#include "app/models/training/quick_training.h"

class CourseCubit;
class CourseScreenBloc;
class DeviceScreenBloc;
class QLabel;
class QVBoxLayout;

enum class TrainingsAvailability { available, preparing, unavailable };
// Available with a relaxation baseline; without one, preparing while a device object
// exists, else unavailable.
TrainingsAvailability trainingsAvailability(double relaxBaseline, bool hasDevice);

// The header: a title over a description, by availability.
class TrainingsHeader : public QWidget {
  Q_OBJECT

 public:
  explicit TrainingsHeader(QWidget* parent = nullptr);
  void setAvailability(TrainingsAvailability availability);
  QString title() const;
  QString description() const;

 private:
  QLabel* title_ = nullptr;
  QLabel* description_ = nullptr;
};

class TrainingsScreen : public QWidget {
  Q_OBJECT

 public:
  explicit TrainingsScreen(QWidget* parent = nullptr);
  ~TrainingsScreen() override;

  // The five built-in quick trainings, in the tab's order.
  static std::vector<QuickTraining> builtInQuickTrainings();
  static QuickTraining pulseTraining();

  TrainingsHeader* header() const { return header_; }
  // The quick trainings and the courses shown, in order.
  const std::vector<QuickTraining>& shownQuickTrainings() const { return shown_.quick; }
  const std::vector<BciCourse>& shownCourses() const { return shown_.courses; }
  // The taps.
  void openCourse(const BciCourse& course);
  void openQuickTraining(const QuickTraining& training);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct Shown {
    TrainingsAvailability availability = TrainingsAvailability::unavailable;
    std::vector<BciCourse> courses;
    std::vector<QuickTraining> quick;
    bool operator==(const Shown&) const = default;
  };
  void initState();
  void build();
  void offerPopUpOnce();

  std::shared_ptr<DeviceScreenBloc> deviceBloc_;
  std::shared_ptr<CourseScreenBloc> courseScreenBloc_;
  std::shared_ptr<CourseCubit> courseCubit_;
  bool initialised_ = false;
  std::optional<Shown> built_;
  Shown shown_;
  TrainingsHeader* header_ = nullptr;
  QVBoxLayout* courses_ = nullptr;
  QVBoxLayout* quick_ = nullptr;
};
