#pragma once

// CourseCubit: the application-wide holder of the user's courses. It loads them from
// the backend into BciCourse records, keeps the counters of the course being taken,
// posts the result of a course training and loads the quick trainings. UI thread only.

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/async_done.h"
#include "app/core/state_holder.h"
#include "app/models/network/course_records.h"
#include "app/models/training/course.h"
#include "app/models/training/quick_training.h"
#include "app/utils/connectivity.h"

class BaseApiService;

// The states of CourseCubit. Two states are equal when they are of the same kind with
// equal counters and message; the course does not take part.
struct CourseState {
  enum class Kind {
    plain,
    waitingCourses,             // a load or a post is under way
    successCourses,             // a load has finished (also after a failure)
    exeptionCourses,            // the load or post failed; `message` says why
    wifiErrorConnectionCourse,  // no network connection; no counters
    internalServerErrorCourse,  // the backend answered 500 to 503; no counters
    courseCountdownFinished,    // a training's waiting time is over; `course` only
  };

  Kind kind = Kind::plain;
  std::optional<std::int64_t> attemptsCount = 0;
  std::optional<std::int64_t> trainingsTotalCount = 25;
  std::optional<std::int64_t> trainingsCompletedCount = 0;
  std::optional<BciCourse> course = {};
  std::optional<QString> message = {};

  // A plain state with the given counters replaced and everything else copied.
  CourseState copyWith(std::optional<std::int64_t> attempts = std::nullopt,
                       std::optional<std::int64_t> completed = std::nullopt,
                       std::optional<std::int64_t> total = std::nullopt) const;
  QString toString() const;
  bool operator==(const CourseState& other) const {
    return kind == other.kind && attemptsCount == other.attemptsCount &&
           trainingsTotalCount == other.trainingsTotalCount &&
           trainingsCompletedCount == other.trainingsCompletedCount && message == other.message;
  }
};

class CourseCubit : public StateHolder<CourseState> {
 public:
  using ProgressResult = std::optional<api::ProfileCourseProgressResponse>;

  // `connectivity` answers the network check (the system's when null).
  CourseCubit(std::shared_ptr<BaseApiService> api, std::shared_ptr<const app::Connectivity> connectivity = {});

  // Emits waiting; without a network connection the no-network state and nothing else;
  // otherwise loads the courses, emits the failure's state when there is one, then
  // success. Failures never reach `done`, which runs when the load is over.
  virtual void getCourses(AsyncDone done);
  // Posts a training's result. On an answer with all three counters it sets them,
  // reloads the courses and gives the answer; on another answer it emits the error
  // state and gives none; a failed request gives none and leaves the waiting state.
  virtual void sendCourseProgress(const api::ProfileCourseProgressRequest& request,
                                  std::function<void(ProgressResult)> done);
  // Loads the quick trainings and keeps those of a known type; a failed request ends
  // with an error.
  virtual void getQuitTrainings(AsyncDone done);
  const std::vector<QuickTraining>& quickTrainings() const { return quickTrainings_; }
  // The courses of the last load that got an answer, in the backend's order.
  const std::vector<BciCourse>& courses() const { return courses_; }

  void setAttemptsCount(std::int64_t value);
  void setTrainingsCompletedCount(std::int64_t value);
  void setTrainingsTotalCount(std::int64_t value);
  // Back to 0 attempts, 25 trainings in total, 0 completed.
  virtual void clearState();
  // When the next training of a course may start; the course state line sets it when it
  // finds a pause. None until then.
  std::optional<QDateTime> retryTime;

  // Reloads the courses, then emits the countdown-finished state with `course`.
  void onCourseCountdownFinished(const BciCourse& course, AsyncDone done = {});

  // A backend course as the application models it; timers in local time from the
  // wall clock.
  static BciCourse toBciCourse(const api::CourseData& data);

 protected:
  // For test doubles that override the operations they use.
  CourseCubit() : StateHolder(CourseState{}) {}

 private:
  CourseState made(CourseState::Kind kind) const;

  std::shared_ptr<BaseApiService> api_;
  std::shared_ptr<const app::Connectivity> connectivity_;
  std::vector<BciCourse> courses_;
  std::vector<QuickTraining> quickTrainings_;
};
