/*
 * Reads and writes the general answer record, omitting absent data but always writing success.
 */
#include "app/models/network/default_response.h"

namespace api {
using namespace json_record;

DefaultResponse DefaultResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "DefaultResponse");
  return {optText(o, "data"), optFlag(o, "success").value_or(false)};
}

OrderedJson DefaultResponse::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "data", data);
  out["success"] = success;
  return out;
}

QString DefaultResponse::toString() const {
  // Both values go through one arg call, so a "%2" inside data is not taken for a placeholder.
  return QStringLiteral("DefaultResponse(data: %1, success: %2)").arg(show(data), show(success));
}

}  // namespace api
