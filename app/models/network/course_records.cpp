/*
 * Converts courses, their trainings and attempts, and the result uploads between JSON and typed
 * values. Reading runs from the outside in: CourseResponse reads its CourseData entries, each of
 * those reads its trainings and profile courses, and each training reads its progresses. The
 * helpers at the top handle the two field kinds that need more than a plain copy, statuses and
 * date-times, so that reading, writing and printing agree on one form. Value records leave absent
 * optional fields out of their JSON, while the two upload requests write them as null.
 */
#include "app/models/network/course_records.h"

#include <QStringList>
#include <QTimeZone>
#include <array>
#include <stdexcept>

namespace api {
using namespace json_record;

namespace {

// The statuses that courseStatusFromText can recognise, in the order its error message lists them.
// A status added to the enum must be added here too, or its text is rejected on reading even
// though courseStatusText can write it.
constexpr std::array<CourseStatus, 10> kStatuses = {CourseStatus::inProgress,
                                                    CourseStatus::completed,
                                                    CourseStatus::progressWasReset,
                                                    CourseStatus::canceled,
                                                    CourseStatus::newTrainingAvailable,
                                                    CourseStatus::tryAgain,
                                                    CourseStatus::timer,
                                                    CourseStatus::locked,
                                                    CourseStatus::deviceDisconnected,
                                                    CourseStatus::calibrating};

// An absent status gives nullopt, but a text that is present and unknown throws from
// courseStatusFromText instead of being treated as absent.
std::optional<CourseStatus> optStatus(const OrderedJson& o, const char* key) {
  if (auto text = optText(o, key)) return courseStatusFromText(*text);
  return std::nullopt;
}

// Writes the JSON text, not the enum name, so that optStatus can read it back. Without a status
// the key is left out.
void putStatus(OrderedJson& out, const char* key, const std::optional<CourseStatus>& status) {
  if (status) out[key] = courseStatusText(*status).toStdString();
}

// Prints the enum name, for example "CourseStatus.progressWasReset", where the JSON has "FAILED".
// It is a free function because inside a record's member an unqualified toString would find the
// record's own method, which takes no argument.
QString showStatus(const std::optional<CourseStatus>& status) {
  return status ? toString(*status) : QStringLiteral("null");
}

// Reads an optional date-time and brings it to UTC or local time, the two forms isoDateTime can
// write without losing the zone. For example "2024-05-01 10:00:00+02:00" first gets a "T" at index
// 10, parses with an offset of two hours, and ends as 08:00:00 UTC. An absent text gives nullopt;
// an unreadable one throws.
std::optional<QDateTime> optDateTime(const OrderedJson& o, const char* key) {
  auto text = optText(o, key);
  if (!text) return std::nullopt;
  QString iso = text->trimmed();
  // The length test comes first because a bare date such as "2024-05-01" has exactly 10 characters
  // and so no index 10.
  if (iso.size() > 10 && iso[10] == QLatin1Char(' ')) iso[10] = QLatin1Char('T');
  QDateTime parsed = QDateTime::fromString(iso, Qt::ISODateWithMs);
  // The message quotes the text as received, before trimming and the "T" replacement.
  if (!parsed.isValid()) throw std::invalid_argument("Invalid date format: " + text->toStdString());
  // isoDateTime adds no numeric offset, so a time kept with one would be written like a local time
  // and read back as a different instant.
  if (parsed.timeSpec() == Qt::OffsetFromUTC) parsed = parsed.toUTC();
  return parsed;
}

}  // namespace

// This mapping is the single source of the JSON texts: courseStatusFromText searches through it,
// so a text changed here changes both directions. The texts must stay distinct, or the later of
// two equal ones could never be read back.
QString courseStatusText(CourseStatus status) {
  switch (status) {
    case CourseStatus::inProgress: return QStringLiteral("IN_PROGRESS");
    case CourseStatus::completed: return QStringLiteral("COMPLETED");
    case CourseStatus::progressWasReset: return QStringLiteral("FAILED");
    case CourseStatus::canceled: return QStringLiteral("CANCELED");
    case CourseStatus::newTrainingAvailable: return QStringLiteral("NEW_TRAINING_AVAILABLE");
    case CourseStatus::tryAgain: return QStringLiteral("TRY_AGAIN");
    case CourseStatus::timer: return QStringLiteral("TIMER");
    case CourseStatus::locked: return QStringLiteral("LOCKED");
    case CourseStatus::deviceDisconnected: return QStringLiteral("DEVICE_DISCONNECTED");
    // Leaves the switch for the final return, so the function ends in a return on every path.
    // Without a default label, a compiler that checks enum switches can report a status that has
    // no case.
    case CourseStatus::calibrating: break;
  }
  return QStringLiteral("CALIBRATING");
}

// Tries each status in turn and compares its text exactly, case included, so "failed" does not
// match "FAILED". The texts passed over are collected on the way; after a full loop without a
// match they form the complete list for the error message.
CourseStatus courseStatusFromText(const QString& text) {
  QStringList texts;
  for (auto status : kStatuses) {
    if (courseStatusText(status) == text) return status;
    texts << courseStatusText(status);
  }
  throw std::invalid_argument((QLatin1Char('`') + text + QStringLiteral("` is not one of the supported values: ") +
                               texts.join(QStringLiteral(", ")))
                                  .toStdString());
}

// Uses the numeric value of the status as an index, so the names must stay in the enum's order and
// the array must grow with it. For example newTrainingAvailable has the value 4 and picks the
// fifth name.
QString toString(CourseStatus status) {
  static const std::array<const char*, 10> names = {
      "inProgress", "completed", "progressWasReset", "canceled",           "newTrainingAvailable",
      "tryAgain",   "timer",     "locked",           "deviceDisconnected", "calibrating"};
  return QStringLiteral("CourseStatus.") + QLatin1String(names[static_cast<std::size_t>(status)]);
}

// Writes three digits of milliseconds, so 08:00 UTC on 1 May 2024 becomes
// "2024-05-01T08:00:00.000Z". A local time gets no suffix, which optDateTime again takes as local.
QString isoDateTime(const QDateTime& at) {
  QString text = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
  if (at.timeSpec() == Qt::UTC) text += QLatin1Char('Z');
  return text;
}

Progress Progress::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Progress");
  // The values are matched to fields by position. The two averages are neighbours of the same
  // type, so exchanging them would compile and silently mix up the results.
  return {text(o, "timezoneOffset"),        text(o, "finishedAt"),         integer(o, "trainingResultPercent"),
          real(o, "trainingRelaxationAvg"), real(o, "sessionBaselineAvg"), flag(o, "isSuccessful")};
}

OrderedJson Progress::toJson() const {
  return OrderedJson{{"timezoneOffset", timezoneOffset.toStdString()}, {"finishedAt", finishedAt.toStdString()},
                     {"trainingResultPercent", trainingResultPercent}, {"trainingRelaxationAvg", trainingRelaxationAvg},
                     {"sessionBaselineAvg", sessionBaselineAvg},       {"isSuccessful", isSuccessful}};
}

QString Progress::toString() const {
  return describe(QStringLiteral("Progress"), {{"timezoneOffset", show(timezoneOffset)},
                                               {"finishedAt", show(finishedAt)},
                                               {"trainingResultPercent", show(trainingResultPercent)},
                                               {"trainingRelaxationAvg", show(trainingRelaxationAvg)},
                                               {"sessionBaselineAvg", show(sessionBaselineAvg)},
                                               {"isSuccessful", show(isSuccessful)}});
}

Training Training::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Training");
  // The fields up to progresses are required. Retries, the two flags and focusState fall back to 0
  // or false, and since toJson always writes them, a record read without these keys gains them
  // when written again. The averages and the timer stay empty when absent.
  return {text(o, "uuid"),
          text(o, "name"),
          text(o, "description"),
          integer(o, "duration"),
          integer(o, "retryDelayHours"),
          integer(o, "delay"),
          list<Progress>(*array(o, "progresses", true), "progresses"),
          optInt(o, "retries").value_or(0),
          optFlag(o, "isFinished").value_or(false),
          optFlag(o, "isSuccessful").value_or(false),
          optInt(o, "focusState").value_or(0),
          optReal(o, "trainingRelaxationAvg"),
          optReal(o, "sessionBaselineAvg"),
          optDateTime(o, "timer")};
}

OrderedJson Training::toJson() const {
  OrderedJson out{{"uuid", uuid.toStdString()},
                  {"name", name.toStdString()},
                  {"description", description.toStdString()},
                  {"duration", duration},
                  {"retryDelayHours", retryDelayHours},
                  {"delay", delay},
                  {"progresses", jsonList(progresses)},
                  {"retries", retries},
                  {"isFinished", isFinished},
                  {"isSuccessful", isSuccessful},
                  {"focusState", focusState}};
  putOpt(out, "trainingRelaxationAvg", trainingRelaxationAvg);
  putOpt(out, "sessionBaselineAvg", sessionBaselineAvg);
  // Must be the counterpart of optDateTime, which reads this text back.
  if (timer) out["timer"] = isoDateTime(*timer).toStdString();
  return out;
}

QString Training::toString() const {
  return describe(QStringLiteral("Training"), {{"uuid", show(uuid)},
                                               {"name", show(name)},
                                               {"description", show(description)},
                                               {"duration", show(duration)},
                                               {"retryDelayHours", show(retryDelayHours)},
                                               {"delay", show(delay)},
                                               {"progresses", show(progresses)},
                                               {"retries", show(retries)},
                                               {"isFinished", show(isFinished)},
                                               {"isSuccessful", show(isSuccessful)},
                                               {"focusState", show(focusState)},
                                               {"trainingRelaxationAvg", show(trainingRelaxationAvg)},
                                               {"sessionBaselineAvg", show(sessionBaselineAvg)},
                                               {"timer", timer ? isoDateTime(*timer) : QStringLiteral("null")}});
}

ProfileCourse ProfileCourse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ProfileCourse");
  // Unlike a training's timer, finishedAt stays plain text here, so its format is not checked.
  return {integer(o, "trainingsCompletedCount"), optText(o, "finishedAt"), optStatus(o, "status")};
}

OrderedJson ProfileCourse::toJson() const {
  OrderedJson out{{"trainingsCompletedCount", trainingsCompletedCount}};
  putOpt(out, "finishedAt", finishedAt);
  putStatus(out, "status", status);
  return out;
}

QString ProfileCourse::toString() const {
  return describe(QStringLiteral("ProfileCourse"), {{"trainingsCompletedCount", show(trainingsCompletedCount)},
                                                    {"finishedAt", show(finishedAt)},
                                                    {"status", showStatus(status)}});
}

CourseData CourseData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "CourseData");
  // Both lists are required, whereas a missing completed count becomes 0 and a missing status
  // stays empty. A status text that is not supported makes the whole read throw.
  return {text(o, "uuid"),
          text(o, "name"),
          text(o, "description"),
          integer(o, "retryDelayHours"),
          integer(o, "timeToFailHours"),
          integer(o, "trainingsTotalCount"),
          optInt(o, "trainingsCompletedCount").value_or(0),
          optStatus(o, "status"),
          list<Training>(*array(o, "trainings", true), "trainings"),
          list<ProfileCourse>(*array(o, "profileCourses", true), "profileCourses")};
}

OrderedJson CourseData::toJson() const {
  OrderedJson out{{"uuid", uuid.toStdString()},
                  {"name", name.toStdString()},
                  {"description", description.toStdString()},
                  {"retryDelayHours", retryDelayHours},
                  {"timeToFailHours", timeToFailHours},
                  {"trainingsTotalCount", trainingsTotalCount},
                  {"trainingsCompletedCount", trainingsCompletedCount}};
  // Set before the two lists so that the keys are added in field order; an absent status adds no
  // key.
  putStatus(out, "status", status);
  out["trainings"] = jsonList(trainings);
  out["profileCourses"] = jsonList(profileCourses);
  return out;
}

QString CourseData::toString() const {
  return describe(QStringLiteral("CourseData"), {{"uuid", show(uuid)},
                                                 {"name", show(name)},
                                                 {"description", show(description)},
                                                 {"retryDelayHours", show(retryDelayHours)},
                                                 {"timeToFailHours", show(timeToFailHours)},
                                                 {"trainingsTotalCount", show(trainingsTotalCount)},
                                                 {"trainingsCompletedCount", show(trainingsCompletedCount)},
                                                 {"status", showStatus(status)},
                                                 {"trainings", show(trainings)},
                                                 {"profileCourses", show(profileCourses)}});
}

CourseResponse CourseResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "CourseResponse");
  // The json_record qualifier is needed because inside this class the plain name list means the
  // data member, which hides the function template.
  return {json_record::list<CourseData>(*array(o, "list", true), "list"), optFlag(o, "success").value_or(false)};
}

OrderedJson CourseResponse::toJson() const { return OrderedJson{{"list", jsonList(list)}, {"success", success}}; }

QString CourseResponse::toString() const {
  return describe(QStringLiteral("CourseResponse"), {{"list", show(list)}, {"success", show(success)}});
}

// Uses putOrNull throughout, so a value the caller has not set still reaches the server as an
// explicit null. Replacing a call with putOpt would drop the key.
OrderedJson ProfileCourseProgressRequest::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOrNull(out, "externalSessionId", externalSessionId);
  putOrNull(out, "courseUuid", courseUuid);
  putOrNull(out, "trainingUuid", trainingUuid);
  putOrNull(out, "finishedAt", finishedAt);
  putOrNull(out, "isSuccessful", isSuccessful);
  putOrNull(out, "sessionBaselineAvg", sessionBaselineAvg);
  putOrNull(out, "trainingRelaxationAvg", trainingRelaxationAvg);
  putOrNull(out, "trainingResultPercent", trainingResultPercent);
  putOrNull(out, "externalUuid", externalUuid);
  return out;
}

ProfileCourseProgressData ProfileCourseProgressData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ProfileCourseProgressData");
  return {optInt(o, "attemptsCount"), optInt(o, "trainingsCompletedCount"), optInt(o, "trainingsTotalCount")};
}

OrderedJson ProfileCourseProgressData::toJson() const {
  // Starts as an empty object because all three counts may be absent; the result is then still an
  // object, as fromJson requires.
  OrderedJson out = OrderedJson::object();
  putOpt(out, "attemptsCount", attemptsCount);
  putOpt(out, "trainingsCompletedCount", trainingsCompletedCount);
  putOpt(out, "trainingsTotalCount", trainingsTotalCount);
  return out;
}

QString ProfileCourseProgressData::toString() const {
  return describe(QStringLiteral("ProfileCourseProgressData"),
                  {{"attemptsCount", show(attemptsCount)},
                   {"trainingsCompletedCount", show(trainingsCompletedCount)},
                   {"trainingsTotalCount", show(trainingsTotalCount)}});
}

ProfileCourseProgressResponse ProfileCourseProgressResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ProfileCourseProgressResponse");
  return {ProfileCourseProgressData::fromJson(*object(o, "data", true)), optFlag(o, "success").value_or(false)};
}

OrderedJson ProfileCourseProgressResponse::toJson() const {
  return OrderedJson{{"data", data.toJson()}, {"success", success}};
}

QString ProfileCourseProgressResponse::toString() const {
  return describe(QStringLiteral("ProfileCourseProgressResponse"), {{"data", show(data)}, {"success", show(success)}});
}

// A request left untouched carries levelStarted as 1, its default in the header, and null for the
// other keys. Times are sent as the text the caller supplies.
OrderedJson QuickTrainingResultsAddRequest::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOrNull(out, "quickTrainingUuid", quickTrainingUuid);
  putOrNull(out, "externalSessionId", externalSessionId);
  putOrNull(out, "externalUuid", externalUuid);
  putOrNull(out, "startAt", startAt);
  putOrNull(out, "finishedAt", finishedAt);
  putOrNull(out, "resultPercent", resultPercent);
  putOrNull(out, "levelStarted", levelStarted);
  putOrNull(out, "alpha", alpha);
  putOrNull(out, "beta", beta);
  putOrNull(out, "relaxBaseline", relaxBaseline);
  return out;
}

}  // namespace api
