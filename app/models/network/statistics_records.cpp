/*
 * Turns statistics answers from JSON into plain value records and back, and writes the queries
 * that ask for them. Every reader passes its input through requireObject first and then picks the
 * fields by key; a response reader hands the nested "data" object or "list" array on to the record
 * inside it. The value records' toJson also feeds their hash, so a change to what is written
 * changes the hash too. Absent optional values stay absent all the way through and do not turn
 * into zero. Nothing is shared between calls, and no order of calls is needed.
 */
#include "app/models/network/statistics_records.h"

#include <QDateTime>
#include <stdexcept>

namespace api {
using namespace json_record;

// The braces fill the fields by position, so the order here must follow the declaration.
// totalCount, totalMinutes and rankPercentile have the same type; swapping two of them would still
// compile and would silently mix up the values.
StateStatisticsData StateStatisticsData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "StateStatisticsData");
  std::optional<OrderedJson> states;
  // The optional form of object gives a null pointer when there is nothing to read, and states
  // then stays empty. A present object is copied, since it belongs to the caller's JSON. An empty
  // {} counts as present and is written back as {}.
  if (const auto* value = object(o, "states", false)) states = *value;
  return {optInt(o, "totalCount"), optReal(o, "totalHours"), optInt(o, "totalMinutes"), optInt(o, "rankPercentile"),
          std::move(states)};
}

// A total of 0 is written while an absent one leaves its key out, so a reader of the output can
// tell "none" from "not known".
OrderedJson StateStatisticsData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "totalCount", totalCount);
  putOpt(out, "totalHours", totalHours);
  putOpt(out, "totalMinutes", totalMinutes);
  putOpt(out, "rankPercentile", rankPercentile);
  putOpt(out, "states", states);
  return out;
}

// Hands all five fields to describe, absent ones included, where toJson leaves those out.
QString StateStatisticsData::toString() const {
  return describe(QStringLiteral("StateStatisticsData"), {{"totalCount", show(totalCount)},
                                                          {"totalHours", show(totalHours)},
                                                          {"totalMinutes", show(totalMinutes)},
                                                          {"rankPercentile", show(rankPercentile)},
                                                          {"states", show(states)}});
}

// "data" is dereferenced with no null check, so this relies on the required form of object never
// returning null. Even an empty "data" object is enough, because each field inside it is optional;
// a missing "success" gives false.
StateStatisticsResponse StateStatisticsResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "StateStatisticsResponse");
  return {StateStatisticsData::fromJson(*object(o, "data", true)), optFlag(o, "success").value_or(false)};
}

OrderedJson StateStatisticsResponse::toJson() const {
  return OrderedJson{{"data", data.toJson()}, {"success", success}};
}

QString StateStatisticsResponse::toString() const {
  return describe(QStringLiteral("StateStatisticsResponse"), {{"data", show(data)}, {"success", show(success)}});
}

// "from" and "to" go out even when they are empty strings, so the caller has to fill them. The
// four optional keys follow in a fixed order when they are set.
OrderedJson PeriodRequest::toJson() const {
  OrderedJson out{{"from", from.toStdString()}, {"to", to.toStdString()}};
  putOpt(out, "step", step);
  putOpt(out, "type", type);
  putOpt(out, "timezoneOffset", timezoneOffset);
  putOpt(out, "limit", limit);
  return out;
}

// iaf comes before iapf here, the reverse of AvgIapfIafFromAllTimeData. Both are optional reals,
// so a line copied from one reader to the other would compile and exchange the two values.
// startTime is the one field that must be present, though it is read last.
AvgiAPFiAFByPeriodData AvgiAPFiAFByPeriodData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "AvgiAPFiAFByPeriodData");
  return {optText(o, "externalSessionId"), optReal(o, "iaf"), optReal(o, "iapf"), optText(o, "endTime"),
          text(o, "startTime")};
}

OrderedJson AvgiAPFiAFByPeriodData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "externalSessionId", externalSessionId);
  putOpt(out, "iaf", iaf);
  putOpt(out, "iapf", iapf);
  putOpt(out, "endTime", endTime);
  out["startTime"] = startTime.toStdString();
  return out;
}

QString AvgiAPFiAFByPeriodData::toString() const {
  return describe(QStringLiteral("AvgiAPFiAFByPeriodData"), {{"externalSessionId", show(externalSessionId)},
                                                             {"iaf", show(iaf)},
                                                             {"iapf", show(iapf)},
                                                             {"endTime", show(endTime)},
                                                             {"startTime", show(startTime)}});
}

// Text without a capital "T" is returned untouched, so "2024-03-05" and an empty string come back
// as they are. "2024-03-05T23:30:00Z" gives "05.03.24": the date is taken in the time's own
// offset, without conversion to local time. A text such as "Today" passes the "T" test, fails to
// parse and throws.
QString AvgiAPFiAFByPeriodDataEx::shortDate(const AvgiAPFiAFByPeriodData& data) {
  if (!data.startTime.contains(QLatin1Char('T'))) return data.startTime;
  const QDateTime parsed = QDateTime::fromString(data.startTime, Qt::ISODateWithMs);
  if (!parsed.isValid()) throw std::invalid_argument("Invalid date format: " + data.startTime.toStdString());
  return parsed.date().toString(QStringLiteral("dd.MM.yy"));
}

AvgiAPFiAFByPeriodResponse AvgiAPFiAFByPeriodResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "AvgiAPFiAFByPeriodResponse");
  // The qualification is needed: inside this struct the plain name list means the member, which
  // hides the json_record function.
  return {json_record::list<AvgiAPFiAFByPeriodData>(*array(o, "list", true), "list"),
          optFlag(o, "success").value_or(false)};
}

OrderedJson AvgiAPFiAFByPeriodResponse::toJson() const {
  return OrderedJson{{"list", jsonList(list)}, {"success", success}};
}

QString AvgiAPFiAFByPeriodResponse::toString() const {
  return describe(QStringLiteral("AvgiAPFiAFByPeriodResponse"), {{"list", show(list)}, {"success", show(success)}});
}

// Both values may be absent, so an empty object is a valid input and gives a record with no
// averages.
AvgIapfIafFromAllTimeData AvgIapfIafFromAllTimeData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "AvgIapfIafFromAllTimeData");
  return {optReal(o, "iapf"), optReal(o, "iaf")};
}

OrderedJson AvgIapfIafFromAllTimeData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "iapf", iapf);
  putOpt(out, "iaf", iaf);
  return out;
}

QString AvgIapfIafFromAllTimeData::toString() const {
  return describe(QStringLiteral("AvgIapfIafFromAllTimeData"), {{"iapf", show(iapf)}, {"iaf", show(iaf)}});
}

// Unlike the other responses, this one copies "success" as raw JSON and does not check its type: a
// number 1 stays 1 and a text stays a text. Only an absent or null value is replaced, by false.
// The end test must come before is_null, as the end iterator may not be dereferenced.
AvgIapfIafFromAllTimeResponse AvgIapfIafFromAllTimeResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "AvgIapfIafFromAllTimeResponse");
  auto success = o.find("success");
  return {AvgIapfIafFromAllTimeData::fromJson(*object(o, "data", true)),
          success == o.end() || success->is_null() ? OrderedJson(false) : *success};
}

// Writes success back with the JSON type it arrived with, so the hash also tells 1 from true.
OrderedJson AvgIapfIafFromAllTimeResponse::toJson() const {
  return OrderedJson{{"data", data.toJson()}, {"success", success}};
}

QString AvgIapfIafFromAllTimeResponse::toString() const {
  return describe(QStringLiteral("AvgIapfIafFromAllTimeResponse"), {{"data", show(data)}, {"success", show(success)}});
}

OrderedJson AcFatigueSlotRequest::toJson() const {
  OrderedJson out{{"from", from.toStdString()}, {"to", to.toStdString()}};
  putOpt(out, "minFatigue", minFatigue);
  putOpt(out, "timezoneOffset", timezoneOffset);
  return out;
}

// recordName is used for the error text here and for the hash, and SortResponse needs it from its
// item type. slotCount falls back to 1 only when no value was read; an explicit 0 stays 0.
AcFatigueSlotData AcFatigueSlotData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  return {optText(o, "startTime"), optText(o, "endTime"), optReal(o, "fatigue"), text(o, "groupDate"),
          optInt(o, "slotCount").value_or(1)};
}

// groupDate and slotCount are written in every case. Reading {"groupDate": "2024-03-05"} and
// writing it again therefore adds "slotCount": 1.
OrderedJson AcFatigueSlotData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "startTime", startTime);
  putOpt(out, "endTime", endTime);
  putOpt(out, "fatigue", fatigue);
  out["groupDate"] = groupDate.toStdString();
  out["slotCount"] = slotCount;
  return out;
}

QString AcFatigueSlotData::toString() const {
  return describe(QStringLiteral("AcFatigueSlotData"), {{"startTime", show(startTime)},
                                                        {"endTime", show(endTime)},
                                                        {"fatigue", show(fatigue)},
                                                        {"groupDate", show(groupDate)},
                                                        {"slotCount", show(slotCount)}});
}

}  // namespace api
