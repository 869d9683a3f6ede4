/*
 * Builds the JSON for work-rest cycle queries and for the body that reports a finished cycle, and
 * reads the statistics and availability answers. Requests are written only, straight from their
 * fields, with no check of ranges or of empty strings. Each answer consists of a response record
 * that unwraps a required "data" object and a data record that reads the values in it. No state is
 * kept between calls.
 */
#include "app/models/network/work_rest_records.h"

namespace api {
using namespace json_record;

// The count and the flag keep their JSON types and are not turned into text. A request whose
// fields were never set still writes all four keys: two empty strings, 1 and false.
OrderedJson WorkRestCycleStatsRequest::toJson() const {
  return OrderedJson{{"from", from.toStdString()},
                     {"to", to.toStdString()},
                     {"minimalCountForPeriod", minimalCountForPeriod},
                     {"isOffline", isOffline}};
}

// The first four keys are always present. A request with only its dates set asks for at least 5
// days and a cycle duration of at least 20.
OrderedJson WorkRestCycleStatsOfflineRequest::toJson() const {
  OrderedJson out{{"from", from.toStdString()},
                  {"to", to.toStdString()},
                  {"minimalDaysCountForPeriod", minimalDaysCountForPeriod},
                  {"minimalCycleDuration", minimalCycleDuration}};
  // Added after the fixed keys because a braced list can't leave out an entry.
  putOpt(out, "timezoneOffset", timezoneOffset);
  return out;
}

QString WorkRestCycleStatsOfflineRequest::toString() const {
  return describe(QStringLiteral("WorkRestCycleStatsOfflineRequest"),
                  {{"from", show(from)},
                   {"to", show(to)},
                   {"minimalDaysCountForPeriod", show(minimalDaysCountForPeriod)},
                   {"minimalCycleDuration", show(minimalCycleDuration)},
                   {"timezoneOffset", show(timezoneOffset)}});
}

// Nothing is optional here, so a field the caller forgot goes out as an empty string or 0 and
// can't be told from a real value. With durations in seconds, 25 minutes of work and 5 of rest are
// written as 1500 and 300.
OrderedJson WorkRestCycleAddRequest::toJson() const {
  return OrderedJson{{"externalSessionId", externalSessionId.toStdString()},
                     {"startTime", startTime.toStdString()},
                     {"fatigueBefore", fatigueBefore},
                     {"fatigueAfter", fatigueAfter},
                     {"restDuration", restDuration},
                     {"workDuration", workDuration},
                     {"externalUuid", externalUuid.toStdString()}};
}

// Only the count must be present: {"workRestCount": 0} is a full answer for a time without cycles
// and leaves the other five fields empty. Values are placed by position, and restDuration comes
// before workDuration; both have the same type, so a swap would not be caught by the compiler.
WorkRestCycleStatsData WorkRestCycleStatsData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "WorkRestCycleStatsData");
  return {integer(o, "workRestCount"), optInt(o, "restDuration"),  optInt(o, "workDuration"),
          optReal(o, "fatigueBefore"), optReal(o, "fatigueAfter"), optReal(o, "fatigueCoefficient")};
}

// Absent averages leave out their keys and are not written as 0, which would read as a measured
// value. The hash is taken from this form.
OrderedJson WorkRestCycleStatsData::toJson() const {
  OrderedJson out{{"workRestCount", workRestCount}};
  putOpt(out, "restDuration", restDuration);
  putOpt(out, "workDuration", workDuration);
  putOpt(out, "fatigueBefore", fatigueBefore);
  putOpt(out, "fatigueAfter", fatigueAfter);
  putOpt(out, "fatigueCoefficient", fatigueCoefficient);
  return out;
}

QString WorkRestCycleStatsData::toString() const {
  return describe(QStringLiteral("WorkRestCycleStatsData"), {{"workRestCount", show(workRestCount)},
                                                             {"restDuration", show(restDuration)},
                                                             {"workDuration", show(workDuration)},
                                                             {"fatigueBefore", show(fatigueBefore)},
                                                             {"fatigueAfter", show(fatigueAfter)},
                                                             {"fatigueCoefficient", show(fatigueCoefficient)}});
}

// Keeps nothing but "data": other keys beside it, such as a success flag, are ignored here and do
// not reappear in toJson.
WorkRestCycleStatsResponse WorkRestCycleStatsResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "WorkRestCycleStatsResponse");
  return {WorkRestCycleStatsData::fromJson(*object(o, "data", true))};
}

QString WorkRestCycleStatsResponse::toString() const {
  return describe(QStringLiteral("WorkRestCycleStatsResponse"), {{"data", show(data)}});
}

// The flag is taken from the answer and not worked out from the two counts. A count of 5 with a
// target of 5 and a false flag stays unavailable, so callers have to look at the flag itself.
WorkRestCycleOfflineAvailabilityData WorkRestCycleOfflineAvailabilityData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "WorkRestCycleOfflineAvailabilityData");
  return {integer(o, "workRestDaysCount"), integer(o, "workRestDaysTarget"), flag(o, "isOfflineAvailable")};
}

OrderedJson WorkRestCycleOfflineAvailabilityData::toJson() const {
  return OrderedJson{{"workRestDaysCount", workRestDaysCount},
                     {"workRestDaysTarget", workRestDaysTarget},
                     {"isOfflineAvailable", isOfflineAvailable}};
}

// Shows the counts beside the flag, so a text such as 3 of 5 days explains an unavailable state.
QString WorkRestCycleOfflineAvailabilityData::toString() const {
  return describe(QStringLiteral("WorkRestCycleOfflineAvailabilityData"),
                  {{"workRestDaysCount", show(workRestDaysCount)},
                   {"workRestDaysTarget", show(workRestDaysTarget)},
                   {"isOfflineAvailable", show(isOfflineAvailable)}});
}

// Relies on the required form of object for a non-null pointer, then leaves all checks of the
// values to the data record.
WorkRestCycleOfflineAvailabilityResponse WorkRestCycleOfflineAvailabilityResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "WorkRestCycleOfflineAvailabilityResponse");
  return {WorkRestCycleOfflineAvailabilityData::fromJson(*object(o, "data", true))};
}

QString WorkRestCycleOfflineAvailabilityResponse::toString() const {
  return describe(QStringLiteral("WorkRestCycleOfflineAvailabilityResponse"), {{"data", show(data)}});
}

}  // namespace api
