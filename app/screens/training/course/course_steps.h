#pragma once

// What the course screens show, as pure functions of the course, the moment "now", the
// device's readiness and the run holder's values: the course page's steps, its start
// label, the break check; the run's prompts, deviation and result request; the results'
// grade, per-minute columns and step squares. No widgets here.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <optional>
#include <vector>

#include "app/bloc/course/course_screen_bloc.h"
#include "app/models/network/course_records.h"
#include "app/models/training/course.h"

class S;

// ---- Course page ----

// The grade of a focus percentage: perfect from 75, good from 50, else failed.
StressCourseState focusGrade(std::int64_t focus);

struct CourseSteps {
  std::vector<StressCourse> steps;
  // The highest index whose step is not locked; none when every step is locked.
  std::optional<int> selectedStepIndex;
  bool operator==(const CourseSteps&) const = default;
};

// One step per counted training of the course (never more than the course lists), with
// the state and the device flag from the step table and the other fields from the
// training, its predecessor and the course.
CourseSteps buildCourseSteps(const BciCourse& course, const QDateTime& now, bool deviceReady);

// The break check: every training with a readable timer sets the flag (a timer at least
// one whole second ahead means a break), so the last of them decides; false without one.
bool isCourseInBreak(const BciCourse& course, const QDateTime& now);

// The device is ready when a device is present and the relaxation baseline is not 0.
bool isDeviceReady(bool hasDevice, double relaxBaseline);

struct StartButtonInput {
  double relaxBaseline = 0;
  bool hasDevice = false;
  bool isCourseInBreak = false;
  bool isPlaylistReady = false;
  bool isCourseReady = false;  // BciCourse::isReady
};
// "Start", "Choose a tune", "Unavailable" or "Loading...".
QString startButtonText(const StartButtonInput& input, const S& texts);
bool isStartEnabled(const StartButtonInput& input);

// The colour of a step's square on the course page.
QColor stepColor(StressCourseState state);

// ---- Course run ----

// The countdown prompt: breathe in at 5 and 4, breathe out at 3 and 2, else the start.
QString countdownPrompt(int countdown, const S& texts);

// The relaxation's deviation from the threshold in percent (see the run screen).
double thresholdDeviation(double threshold, double relaxAverage);
// Green when not negative (NaN included), red when negative.
QColor deviationColor(double deviation);

// Milliseconds as "mm:ss" (never below 00:00).
QString remainingText(std::int64_t remainingMs);

// The run's result rounded up to a whole percentage.
std::int64_t resultPercent(double resultPercentage);

// The result of a finished run as the backend takes it.
api::ProfileCourseProgressRequest courseProgressRequest(const CourseScreenBloc& run, const QString& sessionId,
                                                        const QString& finishedAt, const QString& externalUuid);

// ---- Results ----

// The grade of a run: perfect from 75 %, good from 50 %, else failed (rounded up first).
StressCourseState runGrade(double resultPercentage);
// perfect 0xFF8BFF89, good 0xFFFFE27B, failed 0xFFFF626A.
QColor gradeColor(StressCourseState grade);

// The per-minute summary of a run's chart points: for a run of two whole minutes or more
// a column closes at every point whose clock minute differs from that of the column's
// first point; for a shorter run at every 60th point. A column's value is the floor of
// the share of its points at 1, in percent, its time that of the point closing it; the
// points after the last closed column make none. No points: no columns.
std::vector<Chart> courseRunSummary(const std::vector<Chart>& points);

// "05/25", or "00/25" for a course whose progress was reset.
QString resultsCompletedCount(const BciCourse& course, std::int64_t level, bool isSuccessful);
// The colour of square `index` of the results' step row.
QColor resultsSquareColor(const BciCourse& course, int index, std::int64_t level, double resultPercentage);

// A pillar's label: none for 99 % and more; otherwise its bottom above the bar's base, at
// the green bar's height + 4, or inside its top (height − 29) above 89 %.
std::optional<double> pillarLabelBottom(int value, double barHeight);

// The grade's title and text on the result card.
QString resultTitle(StressCourseState grade, const S& texts);
QString resultDescription(StressCourseState grade, std::int64_t percent, std::int64_t delayHours, const S& texts);
