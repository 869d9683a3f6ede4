/*
 * Writes the course model's records as JSON and as readable text, and decides from the training
 * timers whether a course's pause is over. A BciCourse nests its trainings in both forms, and an
 * absent status is left out of the JSON but printed as "null" in the text. The header's hash
 * methods pass the toJson result to api::recordHash, so changing a key, a value's form or the set
 * of fields also changes what is hashed. The enum helpers rely on declaration order, so the enums
 * and the code here must change together.
 */
#include "app/models/training/course.h"

#include "app/utils/instant.h"

using api::OrderedJson;
using namespace api::json_record;

// The index is the declaration position, and BciCourse::toJson writes it out, so reordering the
// enum changes the JSON of existing course types.
int courseTypeIndex(CourseType type) { return static_cast<int>(type); }

// Only stressResistance is tested, so a third course type would print as threeTrainingsForTest
// until it gets a branch of its own.
QString toString(CourseType type) {
  return type == CourseType::stressResistance ? QStringLiteral("CourseType.stressResistance")
                                              : QStringLiteral("CourseType.threeTrainingsForTest");
}

// The table follows the enum's declaration order: failedStart has value 6 and picks the seventh
// entry. The lookup has no range check, so a new state needs its name at the same position here.
QString stressCourseStateName(StressCourseState state) {
  static const char* const names[] = {"good", "failed", "available", "perfect", "locked", "start", "failedStart"};
  return QLatin1String(names[static_cast<int>(state)]);
}

QString toString(StressCourseState state) {
  return QStringLiteral("StressCourseState.") + stressCourseStateName(state);
}

namespace {

QString showStatus(const std::optional<api::CourseStatus>& status) {
  return status ? api::toString(*status) : QStringLiteral("null");
}

// The key is left out when there is no status, not written as null. Callers run this at the
// field's own place while building the object, because OrderedJson keeps keys in insertion order.
// The JSON text comes from courseStatusText, whereas showStatus uses api::toString.
void putStatus(OrderedJson& json, const std::optional<api::CourseStatus>& status) {
  if (status) json["status"] = api::courseStatusText(*status).toStdString();
}

}  // namespace

OrderedJson BciTraining::toJson() const {
  OrderedJson json{{"retries", retries},
                   {"uuid", uuid.toStdString()},
                   {"duration", duration},
                   {"delay", delay},
                   {"retryDelayHours", retryDelayHours},
                   {"progresses", jsonList(progresses)},
                   {"isFinished", isFinished},
                   {"isSuccessful", isSuccessful},
                   {"trainingRelaxationAvg", trainingRelaxationAvg},
                   {"sessionBaselineAvg", sessionBaselineAvg},
                   {"focusState", focusState}};
  // An optional field can't go in the initializer list, which would always create its key, so it
  // is added afterwards; being the last field, it still lands in field order.
  putOpt(json, "timer", timer);
  return json;
}

QString BciTraining::toString() const {
  return describe(QStringLiteral("BciTraining"), {{"retries", show(retries)},
                                                  {"uuid", show(uuid)},
                                                  {"duration", show(duration)},
                                                  {"delay", show(delay)},
                                                  {"retryDelayHours", show(retryDelayHours)},
                                                  {"progresses", show(progresses)},
                                                  {"isFinished", show(isFinished)},
                                                  {"isSuccessful", show(isSuccessful)},
                                                  {"trainingRelaxationAvg", show(trainingRelaxationAvg)},
                                                  {"sessionBaselineAvg", show(sessionBaselineAvg)},
                                                  {"focusState", show(focusState)},
                                                  {"timer", show(timer)}});
}

// Qt reports unreadable text, including an empty string, as an invalid QDateTime. Turning that
// into nullopt lets isReady pass over such a timer instead of calculating with it.
std::optional<QDateTime> readTimer(const QString& text) {
  QDateTime at = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!at.isValid()) return std::nullopt;
  return at;
}

bool BciCourse::isReady() const {
  for (const auto& training : trainings) {
    if (!training.timer) continue;
    const auto at = readTimer(*training.timer);
    if (!at) continue;
    // The difference is positive while the timer lies ahead and negative once it has passed.
    // msecsTo compares the two as instants, so a timer that names another zone is still measured
    // correctly.
    const qint64 ms = app::toLocalDateTime(app::wallClockNow()).msecsTo(*at);
    // A timer that passed 999 ms ago gives -999 / 1000 = 0, not ready yet; 1500 ms ago gives -1,
    // ready; 90 seconds ahead gives 90, not ready. Returning here means later trainings are not
    // looked at, even if their timers have passed.
    return ms / 1000 < 0;  // whole seconds, truncated toward zero
  }
  return false;
}

OrderedJson BciCourse::toJson() const {
  // The index is written as a JSON string, so threeTrainingsForTest appears as "1" in quotes, not
  // as a number.
  OrderedJson json{{"courseType", std::to_string(courseTypeIndex(courseType))},
                   {"name", name.toStdString()},
                   {"uuid", uuid.toStdString()},
                   {"retryDelayHours", retryDelayHours},
                   {"timeToFailHours", timeToFailHours},
                   {"trainingsTotalCount", trainingsTotalCount},
                   {"trainingsCompletedCount", trainingsCompletedCount}};
  // Comes between the list and the trainings so that "status", when present, keeps its place
  // before "trainings".
  putStatus(json, status);
  json["trainings"] = jsonList(trainings);
  return json;
}

QString BciCourse::toString() const {
  // The leading :: is needed because inside this member the name toString finds the member
  // function, which hides the overloads for the enums.
  return describe(QStringLiteral("BciCourse"), {{"courseType", ::toString(courseType)},
                                                {"name", show(name)},
                                                {"uuid", show(uuid)},
                                                {"retryDelayHours", show(retryDelayHours)},
                                                {"timeToFailHours", show(timeToFailHours)},
                                                {"trainingsTotalCount", show(trainingsTotalCount)},
                                                {"trainingsCompletedCount", show(trainingsCompletedCount)},
                                                {"status", showStatus(status)},
                                                {"trainings", show(trainings)}});
}

OrderedJson StressCourse::toJson() const {
  OrderedJson json{
      {"state", stressCourseStateName(state).toStdString()}, {"focusState", focusState}, {"retries", retries}};
  // The optional status is the fourth field, so only three keys fit in the initializer list and
  // the rest are assigned one by one after it. Without a status, "level" directly follows
  // "retries".
  putStatus(json, status);
  json["level"] = level;
  json["timeToRetry"] = timeToRetry;
  json["isFinished"] = isFinished;
  json["isDeviceConnected"] = isDeviceConnected;
  json["lastTrainingRelaxationAvg"] = lastTrainingRelaxationAvg;
  json["lastBaseline"] = lastBaseline;
  json["courseUUid"] = courseUUid.toStdString();
  json["trainingUUid"] = trainingUUid.toStdString();
  json["trainingDuration"] = trainingDuration;
  json["lastCard"] = lastCard;
  json["isFirst"] = isFirst;
  json["delay"] = delay;
  json["retryDelayHours"] = retryDelayHours;
  return json;
}

QString StressCourse::toString() const {
  return describe(QStringLiteral("StressCourse"), {{"state", ::toString(state)},
                                                   {"focusState", show(focusState)},
                                                   {"retries", show(retries)},
                                                   {"status", showStatus(status)},
                                                   {"level", show(level)},
                                                   {"timeToRetry", show(timeToRetry)},
                                                   {"isFinished", show(isFinished)},
                                                   {"isDeviceConnected", show(isDeviceConnected)},
                                                   {"lastTrainingRelaxationAvg", show(lastTrainingRelaxationAvg)},
                                                   {"lastBaseline", show(lastBaseline)},
                                                   {"courseUUid", show(courseUUid)},
                                                   {"trainingUUid", show(trainingUUid)},
                                                   {"trainingDuration", show(trainingDuration)},
                                                   {"lastCard", show(lastCard)},
                                                   {"isFirst", show(isFirst)},
                                                   {"delay", show(delay)},
                                                   {"retryDelayHours", show(retryDelayHours)}});
}
