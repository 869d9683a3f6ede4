/*
 * Converts the uploaded session, score and state records to JSON and back. DbSession is lenient:
 * absent fields stay empty and are left out again on writing. The score and state records are
 * strict, and apart from heartRate a missing key makes the read throw. A scores request reads its
 * elements through SessionNFBs, so one bad sample rejects the whole batch.
 */
#include "app/models/network/session_records.h"

namespace api {
using namespace json_record;

// Absence of the calibration flag means success here, unlike the "success" flags of the answer
// records, which fall back to false. The times are kept as text and are not parsed or checked.
DbSession DbSession::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "DbSession");
  return {optText(o, "externalSessionId"),
          optText(o, "rateUuid"),
          optReal(o, "iaf"),
          optReal(o, "iapf"),
          optText(o, "startTime"),
          optText(o, "endTime"),
          optText(o, "timezoneOffset"),
          optFlag(o, "isCalibrationSuccessful").value_or(true),
          optInt(o, "ssoDeviceId"),
          optText(o, "userId")};
}

OrderedJson DbSession::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "externalSessionId", externalSessionId);
  putOpt(out, "rateUuid", rateUuid);
  putOpt(out, "iaf", iaf);
  putOpt(out, "iapf", iapf);
  putOpt(out, "startTime", startTime);
  putOpt(out, "endTime", endTime);
  putOpt(out, "timezoneOffset", timezoneOffset);
  out["isCalibrationSuccessful"] = isCalibrationSuccessful;
  putOpt(out, "ssoDeviceId", ssoDeviceId);
  putOpt(out, "userId", userId);
  return out;
}

// Braced initialisers are evaluated from left to right, so when several keys are missing the
// exception names the first one in this order. The many neighbouring doubles would also swap
// silently if two reads changed places.
SessionNFBs SessionNFBs::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "SessionNFBs");
  return {text(o, "detectedAt"),
          integer(o, "microTime"),
          integer(o, "score"),
          real(o, "alpha1"),
          real(o, "alpha2"),
          real(o, "beta"),
          real(o, "theta"),
          real(o, "accumulatedFatigue"),
          text(o, "externalUuid"),
          optReal(o, "heartRate"),
          real(o, "fatigueScore"),
          real(o, "gravityScore"),
          real(o, "concentrationScore"),
          real(o, "relaxationScore")};
}

OrderedJson SessionNFBs::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["detectedAt"] = detectedAt;
  out["microTime"] = microTime;
  out["score"] = score;
  out["alpha1"] = alpha1;
  out["alpha2"] = alpha2;
  out["beta"] = beta;
  out["theta"] = theta;
  out["accumulatedFatigue"] = accumulatedFatigue;
  out["externalUuid"] = externalUuid;
  // Left out when there is no reading, while the other measurements are written even when they are
  // 0.
  putOpt(out, "heartRate", heartRate);
  out["fatigueScore"] = fatigueScore;
  out["gravityScore"] = gravityScore;
  out["concentrationScore"] = concentrationScore;
  out["relaxationScore"] = relaxationScore;
  return out;
}

// "scores" must be present, but may be an empty array, which gives an empty vector.
SessionNFBsRequest SessionNFBsRequest::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "SessionNFBsRequest");
  return {text(o, "externalSessionId"), list<SessionNFBs>(*array(o, "scores", true), "scores")};
}

OrderedJson SessionNFBsRequest::toJson() const {
  OrderedJson items = OrderedJson::array();
  for (const auto& score : scores) items.push_back(score.toJson());
  return OrderedJson{{"externalSessionId", externalSessionId.toStdString()}, {"scores", std::move(items)}};
}

SessionStatesRequest SessionStatesRequest::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "SessionStatesRequest");
  // The map and the last two texts start empty and are filled in below, since the states need a
  // loop of their own.
  SessionStatesRequest request{
      text(o, "externalSessionId"), text(o, "detectedAt"), integer(o, "microTime"), {}, QString(), QString()};
  for (const auto& [key, value] : object(o, "states", true)->items()) {
    // Stricter than integer(): a value written as 3.0 is a JSON float and throws here, although
    // integer() would read it as 3.
    if (!value.is_number_integer() && !value.is_number_unsigned())
      throw JsonTypeError("\"states." + key + "\" is not an integer");
    request.states[QString::fromStdString(key)] = value.get<std::int64_t>();
  }
  // Read after the states, so a bad state value is reported before a missing "externalUuid" or
  // "type".
  request.externalUuid = text(o, "externalUuid");
  request.type = text(o, "type");
  return request;
}

// The map is sorted by key, so states are written in key order, whatever order they had when read:
// "b" then "a" comes out as "a" then "b".
OrderedJson SessionStatesRequest::toJson() const {
  OrderedJson statesJson = OrderedJson::object();
  for (const auto& [key, value] : states) statesJson[key.toStdString()] = value;
  OrderedJson out = OrderedJson::object();
  out["externalSessionId"] = externalSessionId;
  out["detectedAt"] = detectedAt;
  out["microTime"] = microTime;
  out["states"] = std::move(statesJson);
  out["externalUuid"] = externalUuid;
  out["type"] = type;
  return out;
}

}  // namespace api
