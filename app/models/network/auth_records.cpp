/*
 * Turns authentication request bodies into JSON and reads the answers back into values. Requests
 * only have toJson, while a response starts in fromJson, which insists on a JSON object before it
 * reads any field; its toJson then feeds the hash in the header, and toString builds the readable
 * text. Responses are filled by position, so the values in each returned brace list must follow
 * the field order of the header.
 */
#include "app/models/network/auth_records.h"

namespace api {
using namespace json_record;

OrderedJson SignInRequest::toJson() const {
  return OrderedJson{
      {"password", password.toStdString()}, {"email", email.toStdString()}, {"deviceId", deviceId.toStdString()}};
}

OrderedJson SignUpRequest::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "email", email);
  putOpt(out, "password", password);
  putOpt(out, "firstName", firstName);
  putOpt(out, "lastName", lastName);
  putOpt(out, "genderUuid", genderUuid);
  putOpt(out, "ageGroupUuid", ageGroupUuid);
  putOpt(out, "countryUuid", countryUuid);
  out["deviceId"] = deviceId.toStdString();
  return out;
}

OrderedJson EmailWithCodeRequest::toJson() const { return OrderedJson{{"email", email.toStdString()}, {"code", code}}; }

OrderedJson SetPasswordRequest::toJson() const {
  return OrderedJson{{"email", email.toStdString()}, {"code", code}, {"password", password.toStdString()}};
}

SignInResponse SignInResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "SignInResponse");
  // Both tokens have the same type, so swapping them here would still compile. A missing success
  // counts as false.
  return {optInt(o, "userId"), optText(o, "accessToken"), optText(o, "refreshToken"),
          optFlag(o, "success").value_or(false)};
}

// Includes both tokens, which toString omits, so the hash also covers answers that differ only in
// a token.
OrderedJson SignInResponse::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "userId", userId);
  putOpt(out, "accessToken", accessToken);
  putOpt(out, "refreshToken", refreshToken);
  out["success"] = success;
  return out;
}

QString SignInResponse::toString() const {
  return describe(QStringLiteral("SignInResponse"), {{"userId", show(userId)}, {"success", show(success)}});
}

SignUpResponse SignUpResponse::fromJson(const OrderedJson& json) {
  return {optFlag(requireObject(json, "SignUpResponse"), "success").value_or(false)};
}

QString SignUpResponse::toString() const {
  return describe(QStringLiteral("SignUpResponse"), {{"success", show(success)}});
}

DeviceVerificationData DeviceVerificationData::fromJson(const OrderedJson& json) {
  // An answer without isRestricted reads as false, that is, as a headset that may be used.
  return {optFlag(requireObject(json, "DeviceVerificationData"), "isRestricted").value_or(false)};
}

QString DeviceVerificationData::toString() const {
  return describe(QStringLiteral("DeviceVerificationData"), {{"isRestricted", show(isRestricted)}});
}

DeviceVerificationResponse DeviceVerificationResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "DeviceVerificationResponse");
  // The true argument makes "data" required, which is why the result can be dereferenced at once.
  return {DeviceVerificationData::fromJson(*object(o, "data", true)), optFlag(o, "success").value_or(false)};
}

OrderedJson DeviceVerificationResponse::toJson() const {
  return OrderedJson{{"data", data.toJson()}, {"success", success}};
}

QString DeviceVerificationResponse::toString() const {
  return describe(QStringLiteral("DeviceVerificationResponse"), {{"data", show(data)}, {"success", show(success)}});
}

}  // namespace api
