/*
 * Converts a log record to and from its JSON form and renders it as a line of text. toJson and
 * fromJson must agree on the keys, so a new field has to be added to both; null stands for an
 * absent field in each direction. Reading stops at the first bad field and returns its error
 * instead of a partial record. Rendering is separate: it fills a template from the record and a
 * configuration.
 */
#include "my_logger/models/log.h"

#include <array>

#include "my_logger/services/logs_configuration.h"
#include "my_logger/utils/secret_mask.h"
#include "my_logger/utils/utils.h"

namespace my_logger {
namespace {

// A text that is present but empty stays an empty string here, so it remains distinct from an
// absent one.
nlohmann::ordered_json TextOrNull(const std::optional<QString>& text) {
  return text ? nlohmann::ordered_json(text->toStdString()) : nlohmann::ordered_json(nullptr);
}

// Here an empty name becomes null, which ReadEnum reads back as an absent value.
nlohmann::ordered_json NameOrNull(const QString& name) {
  return name.isEmpty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(name.toStdString());
}

// The outer result reports failure and the inner optional reports absence. A missing key or null
// succeeds with no text, while a number under "text" fails with "text" is not a text.
std::expected<std::optional<QString>, QString> ReadText(const nlohmann::json& json, const char* key) {
  const auto it = json.find(key);
  if (it == json.end() || it->is_null()) {
    return std::optional<QString>{};
  }
  if (!it->is_string()) {
    return std::unexpected(QStringLiteral("\"%1\" is not a text").arg(QLatin1String(key)));
  }
  return std::optional<QString>{QString::fromStdString(it->get<std::string>())};
}

template <typename E>
std::expected<std::optional<E>, QString> ReadEnum(const nlohmann::json& json, const char* key) {
  auto name = ReadText(json, key);
  if (!name) {
    return std::unexpected(name.error());
  }
  if (!*name) {
    return std::optional<E>{};
  }
  const auto value = Utils::toEnum<E>(*name);
  if (!value) {
    // Both arguments go into one arg() call, so a "%2" inside the stored name is not replaced. The
    // type name is read up to its terminating zero, so kTypeName must come from a string literal.
    return std::unexpected(
        QStringLiteral("\"%1\" is not a value of %2").arg(**name, QLatin1String(EnumValues<E>::kTypeName.data())));
  }
  return value;
}

}  // namespace

nlohmann::ordered_json Log::toJson() const {
  // ordered_json keeps insertion order, so the order of these statements is the order of the
  // stored keys.
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  json["className"] = TextOrNull(className);
  json["methodName"] = TextOrNull(methodName);
  json["text"] = TextOrNull(text);
  json["timestamp"] = TextOrNull(timestamp);
  json["timeInMillis"] = timeInMillis ? nlohmann::ordered_json(*timeInMillis) : nlohmann::ordered_json(nullptr);
  json["exception"] = TextOrNull(exception);
  json["dataLogType"] = NameOrNull(Utils::fromEnumToString(dataLogType));
  json["logLevel"] = NameOrNull(Utils::fromEnumToString(logLevel));
  json["stacktrace"] = TextOrNull(stacktrace);
  return json;
}

std::expected<Log, QString> Log::fromJson(const nlohmann::json& json) {
  if (!json.is_object()) {
    return std::unexpected(QStringLiteral("a log record is not a map"));
  }
  Log log;
  // Each row pairs a field of the local record with its key. A new text field needs a row here and
  // a larger array size.
  const std::array<std::pair<std::optional<QString>*, const char*>, 6> texts{{
      {&log.className, "className"},
      {&log.methodName, "methodName"},
      {&log.text, "text"},
      {&log.timestamp, "timestamp"},
      {&log.exception, "exception"},
      {&log.stacktrace, "stacktrace"},
  }};
  for (const auto& [field, key] : texts) {
    auto value = ReadText(json, key);
    if (!value) {
      return std::unexpected(value.error());
    }
    *field = std::move(*value);
  }
  if (const auto it = json.find("timeInMillis"); it != json.end() && !it->is_null()) {
    // Fractions and quoted numbers are refused, not converted.
    if (!it->is_number_integer()) {
      return std::unexpected(QStringLiteral("\"timeInMillis\" is not an integer"));
    }
    log.timeInMillis = it->get<qint64>();
  }
  auto kind = ReadEnum<DataLogType>(json, "dataLogType");
  if (!kind) {
    return std::unexpected(kind.error());
  }
  log.dataLogType = *kind;
  auto level = ReadEnum<LogLevel>(json, "logLevel");
  if (!level) {
    return std::unexpected(level.error());
  }
  log.logLevel = *level;
  return log;
}

// The configuration is read at each call, so changing it also changes how older records are shown.
QString Log::toString() const { return toString(LogsConfiguration::instance().config); }

QString Log::toString(const LogConfig& config) const {
  // An empty text and no value mean different things to the loop below: an absent exception makes
  // its placeholder vanish, while an unknown name leaves the placeholder visible.
  const auto valueOf = [&](QStringView name) -> std::optional<QString> {
    if (name == u"time") return timestamp.value_or(QString());
    if (name == u"level") return Utils::fromEnumToString(logLevel);
    if (name == u"message") return maskSecrets(text.value_or(QString()));
    if (name == u"class") return className.value_or(QString());
    if (name == u"method") return methodName.value_or(QString());
    if (name == u"dataLogType") {
      return dataLogType ? Utils::fromEnumToString(dataLogType) : config.defaultLogTypeText;
    }
    if (name == u"exception") return maskSecrets(exception.value_or(QString()));
    if (name == u"stacktrace") return maskSecrets(stacktrace.value_or(QString()));
    return std::nullopt;
  };
  // One pass over the template, so that a value holding "{{...}}" is never expanded.
  const QString& tpl = config.lineTemplate;
  QString line;
  qsizetype i = 0;
  while (i < tpl.size()) {
    const qsizetype open = tpl.indexOf(QLatin1String("{{"), i);
    if (open < 0) {
      line += QStringView(tpl).mid(i);
      break;
    }
    const qsizetype close = tpl.indexOf(QLatin1String("}}"), open + 2);
    // An opening pair without a closing one is plain text, and the rest of the template is copied
    // unchanged.
    if (close < 0) {
      line += QStringView(tpl).mid(i);
      break;
    }
    line += QStringView(tpl).mid(i, open - i);
    if (const auto value = valueOf(QStringView(tpl).mid(open + 2, close - open - 2))) {
      line += *value;
      i = close + 2;
    } else {
      // Only the braces are copied and the scan resumes right behind them, so a valid placeholder
      // further in is still found. With level INFO, "{{x {{level}}" gives "{{x INFO".
      line += QLatin1String("{{");
      i = open + 2;
    }
  }
  return line + QLatin1Char('\n');
}

}  // namespace my_logger
