/*
 * Converts the token refresh answer to and from JSON, treating each field except the success flag
 * as optional on both sides.
 */
#include "app/models/network/refresh_records.h"

namespace api {
using namespace json_record;

RefreshResponse RefreshResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "RefreshResponse");
  return {optText(o, "refreshToken"), optText(o, "accessToken"),      optText(o, "userAgent"),
          optInt(o, "userId"),        optText(o, "externalDeviceId"), optFlag(o, "success").value_or(false)};
}

OrderedJson RefreshResponse::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "refreshToken", refreshToken);
  putOpt(out, "accessToken", accessToken);
  putOpt(out, "userAgent", userAgent);
  // Presence decides, not the value: a user id of 0 is written.
  putOpt(out, "userId", userId);
  putOpt(out, "externalDeviceId", externalDeviceId);
  out["success"] = success;
  return out;
}

QString RefreshResponse::toString() const {
  // The four-argument arg() substitutes in a single pass, so a "%2" inside the user agent text
  // stays as it is.
  return QStringLiteral("RefreshResponse(userAgent: %1, userId: %2, externalDeviceId: %3, success: %4)")
      .arg(show(userAgent), show(userId), show(externalDeviceId), show(success));
}

}  // namespace api
