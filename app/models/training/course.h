#pragma once

// The application's course model, built by the course holder from the backend's course
// records: a course with its trainings, and the step card of the stress-resistance
// course that the onboarding screen fills. Written to JSON only (keys in field order,
// absent optional fields left out); none is read back.

#include <QString>
#include <optional>
#include <vector>

#include "app/models/network/course_records.h"
#include "app/models/network/json_record.h"

// Written as the index's decimal text ("0", "1").
enum class CourseType { stressResistance, threeTrainingsForTest };

int courseTypeIndex(CourseType type);
QString toString(CourseType type);

// Each written under its own name.
enum class StressCourseState { good, failed, available, perfect, locked, start, failedStart };

QString stressCourseStateName(StressCourseState state);
QString toString(StressCourseState state);

struct BciTraining {
  std::int64_t retries = 0;  // recorded attempts
  QString uuid = {};
  std::int64_t duration = 0;                   // minutes
  std::int64_t delay = 0;                      // hours after the previous training's success
  std::int64_t retryDelayHours = 0;            // hours after a failed attempt
  std::vector<api::Progress> progresses = {};  // oldest first
  bool isFinished = false;
  bool isSuccessful = false;
  double trainingRelaxationAvg = 0;
  double sessionBaselineAvg = 0;
  std::int64_t focusState = 0;  // result percent of the last attempt
  // A local date-time in ISO-8601 form: when the training's pause ends.
  std::optional<QString> timer = {};

  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("BciTraining", toJson()); }
  bool operator==(const BciTraining&) const = default;
};

struct BciCourse {
  CourseType courseType = CourseType::stressResistance;
  QString name = {};
  QString uuid = {};
  std::int64_t retryDelayHours = 0;
  std::int64_t timeToFailHours = 0;
  std::int64_t trainingsTotalCount = 0;
  std::int64_t trainingsCompletedCount = 0;
  std::optional<api::CourseStatus> status = {};
  std::vector<BciTraining> trainings = {};

  // The first training whose timer reads as a date-time decides: ready when that time
  // lies at least one whole second before the wall clock's now (local time). False when
  // no timer reads.
  bool isReady() const;

  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("BciCourse", toJson()); }
  bool operator==(const BciCourse&) const = default;
};

// One step card of the stress-resistance course.
struct StressCourse {
  StressCourseState state = StressCourseState::locked;
  std::int64_t focusState = 0;
  std::int64_t retries = 0;
  std::optional<api::CourseStatus> status = {};
  std::int64_t level = 0;        // 1-based position of the training in the course
  std::int64_t timeToRetry = 0;  // seconds until the training's timer
  bool isFinished = false;
  bool isDeviceConnected = false;
  double lastTrainingRelaxationAvg = 0;
  double lastBaseline = 0;
  QString courseUUid = {};
  QString trainingUUid = {};
  std::int64_t trainingDuration = 0;  // minutes
  bool lastCard = false;
  bool isFirst = false;
  std::int64_t delay = 0;
  std::int64_t retryDelayHours = 0;

  api::OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return api::recordHash("StressCourse", toJson()); }
  bool operator==(const StressCourse&) const = default;
};

// A training timer's text as a date-time: ISO-8601, local time unless it names a zone;
// none when it does not read.
std::optional<QDateTime> readTimer(const QString& text);
