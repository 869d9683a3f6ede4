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
};

struct CourseSettingsState {
  bool loaded = true;
  bool operator==(const CourseSettingsState&) const = default;
};

class CourseSettingsBloc : public StateHolder<CourseSettingsState> {
 public:
  CourseSettingsBloc() : StateHolder(CourseSettingsState{}) {}
};
