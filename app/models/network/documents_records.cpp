/*
 * Converts the legal-documents answer between JSON and value records, where DocumentsResponse
 * passes each element of its list to DocumentData, so one malformed element makes the whole read
 * throw.
 */
#include "app/models/network/documents_records.h"

namespace api {
using namespace json_record;

DocumentData DocumentData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "DocumentData");
  return {optText(o, "url"), optText(o, "name")};
}

OrderedJson DocumentData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "url", url);
  putOpt(out, "name", name);
  return out;
}

QString DocumentData::toString() const {
  return describe(QStringLiteral("DocumentData"), {{"url", show(url)}, {"name", show(name)}});
}

DocumentsResponse DocumentsResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "DocumentsResponse");
  // The qualified name is needed because the member `list` hides the function template of that
  // name here. An empty array is accepted, and an absent "success" reads as false.
  return {json_record::list<DocumentData>(*array(o, "list", true), "list"), optFlag(o, "success").value_or(false)};
}

OrderedJson DocumentsResponse::toJson() const { return OrderedJson{{"list", jsonList(list)}, {"success", success}}; }

QString DocumentsResponse::toString() const {
  return describe(QStringLiteral("DocumentsResponse"), {{"list", show(list)}, {"success", show(success)}});
}

}  // namespace api
