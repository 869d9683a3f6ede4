/*
 * Derives display values for the course page, a run and its results from what is passed in,
 * keeping no state between calls and leaving it to the caller to read the clock. For the course
 * page, buildCourseSteps sends each counted training through stepRow, which weighs the course
 * status, the training's flags, its timer and the device, and then fills in the remaining fields.
 * For a finished run resultPercent is the common first step: the grade, the backend request and
 * the colour of the run's own square start from its rounded value, so they agree on which side of
 * 50 a run falls.
 */
#include "app/screens/training/course/course_steps.h"

#include <algorithm>
#include <cmath>

#include "app/generated/l10n.h"
#include "app/gui/ui_utils.h"
#include "app/utils/instant.h"

using api::CourseStatus;

namespace {

// Whole seconds from `now` until `at`, truncated toward zero.
std::int64_t wholeSecondsUntil(const QDateTime& now, const QDateTime& at) { return now.msecsTo(at) / 1000; }

// An empty result means there is no timer to go by, which the step table and the retry time treat
// as a case of its own.
std::optional<QDateTime> timerOf(const BciTraining& training) {
  if (!training.timer) return std::nullopt;
  return readTimer(*training.timer);
}

struct StepRow {
  StressCourseState state;
  bool isDeviceConnected;
};

// The rules go from the course to the training, and the first that fits wins. With no status, or
// after completion or a reset, only the first step can start, and only with the device ready; the
// rest are locked.
StepRow stepRow(const std::optional<CourseStatus>& status, const BciTraining& training, int index, const QDateTime& now,
                bool deviceReady) {
  const auto timer = timerOf(training);
  const bool f = training.isFinished, s = training.isSuccessful;
  const bool hasTimer = timer.has_value();
  // The division drops fractions, so a timer 900 ms ahead gives 0 and counts as expired. The 0
  // used without a timer must not be read that way, which is why the rules below test hasTimer as
  // well as d.
  const std::int64_t d = hasTimer ? wholeSecondsUntil(now, *timer) : 0;
  const StressCourseState grade = focusGrade(training.focusState);
  if (!status || *status == CourseStatus::completed || *status == CourseStatus::progressWasReset) {
    if (deviceReady) return {index == 0 ? StressCourseState::start : StressCourseState::locked, true};
    return {StressCourseState::locked, false};
  }
  if (*status != CourseStatus::inProgress) return {grade, true};
  // An unfinished training with a timer can start once the timer has run out and is merely
  // available before that. Without a timer it leaves the locked state only if it is marked
  // successful and the device is ready.
  if (!f) {
    if (hasTimer)
      return d <= 0 ? StepRow{StressCourseState::start, false} : StepRow{StressCourseState::available, true};
    if (!s) return {StressCourseState::locked, true};
    return deviceReady ? StepRow{grade, true} : StepRow{StressCourseState::locked, false};
  }
  // A finished but unsuccessful training is locked without a timer and failed while its timer
  // runs. After a success, or once the timer has expired, the focus grade decides: focus 60 shows
  // as good.
  if (!hasTimer && !s) return {StressCourseState::locked, true};
  if (!s && hasTimer && d > 0) return {StressCourseState::failed, true};
  return {grade, true};
}

}  // namespace

// The focus is a whole number, so nothing is rounded here: 49 is failed, 74 good, 75 perfect.
StressCourseState focusGrade(std::int64_t focus) {
  if (focus >= 75) return StressCourseState::perfect;
  if (focus >= 50) return StressCourseState::good;
  return StressCourseState::failed;
}

CourseSteps buildCourseSteps(const BciCourse& course, const QDateTime& now, bool deviceReady) {
  CourseSteps made;
  // A course listing fewer trainings than it counts gets steps for those it lists.
  const auto count = std::clamp<std::int64_t>(course.trainingsTotalCount, 0, std::int64_t(course.trainings.size()));
  for (int i = 0; i < int(count); ++i) {
    const BciTraining& training = course.trainings[std::size_t(i)];
    const StepRow row = stepRow(course.status, training, i, now, deviceReady);
    StressCourse step;
    step.state = row.state;
    step.isDeviceConnected = row.isDeviceConnected;
    step.focusState = training.focusState;
    step.retries = training.retries;
    step.status = course.status;
    step.level = i + 1;
    // A timer already past gives a negative number of seconds. Without a timer the field is 0
    // after a reset and -1 otherwise.
    if (const auto timer = timerOf(training))
      step.timeToRetry = wholeSecondsUntil(now, *timer);
    else
      step.timeToRetry = course.status == CourseStatus::progressWasReset ? 0 : -1;
    step.isFinished = training.isFinished;
    // The averages come from the training's last progress entry, or from the previous training
    // when it has none. The first step has no predecessor and keeps the field defaults.
    if (i > 0) {
      const BciTraining& previous = course.trainings[std::size_t(i - 1)];
      if (!training.progresses.empty()) {
        step.lastTrainingRelaxationAvg = training.progresses.back().trainingRelaxationAvg;
        step.lastBaseline = training.progresses.back().sessionBaselineAvg;
      } else {
        step.lastTrainingRelaxationAvg = previous.trainingRelaxationAvg;
        step.lastBaseline = previous.sessionBaselineAvg;
      }
    }
    step.courseUUid = course.uuid;
    step.trainingUUid = training.uuid;
    step.trainingDuration = training.duration;
    step.lastCard = i + 1 == int(course.trainings.size());
    step.isFirst = i == 0;
    step.delay = training.delay;
    step.retryDelayHours = training.retryDelayHours;
    // Overwritten at each unlocked step, so the last one wins: the states perfect, start, locked
    // leave index 1.
    if (step.state != StressCourseState::locked) made.selectedStepIndex = i;
    made.steps.push_back(std::move(step));
  }
  return made;
}

// One whole second is the same limit as d > 0 in the step table, so a timer 900 ms ahead neither
// makes a break nor holds a step back.
bool isCourseInBreak(const BciCourse& course, const QDateTime& now) {
  bool inBreak = false;
  for (const BciTraining& training : course.trainings)
    if (const auto timer = timerOf(training)) inBreak = wholeSecondsUntil(now, *timer) >= 1;
  return inBreak;
}

bool isDeviceReady(bool hasDevice, double relaxBaseline) { return hasDevice && relaxBaseline != 0; }

// A non-zero baseline is tested first, and then hasDevice has no part in the label. A break
// outranks a missing playlist.
QString startButtonText(const StartButtonInput& input, const S& texts) {
  if (input.relaxBaseline != 0) {
    if (input.isCourseInBreak) return texts.training_onboarding_button_unavailable();
    return input.isPlaylistReady ? texts.trainings_start() : texts.button_choose_a_tune();
  }
  return input.hasDevice ? texts.training_onboarding_button_preparing()
                         : texts.training_onboarding_button_unavailable();
}

// Asks for more than the label does: the device and isCourseReady count too, so the text alone
// does not tell whether the button is enabled.
bool isStartEnabled(const StartButtonInput& input) {
  return isDeviceReady(input.hasDevice, input.relaxBaseline) && !input.isCourseInBreak && input.isCourseReady &&
         input.isPlaylistReady;
}

// The values are 0xAARRGGBB. The states that break out of the switch share the dark grey after it.
QColor stepColor(StressCourseState state) {
  switch (state) {
    case StressCourseState::good: return QColor::fromRgba(0xFFFFE27Bu);
    case StressCourseState::failed: return QColor::fromRgba(0xFFFF626Au);
    case StressCourseState::perfect:
    case StressCourseState::start: return QColor::fromRgba(0xFF8BFF89u);
    case StressCourseState::available:
    case StressCourseState::locked:
    case StressCourseState::failedStart: break;
  }
  return QColor::fromRgba(0xFF1F1F1Fu);
}

QString countdownPrompt(int countdown, const S& texts) {
  if (countdown == 5 || countdown == 4) return texts.trainings_breathIn();
  if (countdown == 3 || countdown == 2) return texts.trainings_breathOut();
  return texts.trainings_trainingGo();
}

// The deviation is relative to the threshold: 0.4 with an average of 0.5 gives about 25. A zero
// threshold cannot be divided by, so it gives 0 for a zero average and a fixed 100 for any other.
double thresholdDeviation(double threshold, double relaxAverage) {
  if (threshold == 0) return relaxAverage == 0 ? 0 : 100;
  if (relaxAverage == 0) return -100;
  return (relaxAverage - threshold) / threshold * 100;
}

QColor deviationColor(double deviation) {
  return deviation < 0 ? QColor::fromRgba(0xFFFF626Au) : QColor::fromRgba(0xFFAAFFABu);
}

// Part seconds are dropped: 125999 ms is 125 s, shown as 02:05. The width of 2 is a minimum, so
// 100 minutes show as 100:00.
QString remainingText(std::int64_t remainingMs) {
  const std::int64_t seconds = std::max<std::int64_t>(0, remainingMs) / 1000;
  return QStringLiteral("%1:%2").arg(seconds / 60, 2, 10, QLatin1Char('0')).arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

// Converting NaN or an infinity to an integer is undefined, so these count as 0. Rounding up
// decides at the limits: 49.2 becomes 50 and passes.
std::int64_t resultPercent(double resultPercentage) {
  if (!std::isfinite(resultPercentage)) return 0;
  return std::int64_t(std::ceil(resultPercentage));
}

// For whole numbers p > 49 is the limit of 50 in runGrade, so a run sent as successful is not
// graded failed.
api::ProfileCourseProgressRequest courseProgressRequest(const CourseScreenBloc& run, const QString& sessionId,
                                                        const QString& finishedAt, const QString& externalUuid) {
  const std::int64_t p = resultPercent(run.resultPercentage);
  return {.externalSessionId = sessionId,
          .courseUuid = run.courseUuid,
          .trainingUuid = run.trainingUuid,
          .finishedAt = finishedAt,
          .isSuccessful = p > 49,
          .sessionBaselineAvg = run.trainingRelaxBaseline,
          .trainingRelaxationAvg = run.trainingRelaxationAvg,
          .trainingResultPercent = p,
          .externalUuid = externalUuid};
}

StressCourseState runGrade(double resultPercentage) {
  const std::int64_t p = resultPercent(resultPercentage);
  if (p >= 75) return StressCourseState::perfect;
  if (p < 50) return StressCourseState::failed;
  return StressCourseState::good;
}

QColor gradeColor(StressCourseState grade) {
  switch (grade) {
    case StressCourseState::perfect: return QColor::fromRgba(0xFF8BFF89u);
    case StressCourseState::good: return QColor::fromRgba(0xFFFFE27Bu);
    default: return QColor::fromRgba(0xFFFF626Au);
  }
}

std::vector<Chart> courseRunSummary(const std::vector<Chart>& points) {
  std::vector<Chart> columns;
  if (points.empty()) return columns;
  // This is the minute on the local clock, not the minutes elapsed: a longer run starting at
  // 10:00:40 closes its first column at its first point in 10:01, after some 20 seconds.
  auto minuteOf = [](const Chart& point) { return app::toLocalDateTime(point.time).time().minute(); };
  // Relies on the points being in time order. The cast drops part minutes, so a run of 1 min 59 s
  // is cut by point count: 120 points give one column, closed by index 60.
  const auto span = std::chrono::duration_cast<std::chrono::minutes>(points.back().time - points.front().time);
  const bool perMinute = span.count() >= 2;
  int bucketMinute = minuteOf(points.front());
  std::int64_t count = 0, sum = 0;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const Chart& point = points[i];
    const int minute = minuteOf(point);
    const bool opens = perMinute ? minute != bucketMinute : i != 0 && i % 60 == 0;
    // The column closes before the current point is counted, so that point becomes the first of
    // the next column. With 20 of 60 points at 1 the value is 33.
    if (opens && count > 0) {
      columns.push_back({int(std::floor(double(sum) / double(count) * 100)), point.time});
      count = 0;
      sum = 0;
      bucketMinute = minute;
    }
    count += 1;
    sum += point.value;
  }
  return columns;
}

// After a success the level of the run is shown instead of the course's own completed count; a
// reset overrides both.
QString resultsCompletedCount(const BciCourse& course, std::int64_t level, bool isSuccessful) {
  const QString total = app::formatNumber(course.trainingsTotalCount);
  if (course.status == CourseStatus::progressWasReset) return QStringLiteral("00/") + total;
  return app::formatNumber(isSuccessful ? level : course.trainingsCompletedCount) + QLatin1Char('/') + total;
}

// The run's own square is decided first, by its result alone, whatever the course record says. The
// index counts from 0 and the level from 1, hence the + 1.
QColor resultsSquareColor(const BciCourse& course, int index, std::int64_t level, double resultPercentage) {
  if (index + 1 == level) {
    const std::int64_t p = resultPercent(resultPercentage);
    if (p >= 75) return QColor::fromRgba(0xFF8BFF89u);
    if (p >= 50) return QColor::fromRgba(0xFFFFE27Cu);
    return QColor::fromRgba(0xFFFFA8A8u);
  }
  // The bounds test must come first, as the index may lie beyond the listed trainings; such a
  // square stays faint white.
  const bool finished = index < int(course.trainings.size()) && course.trainings[std::size_t(index)].isFinished;
  if (finished && course.status == CourseStatus::inProgress) {
    if (index < course.trainingsCompletedCount) return Qt::white;
    if (!course.trainings[std::size_t(index)].isSuccessful) return QColor::fromRgba(0xFFFFA8A8u);
  }
  if (finished && course.status == CourseStatus::completed) return Qt::white;
  return QColor(255, 255, 255, 26);
}

// With a bar 200 high, 89 puts the label at 204, above the bar, and 90 puts it at 171, inside.
std::optional<double> pillarLabelBottom(int value, double barHeight) {
  if (value >= 99) return std::nullopt;
  return value > 89 ? barHeight - 29 : barHeight + 4;
}

QString resultTitle(StressCourseState grade, const S& texts) {
  switch (grade) {
    case StressCourseState::perfect: return texts.trainings_perfect();
    case StressCourseState::good: return texts.trainings_good();
    case StressCourseState::failed: return texts.device_tryAgain();
    default: return {};
  }
}

// Only perfect and good mention the delay; a state that is not a run's grade gets an empty text.
QString resultDescription(StressCourseState grade, std::int64_t percent, std::int64_t delayHours, const S& texts) {
  switch (grade) {
    case StressCourseState::perfect:
      return texts.trainings_perfectDesc(int(percent), texts.plural_hours(int(delayHours)));
    case StressCourseState::good: return texts.trainings_goodDesc(int(percent), texts.plural_hours(int(delayHours)));
    case StressCourseState::failed: return texts.trainings_tryAgainDesc(int(percent));
    default: return {};
  }
}
