/*
 * Converts the user's profile, its nested entries and the update body between JSON and value
 * records. Reading runs from ProfileResponse through ProfileData down to Setting and Onboarding,
 * each level checking that it got an object before taking fields, and writing walks the same tree
 * back. Absent optional fields are left out on writing, except in ProfileUpdateRequest, which
 * writes null. Plain flags and numbers fall back to false or 0, so a record read from sparse JSON
 * can write more keys than it was given.
 */
#include "app/models/network/profile_records.h"

#include <array>

namespace api {
using namespace json_record;

namespace {

// The values the text lookup tries, in this order. A new enum value must be added here as well as
// to the name switch, or its text will read back as unknown.
constexpr std::array<OperationSystem, 5> kOperationSystems = {OperationSystem::win, OperationSystem::mac,
                                                              OperationSystem::ios, OperationSystem::android,
                                                              OperationSystem::unknown};

// Reads an optional nested record. An absent or null key gives an empty optional, but a present
// value that is not an object throws instead of being ignored.
template <typename T>
std::optional<T> nested(const OrderedJson& o, const char* key) {
  if (const auto* value = object(o, key, false)) return T::fromJson(*value);
  return std::nullopt;
}

// Leaves the key out when the record is absent; a present record whose fields are all empty is
// still written, as an object.
template <typename T>
void putNested(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = value->toJson();
}

// Picks the new value when a change was given. For optional fields T is itself an optional, so
// there are three cases: an empty outer optional keeps the old value, an outer one holding an
// empty inner one clears it, and one holding text replaces it.
template <typename T>
T changed(const std::optional<T>& change, const T& old) {
  return change ? *change : old;
}

}  // namespace

// These names are also the JSON values of "os", and the reverse lookup compares against them, so
// changing one changes both what is written and what is recognised.
QString operationSystemName(OperationSystem os) {
  switch (os) {
    case OperationSystem::win: return QStringLiteral("win");
    case OperationSystem::mac: return QStringLiteral("mac");
    case OperationSystem::ios: return QStringLiteral("ios");
    case OperationSystem::android: return QStringLiteral("android");
    case OperationSystem::unknown: break;
  }
  return QStringLiteral("unknown");
}

// Works by comparing with operationSystemName, so the two directions cannot drift apart: "mac"
// gives mac, while "Mac" matches nothing and gives unknown.
OperationSystem _operationSystemFromString(const std::optional<QString>& text) {
  if (!text) return OperationSystem::unknown;
  for (auto os : kOperationSystems)
    if (operationSystemName(os) == *text) return os;
  return OperationSystem::unknown;
}

UUIDItem UUIDItem::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  // The braces fill the fields by position, so the reads must follow the order in which the struct
  // declares them. The same holds for the other fromJson methods here.
  return {optText(o, "uuid"), optText(o, "name"), optInt(o, "order").value_or(0)};
}

OrderedJson UUIDItem::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "uuid", uuid);
  putOpt(out, "name", name);
  out["order"] = order;
  return out;
}

QString UUIDItem::toString() const {
  return describe(QStringLiteral("UUIDItem"), {{"uuid", show(uuid)}, {"name", show(name)}, {"order", show(order)}});
}

IDItem IDItem::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, recordName);
  // A missing "id" becomes 0 and can't be told apart afterwards from an entry that really has id
  // 0.
  return {optInt(o, "id").value_or(0), optText(o, "name"), optText(o, "uuid")};
}

OrderedJson IDItem::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["id"] = id;
  putOpt(out, "name", name);
  putOpt(out, "uuid", uuid);
  return out;
}

QString IDItem::toString() const {
  return describe(QStringLiteral("IDItem"), {{"id", show(id)}, {"name", show(name)}, {"uuid", show(uuid)}});
}

// The result's `os` is never empty, because the lookup returns unknown for absent or unrecognised
// text. Such a record therefore writes "os" as "unknown" even if the JSON it came from had no such
// key.
Onboarding Onboarding::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "Onboarding");
  return {optFlag(o, "iaf").value_or(false),
          optFlag(o, "learnCalibration").value_or(false),
          optFlag(o, "productivityOnline").value_or(false),
          optFlag(o, "productivityOffline").value_or(false),
          optText(o, "languageCode"),
          optText(o, "appVersion"),
          optText(o, "firmware"),
          optText(o, "serial"),
          optText(o, "formFactor"),
          _operationSystemFromString(optText(o, "os"))};
}

OrderedJson Onboarding::toJson() const {
  OrderedJson out = OrderedJson::object();
  out["iaf"] = iaf;
  out["learnCalibration"] = learnCalibration;
  out["productivityOnline"] = productivityOnline;
  out["productivityOffline"] = productivityOffline;
  putOpt(out, "languageCode", languageCode);
  putOpt(out, "appVersion", appVersion);
  putOpt(out, "firmware", firmware);
  putOpt(out, "serial", serial);
  putOpt(out, "formFactor", formFactor);
  // Only a record built in code can have no `os`; then the key is left out.
  if (os) out["os"] = operationSystemName(*os).toStdString();
  return out;
}

// The system is shown with its enum prefix, for example "OperationSystem.win", whereas the JSON
// form holds just "win".
QString Onboarding::toString() const {
  return describe(
      QStringLiteral("Onboarding"),
      {{"iaf", show(iaf)},
       {"learnCalibration", show(learnCalibration)},
       {"productivityOnline", show(productivityOnline)},
       {"productivityOffline", show(productivityOffline)},
       {"languageCode", show(languageCode)},
       {"appVersion", show(appVersion)},
       {"firmware", show(firmware)},
       {"serial", show(serial)},
       {"formFactor", show(formFactor)},
       {"os", os ? QStringLiteral("OperationSystem.") + operationSystemName(*os) : QStringLiteral("null")}});
}

// Builds a new record and leaves this one untouched. The entries are positional, so a field added
// to Onboarding needs a matching entry here and in OnboardingChanges.
Onboarding Onboarding::copyWith(const OnboardingChanges& c) const {
  return {changed(c.iaf, iaf),
          changed(c.learnCalibration, learnCalibration),
          changed(c.productivityOnline, productivityOnline),
          changed(c.productivityOffline, productivityOffline),
          changed(c.languageCode, languageCode),
          changed(c.appVersion, appVersion),
          changed(c.firmware, firmware),
          changed(c.serial, serial),
          changed(c.formFactor, formFactor),
          changed(c.os, os)};
}

// Takes up "onboarding" alone; other keys of the settings object are not kept and so are gone when
// the record is written again.
Setting Setting::fromJson(const OrderedJson& json) {
  return {nested<Onboarding>(requireObject(json, "Setting"), "onboarding")};
}

OrderedJson Setting::toJson() const {
  OrderedJson out = OrderedJson::object();
  putNested(out, "onboarding", onboarding);
  return out;
}

QString Setting::toString() const { return describe(QStringLiteral("Setting"), {{"onboarding", show(onboarding)}}); }

// An empty object is a valid profile with every field absent. A nested entry of the wrong JSON
// type fails the whole read.
ProfileData ProfileData::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ProfileData");
  return {optText(o, "uuid"),
          optText(o, "firstName"),
          optText(o, "lastName"),
          optText(o, "email"),
          optText(o, "avatarUrl"),
          nested<IDItem>(o, "country"),
          nested<UUIDItem>(o, "gender"),
          nested<UUIDItem>(o, "ageGroup"),
          nested<Setting>(o, "setting")};
}

OrderedJson ProfileData::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOpt(out, "uuid", uuid);
  putOpt(out, "firstName", firstName);
  putOpt(out, "lastName", lastName);
  putOpt(out, "email", email);
  putOpt(out, "avatarUrl", avatarUrl);
  putNested(out, "country", country);
  putNested(out, "gender", gender);
  putNested(out, "ageGroup", ageGroup);
  putNested(out, "setting", setting);
  return out;
}

QString ProfileData::toString() const {
  return describe(QStringLiteral("ProfileData"), {{"uuid", show(uuid)},
                                                  {"firstName", show(firstName)},
                                                  {"lastName", show(lastName)},
                                                  {"email", show(email)},
                                                  {"avatarUrl", show(avatarUrl)},
                                                  {"country", show(country)},
                                                  {"gender", show(gender)},
                                                  {"ageGroup", show(ageGroup)},
                                                  {"setting", show(setting)}});
}

ProfileResponse ProfileResponse::fromJson(const OrderedJson& json) {
  const auto& o = requireObject(json, "ProfileResponse");
  // The dereference relies on `required` being true: a missing or null "data" throws before a null
  // pointer could come back.
  return {ProfileData::fromJson(*object(o, "data", true)), optFlag(o, "success").value_or(false)};
}

// A braced list in which each element is a pair starting with a string becomes a JSON object, not
// an array.
OrderedJson ProfileResponse::toJson() const { return OrderedJson{{"data", data.toJson()}, {"success", success}}; }

QString ProfileResponse::toString() const {
  return describe(QStringLiteral("ProfileResponse"), {{"data", show(data)}, {"success", show(success)}});
}

// Absent values are sent as explicit nulls, so the seven keys are present whatever the caller
// filled in. With just firstName set, the other six are null.
OrderedJson ProfileUpdateRequest::toJson() const {
  OrderedJson out = OrderedJson::object();
  putOrNull(out, "genderUuid", genderUuid);
  putOrNull(out, "ageGroupUuid", ageGroupUuid);
  putOrNull(out, "firstName", firstName);
  putOrNull(out, "lastName", lastName);
  putOrNull(out, "countryUuid", countryUuid);
  // Copied in as it stands, without passing through Setting, so the caller decides which keys it
  // holds.
  putOrNull(out, "setting", setting);
  putOrNull(out, "externalUuid", externalUuid);
  return out;
}

}  // namespace api
