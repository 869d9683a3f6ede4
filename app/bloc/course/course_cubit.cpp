/*
 * Loads courses from the API, turns them into the app's own records and publishes the progress as
 * states. getCourses passes each received course to toBciCourse, where checkTimer works out when a
 * training of a running course opens. The records stay in courses_, while the states carry
 * counters and failure texts. Sending progress puts the returned counters into the state and then
 * reloads; a finished countdown reloads before it is announced. API callbacks first ask an alive
 * token, because they use the holder, and return without calling `done` when it is gone.
 */
#include "app/bloc/course/course_cubit.h"

#include <QDateTime>

#include "app/api/service/base_api_service.h"
#include "app/utils/instant.h"

using api::CourseStatus;
using namespace api::json_record;

namespace {

// A course with this uuid becomes threeTrainingsForTest in toBciCourse; other courses become
// stressResistance.
const QString kThreeTrainingsCourseUuid = QStringLiteral("d47165b9-b8b7-40fe-933d-379aab041b57");

QString kindName(CourseState::Kind kind) {
  switch (kind) {
    case CourseState::Kind::plain: return QStringLiteral("CourseState");
    case CourseState::Kind::waitingCourses: return QStringLiteral("WaitingCourses");
    case CourseState::Kind::successCourses: return QStringLiteral("SuccessCourses");
    case CourseState::Kind::exeptionCourses: return QStringLiteral("ExeptionCourses");
    case CourseState::Kind::wifiErrorConnectionCourse: return QStringLiteral("WifiErrorConnectionCourse");
    case CourseState::Kind::internalServerErrorCourse: return QStringLiteral("InternalServerErrorCourse");
    // Leaves the switch for the return below, which gives this kind its name.
    case CourseState::Kind::courseCountdownFinished: break;
  }
  return QStringLiteral("CourseCountdownFinished");
}

QDateTime nowLocal() { return app::toLocalDateTime(app::wallClockNow()); }

// A progress entry's finishedAt plus some hours, in local time; none when it does not read.
std::optional<QString> localTimerAfter(const QString& finishedAt, std::int64_t hours) {
  const QDateTime at = QDateTime::fromString(finishedAt, Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  // The hours are added as seconds to the converted time, so a delay of 24 adds 86400 seconds.
  return api::isoDateTime(at.toLocalTime().addSecs(hours * 3600));
}

// When a training of a course in progress opens again: a retry after a failed last
// attempt, or the delay after the previous training's success. The first training of a
// course joined but not attempted yet opens at once (`now`), as in a course not joined:
// without it no step of the course could ever start.
std::optional<QString> checkTimer(const std::vector<api::Training>& trainings, const api::Training& training,
                                  const QString& now) {
  // The training's own attempts decide before its place in the course does. Only the last attempt
  // counts: after a success there is nothing to wait for, after a failure the retry delay runs
  // from its end.
  if (!training.progresses.empty()) {
    const auto& last = training.progresses.back();
    if (last.isSuccessful) return std::nullopt;
    return localTimerAfter(last.finishedAt, training.retryDelayHours);
  }
  if (!trainings.empty() && trainings.front().uuid == training.uuid) return now;
  // Starts at 1 because each step looks at the training before it. Take A, B and C, where only A
  // was passed, at 10:00, and B has a delay of 24: B opens 24 hours after that 10:00, and C gets
  // no timer because B has no successful attempt yet.
  for (std::size_t i = 1; i < trainings.size(); ++i) {
    if (trainings[i].uuid != training.uuid) continue;
    const auto& previous = trainings[i - 1];
    if (previous.progresses.empty() || !previous.progresses.back().isSuccessful) return std::nullopt;
    return localTimerAfter(previous.progresses.back().finishedAt, training.delay);
  }
  return std::nullopt;
}

// The failure's text: the answer's body, or "Unknown error" without an answer.
QString failureText(const api::ApiError& error) {
  if (error.kind != api::ApiError::Kind::http) return error.message.isEmpty() ? error.toString() : error.message;
  if (!error.http || !error.http->response) return QStringLiteral("Unknown error");
  const auto& body = error.http->response->data;
  // A string body is taken as it is, since dump() would put it in quotes; other JSON is shown as
  // its serialized text.
  if (body.is_string()) return QString::fromStdString(body.get<std::string>());
  return QString::fromStdString(body.dump());
}

bool isServerError(const api::ApiError& error) {
  if (error.kind != api::ApiError::Kind::http || !error.http || !error.http->response) return false;
  const int status = error.http->response->statusCode;
  // Only 500 to 503 count here; a 504 is reported as exeptionCourses with its text.
  return status >= 500 && status <= 503;
}

}  // namespace

// An absent argument keeps the current counter, so this can replace a counter but not clear it.
// The kind always becomes plain, and the remaining fields are copied along.
CourseState CourseState::copyWith(std::optional<std::int64_t> attempts, std::optional<std::int64_t> completed,
                                  std::optional<std::int64_t> total) const {
  CourseState copy = *this;
  copy.kind = Kind::plain;
  if (attempts) copy.attemptsCount = attempts;
  if (completed) copy.trainingsCompletedCount = completed;
  if (total) copy.trainingsTotalCount = total;
  return copy;
}

QString CourseState::toString() const {
  return describe(kindName(kind), {{"attemptsCount", show(attemptsCount)},
                                   {"trainingsTotalCount", show(trainingsTotalCount)},
                                   {"trainingsCompletedCount", show(trainingsCompletedCount)},
                                   {"message", show(message)}});
}

CourseCubit::CourseCubit(std::shared_ptr<BaseApiService> api, std::shared_ptr<const app::Connectivity> connectivity)
    : StateHolder(CourseState{}), api_(std::move(api)), connectivity_(std::move(connectivity)) {}

// Starts from an empty state and takes over just the three counters, so a message from an earlier
// failure does not travel into the next state.
CourseState CourseCubit::made(CourseState::Kind kind) const {
  CourseState next;
  next.kind = kind;
  next.attemptsCount = state().attemptsCount;
  next.trainingsTotalCount = state().trainingsTotalCount;
  next.trainingsCompletedCount = state().trainingsCompletedCount;
  return next;
}

BciCourse CourseCubit::toBciCourse(const api::CourseData& data) {
  BciCourse course;
  // Only the first profile course is looked at. Without one the status stays empty, which the
  // timer rules below treat like a canceled course.
  course.status = data.profileCourses.empty() ? std::nullopt : data.profileCourses.front().status;
  course.courseType =
      data.uuid == kThreeTrainingsCourseUuid ? CourseType::threeTrainingsForTest : CourseType::stressResistance;
  course.name = data.name;
  course.uuid = data.uuid;
  course.retryDelayHours = data.retryDelayHours;
  course.timeToFailHours = data.timeToFailHours;
  course.trainingsTotalCount = data.trainingsTotalCount;
  // front() is reached only with a status set, and a status can only come from an existing first
  // profile course.
  course.trainingsCompletedCount = course.status == CourseStatus::inProgress || course.status == CourseStatus::completed
                                       ? data.profileCourses.front().trainingsCompletedCount
                                       : 0;
  for (const auto& training : data.trainings) {
    BciTraining made;
    // Points at the latest attempt, or is null before the first. The result fields below come from
    // it and are 0 without it.
    const api::Progress* last = training.progresses.empty() ? nullptr : &training.progresses.back();
    made.retries = static_cast<std::int64_t>(training.progresses.size());
    // Means attempted at least once, even without success; isSuccessful tells whether the last
    // attempt passed.
    made.isFinished = last != nullptr;
    made.progresses = training.progresses;
    made.uuid = training.uuid;
    made.duration = training.duration;
    made.delay = training.delay;
    made.retryDelayHours = training.retryDelayHours;
    made.isSuccessful = last && last->isSuccessful;
    made.trainingRelaxationAvg = last ? last->trainingRelaxationAvg : 0;
    made.sessionBaselineAvg = last ? last->sessionBaselineAvg : 0;
    made.focusState = last ? last->trainingResultPercent : 0;
    if (!course.status || *course.status == CourseStatus::canceled) {
      // Not joined or canceled: each training may open now.
      made.timer = api::isoDateTime(nowLocal());
    } else if (*course.status == CourseStatus::inProgress) {
      made.timer = checkTimer(data.trainings, training, api::isoDateTime(nowLocal()));
    } else if (*course.status == CourseStatus::completed) {
      // In a completed course all trainings share one timer: the end of the last training's latest
      // attempt plus the course's own retry delay. The loop runs only when there are trainings, so
      // back() has an element to return.
      const auto& lastTraining = data.trainings.back();
      if (!lastTraining.progresses.empty())
        made.timer = localTimerAfter(lastTraining.progresses.back().finishedAt, data.retryDelayHours);
    } else if (*course.status == CourseStatus::progressWasReset && last) {
      // After a reset the timer is the end of the training's own last attempt, with no hours
      // added. A training without attempts gets none.
      made.timer = localTimerAfter(last->finishedAt, 0);
    }
    course.trainings.push_back(std::move(made));
  }
  return course;
}

void CourseCubit::getCourses(AsyncDone done) {
  emitState(made(CourseState::Kind::waitingCourses));
  const bool online =
      connectivity_ ? app::isInternetConnectionAvailable(*connectivity_) : app::isInternetConnectionAvailable();
  if (!online) {
    // Built from scratch rather than with made(), so the counters are dropped; courses_ keeps the
    // courses of the last load.
    emitState(CourseState{CourseState::Kind::wifiErrorConnectionCourse, std::nullopt, std::nullopt, std::nullopt});
    return complete(done);
  }
  api_->getCourses([this, alive = aliveToken(), done = std::move(done)](api::ApiResult<api::CourseResponse> result) {
    if (!alive.alive()) return;
    if (result) {
      // Cleared on any answer that was received and read, also one that reports no success. After
      // a failed request the earlier courses stay.
      courses_.clear();
      if (result->success) {
        for (const auto& data : result->list) courses_.push_back(toBciCourse(data));
      } else {
        auto failed = made(CourseState::Kind::exeptionCourses);
        failed.message = QStringLiteral("error");
        emitState(failed);
      }
    } else if (isServerError(result.error())) {
      emitState(CourseState{CourseState::Kind::internalServerErrorCourse, std::nullopt, std::nullopt, std::nullopt});
    } else {
      auto failed = made(CourseState::Kind::exeptionCourses);
      failed.message = failureText(result.error());
      emitState(failed);
    }
    // Emitted after a failure state as well, so listeners see the failure first and successCourses
    // as the last state of the load. The counters are whatever the state before it held.
    emitState(made(CourseState::Kind::successCourses));
    complete(done);
  });
}

void CourseCubit::sendCourseProgress(const api::ProfileCourseProgressRequest& request,
                                     std::function<void(ProgressResult)> done) {
  auto waiting = made(CourseState::Kind::waitingCourses);
  // Counters not known yet become 0 here, so the waiting state has numbers in all three.
  waiting.attemptsCount = waiting.attemptsCount.value_or(0);
  waiting.trainingsTotalCount = waiting.trainingsTotalCount.value_or(0);
  waiting.trainingsCompletedCount = waiting.trainingsCompletedCount.value_or(0);
  emitState(waiting);
  api_->sendCourseProgress(request, [this, alive = aliveToken(), done = std::move(done)](
                                        api::ApiResult<api::ProfileCourseProgressResponse> result) {
    if (!alive.alive()) return;
    if (!result) return done(std::nullopt);
    const auto& data = result->data;
    // An answer is accepted only with all three counters present; a success with one of them
    // absent is handled as invalid data below.
    if (result->success && data.attemptsCount && data.trainingsCompletedCount && data.trainingsTotalCount) {
      // The counters must be in the state before the reload, because getCourses copies them from
      // there into its own states. Each setter emits a plain state, so listeners get three in a
      // row.
      setAttemptsCount(*data.attemptsCount);
      setTrainingsCompletedCount(*data.trainingsCompletedCount);
      setTrainingsTotalCount(*data.trainingsTotalCount);
      // `done` gets the progress answer only after the reload has ended, whatever the reload's
      // result. The answer is copied, since `result` ends with this callback.
      getCourses([done, response = *result](AsyncResult) { done(response); });
      return;
    }
    auto failed = made(CourseState::Kind::exeptionCourses);
    failed.message = QStringLiteral("Invalid response data");
    emitState(failed);
    done(std::nullopt);
  });
}

void CourseCubit::getQuitTrainings(AsyncDone done) {
  api_->getQuickTrainings(
      [this, alive = aliveToken(), done = std::move(done)](api::ApiResult<api::SortResponse<QuickTraining>> result) {
        if (!alive.alive()) return;
        // Returns before the list is cleared, so a failed request leaves the earlier quick
        // trainings in place. No state is emitted here; the caller learns the outcome from `done`.
        if (!result) return complete(done, std::unexpected(result.error().toString()));
        quickTrainings_.clear();
        // Entries with a type the app does not know are left out.
        for (const auto& training : result->list)
          if (training.type != QuickTrainingType::unknown) quickTrainings_.push_back(training);
        complete(done);
      });
}

void CourseCubit::setAttemptsCount(std::int64_t value) { emitState(state().copyWith(value)); }
// The empty braces stand for an absent argument, which leaves that counter alone.
void CourseCubit::setTrainingsCompletedCount(std::int64_t value) { emitState(state().copyWith({}, value)); }
void CourseCubit::setTrainingsTotalCount(std::int64_t value) { emitState(state().copyWith({}, {}, value)); }

void CourseCubit::clearState() { emitState(CourseState{}); }

void CourseCubit::onCourseCountdownFinished(const BciCourse& course, AsyncDone done) {
  // `course` is captured by value because the reload may finish after the caller's reference has
  // ended.
  getCourses([this, alive = aliveToken(), course, done = std::move(done)](AsyncResult) {
    if (!alive.alive()) return;
    // Emitted after the reload because getCourses publishes states of its own, which would
    // otherwise replace this one. It carries the course but no counters.
    emitState(
        CourseState{CourseState::Kind::courseCountdownFinished, std::nullopt, std::nullopt, std::nullopt, course});
    complete(done);
  });
}
