#pragma once

// What the shell uses of the course holders. UI thread only.

#include "app/bloc/base/async_done.h"
#include "app/bloc/base/state_holder.h"

struct CourseState {
  int attempts = 0;
  int totalTrainings = 25;
  int completed = 0;
  bool operator==(const CourseState&) const = default;
};

class CourseCubit : public StateHolder<CourseState> {
 public:
  CourseCubit() : StateHolder(CourseState{}) {}
  // Fetches the user's courses; network and server errors go to its states.
  virtual void getCourses(AsyncDone done) = 0;
  // Fetches the quick-training list; a failed request ends with an error.
  virtual void getQuitTrainings(AsyncDone done) = 0;
  // Back to 0 attempts, 25 trainings in total, 0 completed.
  virtual void clearState() = 0;
};

// The running course's holder (shared by the root view with the device session).
struct CourseScreenState {
  bool running = false;
  bool operator==(const CourseScreenState&) const = default;
};

class CourseScreenBloc : public StateHolder<CourseScreenState> {
 public:
  CourseScreenBloc() : StateHolder(CourseScreenState{}) {}

  // What the device session calls. The course's stopwatch, timer and relax buffers come
  // with the course itself; here the relax baseline is only kept.
  // The device was lost: stops the course's clocks and forgets the relax baseline.
  virtual void deviceDisconnected() { trainingRelaxBaseline_ = 0; }
  // The course's training relax baseline; 0 means not set.
  double trainingRelaxBaseline() const { return trainingRelaxBaseline_; }
  virtual void setTrainingRelaxBaseline(double value) { trainingRelaxBaseline_ = value; }
  // One relax value for the running course.
  virtual void setRelaxValue(double) {}
  // The low-signal flag of the latest artifacts sample.
  virtual void eegLowValue(bool) {}

 private:
  double trainingRelaxBaseline_ = 0;
};

struct CourseSettingsState {
  bool loaded = true;
  bool operator==(const CourseSettingsState&) const = default;
};

class CourseSettingsBloc : public StateHolder<CourseSettingsState> {
 public:
  CourseSettingsBloc() : StateHolder(CourseSettingsState{}) {}
};
