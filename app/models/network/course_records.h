#pragma once

// The course records, the course training result and the quick-training result. The two
// result uploads write every key, null ones included; the others are value records.

#include <QDateTime>
#include <vector>

#include "app/models/network/json_record.h"

namespace api {

enum class CourseStatus {
  inProgress,
  completed,
  progressWasReset,
  canceled,
  newTrainingAvailable,
  tryAgain,
  timer,
  locked,
  deviceDisconnected,
  calibrating,
};

// The JSON text of a status ("IN_PROGRESS", ..., "FAILED" for progressWasReset).
QString courseStatusText(CourseStatus status);
// Throws std::invalid_argument for any other text: "`<text>` is not one of the supported
// values: IN_PROGRESS, COMPLETED, ...".
CourseStatus courseStatusFromText(const QString& text);
// "CourseStatus." and the value's name.
QString toString(CourseStatus status);

// One attempt at a training; every field required.
struct Progress {
  QString timezoneOffset = {};
  QString finishedAt = {};
  std::int64_t trainingResultPercent = 0;
  double trainingRelaxationAvg = 0;
  double sessionBaselineAvg = 0;
  bool isSuccessful = false;

  static Progress fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("Progress", toJson()); }
  bool operator==(const Progress&) const = default;
};

// One training of a course. `timer` travels as ISO-8601 text: a text ending in "Z" reads
// as UTC, one without a zone as local time; an invalid text fails the read.
struct Training {
  QString uuid = {};
  QString name = {};
  QString description = {};
  std::int64_t duration = 0;
  std::int64_t retryDelayHours = 0;
  std::int64_t delay = 0;
  std::vector<Progress> progresses = {};
  std::int64_t retries = 0;
  bool isFinished = false;
  bool isSuccessful = false;
  std::int64_t focusState = 0;
  std::optional<double> trainingRelaxationAvg = {};
  std::optional<double> sessionBaselineAvg = {};
  std::optional<QDateTime> timer = {};

  static Training fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("Training", toJson()); }
  bool operator==(const Training&) const = default;
};

// The ISO-8601 form of a date-time: milliseconds, microseconds when not zero, "Z" for UTC.
QString isoDateTime(const QDateTime& at);

// The user's run of a course.
struct ProfileCourse {
  std::int64_t trainingsCompletedCount = 0;
  std::optional<QString> finishedAt = {};
  std::optional<CourseStatus> status = {};

  static ProfileCourse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ProfileCourse", toJson()); }
  bool operator==(const ProfileCourse&) const = default;
};

struct CourseData {
  QString uuid = {};
  QString name = {};
  QString description = {};
  std::int64_t retryDelayHours = 0;
  std::int64_t timeToFailHours = 0;
  std::int64_t trainingsTotalCount = 0;
  std::int64_t trainingsCompletedCount = 0;
  std::optional<CourseStatus> status = {};
  std::vector<Training> trainings = {};
  std::vector<ProfileCourse> profileCourses = {};

  static CourseData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("CourseData", toJson()); }
  bool operator==(const CourseData&) const = default;
};

// Answer of GET /profile-courses/list; "list" is required.
struct CourseResponse {
  std::vector<CourseData> list = {};
  bool success = false;

  static CourseResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("CourseResponse", toJson()); }
  bool operator==(const CourseResponse&) const = default;
};

// Body of POST /profile-course-progresses/training: all nine keys, null ones included.
struct ProfileCourseProgressRequest {
  std::optional<QString> externalSessionId = {};
  std::optional<QString> courseUuid = {};
  std::optional<QString> trainingUuid = {};
  std::optional<QString> finishedAt = {};
  std::optional<bool> isSuccessful = {};
  std::optional<double> sessionBaselineAvg = {};
  std::optional<double> trainingRelaxationAvg = {};
  std::optional<std::int64_t> trainingResultPercent = {};
  std::optional<QString> externalUuid = {};

  OrderedJson toJson() const;
};

struct ProfileCourseProgressData {
  std::optional<std::int64_t> attemptsCount = {};
  std::optional<std::int64_t> trainingsCompletedCount = {};
  std::optional<std::int64_t> trainingsTotalCount = {};

  static ProfileCourseProgressData fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ProfileCourseProgressData", toJson()); }
  bool operator==(const ProfileCourseProgressData&) const = default;
};

// Answer of POST /profile-course-progresses/training; "data" is required.
struct ProfileCourseProgressResponse {
  ProfileCourseProgressData data = {};
  bool success = false;

  static ProfileCourseProgressResponse fromJson(const OrderedJson& json);
  OrderedJson toJson() const;
  QString toString() const;
  std::size_t hash() const { return recordHash("ProfileCourseProgressResponse", toJson()); }
  bool operator==(const ProfileCourseProgressResponse&) const = default;
};

// Body of POST /quick-training-results/add: all ten keys, null ones included. Its answer
// is read as a DbSession.
struct QuickTrainingResultsAddRequest {
  std::optional<QString> quickTrainingUuid = {};
  std::optional<QString> externalSessionId = {};
  std::optional<QString> externalUuid = {};
  std::optional<QString> startAt = {};
  std::optional<QString> finishedAt = {};
  std::optional<std::int64_t> resultPercent = {};
  std::optional<std::int64_t> levelStarted = 1;
  std::optional<double> alpha = {};
  std::optional<double> beta = {};
  std::optional<double> relaxBaseline = {};

  OrderedJson toJson() const;
};

}  // namespace api
