/*
 * Reads and writes two forms of a status answer: lists of versions grouped under a product name,
 * and a looser model with a free-form server object and a list of applications. Reading goes from
 * the outer record inwards, each level checking that it has an object before it takes its fields,
 * and an error thrown at any level leaves no partial result with the caller. Writing and the text
 * form follow the same nesting in the other direction.
 */
#include "app/models/network/status_records.h"

#include <QStringList>

namespace api {
using namespace json_record;

namespace {
// Joins the items' own toString results, giving "[a, b]" for two items and "[]" for none. It
// serves both ApplicationVersion and ApplicationModel, which only need a toString that returns
// text.
template <typename T>
QString showList(const std::vector<T>& items) {
  QStringList parts;
  for (const auto& item : items) parts << item.toString();
  return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
}  // namespace

// Filled by position, in the order of the declaration. Six of the eight fields are plain strings,
// so two swapped keys would compile unnoticed; only the two OS version fields may be absent.
ApplicationVersion ApplicationVersion::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ApplicationVersion");
  return {optText(o, "minimalOsVersion"), text(o, "version"), text(o, "name"),   text(o, "description"), text(o, "os"),
          optText(o, "osVersion"),        text(o, "latest"),  text(o, "minimal")};
}

OrderedJson ApplicationVersion::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "minimalOsVersion", minimalOsVersion);
  out["version"] = version;
  out["name"] = name;
  out["description"] = description;
  out["os"] = os;
  putOpt(out, "osVersion", osVersion);
  out["latest"] = latest;
  out["minimal"] = minimal;
  return out;
}

// All eight values go into one arg call, which replaces the markers in a single pass. With chained
// calls, a description holding "%5" would be taken for a marker and filled with a later value.
QString ApplicationVersion::toString() const {
  return QStringLiteral(
             "ApplicationVersion(minimalOsVersion: %1, version: %2, name: %3, description: %4, os: %5, "
             "osVersion: %6, latest: %7, minimal: %8)")
      .arg(show(minimalOsVersion), version, name, description, os, show(osVersion), latest, minimal);
}

ApplicationVersionData ApplicationVersionData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ApplicationVersionData");
  const auto* versions = object(o, "versions", true);
  ApplicationVersionData data;
  // Any product name is accepted, but each value must be an array; for an object under "firmware"
  // the error names "versions.firmware". An empty array keeps its product with no versions. The
  // map sorts by key, so "software" followed by "firmware" in the input is written back with
  // "firmware" first.
  for (const auto& [key, entries] : versions->items()) {
    if (!entries.is_array()) throw JsonTypeError("\"versions." + key + "\" is not an array");
    data.versions[QString::fromStdString(key)] = list<ApplicationVersion>(entries, "versions");
  }
  return data;
}

OrderedJson ApplicationVersionData::toJson() const {
  // Starting from an explicit object makes an empty map come out as {}; a default JSON value would
  // be null. The array below is created explicitly for the same reason, giving [] for a product
  // without versions.
  OrderedJson versionsJson = OrderedJson::object();
  for (const auto& [key, entries] : versions) {
    OrderedJson items = OrderedJson::array();
    for (const auto& entry : entries) items.push_back(entry.toJson());
    versionsJson[key.toStdString()] = std::move(items);
  }
  return OrderedJson{{"versions", std::move(versionsJson)}};
}

QString ApplicationVersionData::toString() const {
  QStringList parts;
  for (const auto& [key, entries] : versions) parts << key + QStringLiteral(": ") + showList(entries);
  return QStringLiteral("ApplicationVersionData(versions: {%1})").arg(parts.join(QStringLiteral(", ")));
}

// The fields are read left to right, so "success" is checked before "data". Both use the required
// readers, with no fallback to false as in the statistics responses.
ApplicationVersionResponse ApplicationVersionResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ApplicationVersionResponse");
  return {flag(o, "success"), ApplicationVersionData::fromJson(*object(o, "data", true))};
}

OrderedJson ApplicationVersionResponse::toJson() const {
  return OrderedJson{{"success", success}, {"data", data.toJson()}};
}

QString ApplicationVersionResponse::toString() const {
  return QStringLiteral("ApplicationVersionResponse(success: %1, data: %2)").arg(show(success), data.toString());
}

// Holds the same kind of fields as ApplicationVersion except "minimal", but in another order, with
// the optional ones last. The lists of keys in the two readers can't be exchanged.
ApplicationModel ApplicationModel::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ApplicationModel");
  return {text(o, "version"), text(o, "name"),         text(o, "description"),        text(o, "os"),
          text(o, "latest"),  optText(o, "osVersion"), optText(o, "minimalOsVersion")};
}

OrderedJson ApplicationModel::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["version"] = version;
  out["name"] = name;
  out["description"] = description;
  out["os"] = os;
  out["latest"] = latest;
  putOpt(out, "osVersion", osVersion);
  putOpt(out, "minimalOsVersion", minimalOsVersion);
  return out;
}

QString ApplicationModel::toString() const {
  return QStringLiteral(
             "ApplicationModel(version: %1, name: %2, description: %3, os: %4, latest: %5, osVersion: %6, "
             "minimalOsVersion: %7)")
      .arg(version, name, description, os, latest, show(osVersion), show(minimalOsVersion));
}

// Each field is set only when its key holds something, so an absent list stays distinct from an
// empty one. {"application": []} gives a present, empty vector, while {} leaves the optional
// empty. The server object is copied as raw JSON and its content is not checked.
VersionsModel VersionsModel::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "VersionsModel");
  VersionsModel model;
  if (const auto* server = object(o, "server", false)) model.server = *server;
  if (const auto* application = array(o, "application", false))
    model.application = list<ApplicationModel>(*application, "application");
  return model;
}

// Keeps that distinction: an absent list leaves out the key, an empty one is written as [].
OrderedJson VersionsModel::toJson() const {
  OrderedJson out = OrderedJson::object();
  if (server) out["server"] = *server;
  if (application) {
    OrderedJson items = OrderedJson::array();
    for (const auto& item : *application) items.push_back(item.toJson());
    out["application"] = std::move(items);
  }
  return out;
}

// The server object is shown as compact JSON on one line. An absent field reads "null", an empty
// application list "[]".
QString VersionsModel::toString() const {
  return QStringLiteral("VersionsModel(server: %1, application: %2)")
      .arg(server ? QString::fromStdString(server->dump()) : QStringLiteral("null"),
           application ? showList(*application) : QStringLiteral("null"));
}

}  // namespace api
