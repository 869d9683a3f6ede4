/*
 * Reads single fields out of JSON objects, turns values into text and hashes finished records. The
 * optional readers share one key lookup and check the JSON type before converting. The required
 * readers call their optional counterpart and throw when it yields nothing. No state is kept
 * between calls, but the returned references and pointers lead into the caller's JSON, which must
 * outlive them.
 */
#include "app/models/network/json_record.h"

#include <cmath>
#include <functional>

namespace api {
namespace json_record {
namespace {

// Folds a missing key and an explicit null into one null result, so the field readers need no null
// test of their own. On a JSON value that is not an object, find reports nothing found, which is
// why records call requireObject first.
const OrderedJson* present(const OrderedJson& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

// Being noreturn lets a reader end in this call without returning a value.
[[noreturn]] void wrongType(const char* key, const char* expected) {
  throw JsonTypeError(std::string("\"") + key + "\" is not " + expected);
}

[[noreturn]] void missing(const char* key) { throw JsonTypeError(std::string("\"") + key + "\" is missing or null"); }

}  // namespace

const OrderedJson& requireObject(const OrderedJson& json, const char* record) {
  if (json.is_null()) throw NullValueError(std::string(record) + ": the body is null");
  if (!json.is_object()) throw JsonTypeError(std::string(record) + ": the body is not an object");
  return json;
}

std::optional<QString> optText(const OrderedJson& object, const char* key) {
  const auto* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_string()) wrongType(key, "a string");
  return QString::fromStdString(value->get<std::string>());
}

std::optional<std::int64_t> optInt(const OrderedJson& object, const char* key) {
  const auto* value = present(object, key);
  if (!value) return std::nullopt;
  if (value->is_number_integer()) return value->get<std::int64_t>();
  if (value->is_number_unsigned()) return static_cast<std::int64_t>(value->get<std::uint64_t>());
  if (value->is_number_float()) {
    const double d = value->get<double>();
    // Casting a double outside the 64-bit range is undefined behaviour. The limit lies just under
    // 2^63, about 9.223e18, so larger values, infinities and NaN are refused before the cast.
    if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) wrongType(key, "a 64-bit integer");
    // Drops the fraction toward zero: 2.9 gives 2 and -2.9 gives -2.
    return static_cast<std::int64_t>(std::trunc(d));
  }
  wrongType(key, "a number");
}

std::optional<double> optReal(const OrderedJson& object, const char* key) {
  const auto* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_number()) wrongType(key, "a number");
  return value->get<double>();
}

std::optional<bool> optFlag(const OrderedJson& object, const char* key) {
  const auto* value = present(object, key);
  if (!value) return std::nullopt;
  if (!value->is_boolean()) wrongType(key, "a boolean");
  return value->get<bool>();
}

// An empty string counts as present and is returned; only an absent or null key reaches missing().
QString text(const OrderedJson& object, const char* key) {
  if (auto v = optText(object, key)) return *v;
  missing(key);
}
std::int64_t integer(const OrderedJson& object, const char* key) {
  if (auto v = optInt(object, key)) return *v;
  missing(key);
}
double real(const OrderedJson& object, const char* key) {
  if (auto v = optReal(object, key)) return *v;
  missing(key);
}
bool flag(const OrderedJson& object, const char* key) {
  if (auto v = optFlag(object, key)) return *v;
  missing(key);
}

// With `required` true the result is never null, so callers may dereference it at once; with false
// they must test it first.
const OrderedJson* object(const OrderedJson& object, const char* key, bool required) {
  const auto* value = present(object, key);
  if (!value) {
    if (required) missing(key);
    return nullptr;
  }
  if (!value->is_object()) wrongType(key, "an object");
  return value;
}

const OrderedJson* array(const OrderedJson& object, const char* key, bool required) {
  const auto* value = present(object, key);
  if (!value) {
    if (required) missing(key);
    return nullptr;
  }
  if (!value->is_array()) wrongType(key, "an array");
  return value;
}

// Overload resolution prefers this over the template for QString. Only absence suppresses the key:
// an empty string is still written.
void putOpt(OrderedJson& out, const char* key, const std::optional<QString>& value) {
  if (value) out[key] = value->toStdString();
}

QString show(const std::optional<QString>& value) { return value ? *value : QStringLiteral("null"); }
QString show(const QString& value) { return value; }
QString show(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }
QString show(std::int64_t value) { return QString::number(value); }
// Seventeen significant digits tell any two different doubles apart, at the price of longer text:
// 0.1 shows as 0.10000000000000001.
QString show(double value) { return QString::number(value, 'g', 17); }
QString show(const OrderedJson& value) { return QString::fromStdString(value.dump()); }

// Fields appear in the order given, and values are inserted without quoting or escaping: a null
// name gives "DocumentData(url: u, name: null)" for the url "u".
QString describe(const QString& record, std::initializer_list<std::pair<const char*, QString>> fields) {
  QStringList parts;
  for (const auto& [name, value] : fields) parts << QString::fromLatin1(name) + QStringLiteral(": ") + value;
  return record + QLatin1Char('(') + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

}  // namespace json_record

// dump() follows the order in which keys were inserted, so equal records hash equally only while
// their toJson writes keys in one fixed order.
std::size_t recordHash(const char* type, const OrderedJson& json) {
  const std::size_t a = std::hash<std::string>{}(type);
  const std::size_t b = std::hash<std::string>{}(json.dump());
  return a ^ (b + 0x9e3779b97f4a7c15ULL + (a << 6) + (a >> 2));
}

}  // namespace api
