#pragma once

// The record conventions of the backend's JSON: one reader per field type, so that every
// record reads a field the same way. A key that is absent or null reads as absent; a
// present value of another JSON type throws JsonTypeError naming the key. Integers take
// any JSON number, truncated toward zero; reals take any JSON number.

#include <QString>
#include <QStringList>
#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace api {

using Json = nlohmann::json;
using OrderedJson = nlohmann::ordered_json;

// A body or field that does not fit its record.
class JsonTypeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A required value that is missing: a JSON null body, or a required key absent or null.
class NullValueError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

namespace json_record {

// The object a record is read from; throws JsonTypeError when `json` is not an object
// and NullValueError when it is null.
const OrderedJson& requireObject(const OrderedJson& json, const char* record);

std::optional<QString> optText(const OrderedJson& object, const char* key);
std::optional<std::int64_t> optInt(const OrderedJson& object, const char* key);
std::optional<double> optReal(const OrderedJson& object, const char* key);
std::optional<bool> optFlag(const OrderedJson& object, const char* key);

// Required forms: an absent or null key throws JsonTypeError.
QString text(const OrderedJson& object, const char* key);
std::int64_t integer(const OrderedJson& object, const char* key);
double real(const OrderedJson& object, const char* key);
bool flag(const OrderedJson& object, const char* key);
// The nested value of a key that must hold an object (absent or null: nullopt when
// `required` is false, else JsonTypeError).
const OrderedJson* object(const OrderedJson& object, const char* key, bool required);
const OrderedJson* array(const OrderedJson& object, const char* key, bool required);

// Elements of an array field through a record's fromJson; each must be an object.
template <typename T>
std::vector<T> list(const OrderedJson& items, const char* key) {
  std::vector<T> out;
  for (const auto& item : items) {
    if (!item.is_object()) throw JsonTypeError(std::string("element of \"") + key + "\" is not an object");
    out.push_back(T::fromJson(item));
  }
  return out;
}

// Writes `value` under `key` unless it is absent.
template <typename T>
void putOpt(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value) out[key] = *value;
}
void putOpt(OrderedJson& out, const char* key, const std::optional<QString>& value);

// Writes `value` under `key`, or null when it is absent.
template <typename T>
void putOrNull(OrderedJson& out, const char* key, const std::optional<T>& value) {
  if (value)
    out[key] = *value;
  else
    out[key] = nullptr;
}

// The JSON forms of a list's records, as an array.
template <typename T>
OrderedJson jsonList(const std::vector<T>& items) {
  OrderedJson out = OrderedJson::array();
  for (const auto& item : items) out.push_back(item.toJson());
  return out;
}

// The text form of a value inside a record's text form.
QString show(const std::optional<QString>& value);
QString show(const QString& value);
QString show(bool value);
QString show(std::int64_t value);
QString show(double value);
QString show(const OrderedJson& value);
template <typename T>
requires requires(const T& record) {
  { record.toString() } -> std::convertible_to<QString>;
}
QString show(const T& record) { return record.toString(); }
template <typename T>
QString show(const std::vector<T>& items) {
  QStringList texts;
  for (const auto& item : items) texts << show(item);
  return QLatin1Char('[') + texts.join(QStringLiteral(", ")) + QLatin1Char(']');
}
template <typename T>
QString show(const std::optional<T>& value) {
  return value ? show(*value) : QStringLiteral("null");
}

// A record's text form: its name, then in parentheses each field as "name: value",
// separated by ", ".
QString describe(const QString& record, std::initializer_list<std::pair<const char*, QString>> fields);

}  // namespace json_record

// A record's hash: its type and its JSON form, so that equal records hash equally.
std::size_t recordHash(const char* type, const OrderedJson& json);

}  // namespace api

// nlohmann's conversion of QString, as UTF-8 text.
namespace nlohmann {
template <>
struct adl_serializer<QString> {
  static void to_json(json& j, const QString& value) { j = value.toStdString(); }
  static void to_json(ordered_json& j, const QString& value) { j = value.toStdString(); }
  static void from_json(const json& j, QString& value) { value = QString::fromStdString(j.get<std::string>()); }
  static void from_json(const ordered_json& j, QString& value) { value = QString::fromStdString(j.get<std::string>()); }
};
}  // namespace nlohmann
