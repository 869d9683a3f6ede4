/*
 * Turns a logging call into a record and passes it to the provider. Missing class or method names
 * are worked out from the signature text in the source location: template details and anonymous
 * namespace markers are cut first, then the qualified name is isolated and split into its parts.
 * The record is stamped with the time of the call, and a standard exception from writing ends as a
 * line on stderr.
 */
#include "my_logger/my_logger.h"

#include <cstdio>
#include <vector>

#include "my_logger/services/logs_configuration.h"
#include "my_logger/services/logs_provider.h"
#include "my_logger/utils/utils.h"

namespace my_logger {
namespace {

// The search resumes at the same position because the following text has moved there. `what` must
// not be empty, or the loop would never end.
void EraseAll(std::string& text, std::string_view what) {
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at)) {
    text.erase(at, what.size());
  }
}

// The name between the return type and the parameter list: "app::Screen<T>::build".
std::string_view QualifiedName(std::string_view signature) {
  // Spaces and parentheses inside template arguments are skipped by depth. In "void
  // app::Screen::build()" the last outer space puts the start at 5 and the parenthesis is at 23,
  // which leaves "app::Screen::build".
  int depth = 0;
  std::size_t nameStart = 0;
  for (std::size_t i = 0; i < signature.size(); ++i) {
    const char c = signature[i];
    if (c == '<') {
      ++depth;
    } else if (c == '>') {
      --depth;
    } else if (depth == 0 && c == ' ') {
      nameStart = i + 1;
    } else if (depth == 0 && c == '(') {
      return signature.substr(nameStart, i - nameStart);
    }
  }
  return signature.substr(nameStart);
}

// Splits at "::" outside template arguments, so "app::Screen<std::string>::build" gives app,
// Screen and build. There is at least one part, even for an empty name, and the parts are views
// into the caller's text.
std::vector<std::string_view> Components(std::string_view name) {
  std::vector<std::string_view> parts;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (name[i] == '<') {
      ++depth;
    } else if (name[i] == '>') {
      --depth;
    } else if (depth == 0 && name.substr(i, 2) == "::") {
      parts.push_back(name.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  parts.push_back(name.substr(start));
  for (auto& part : parts) {
    part = part.substr(0, part.find('<'));
    // A signature may attach the return type's "*" or "&" to the name, as in "char *app::name()".
    while (!part.empty() && (part.front() == '*' || part.front() == '&')) {
      part.remove_prefix(1);
    }
  }
  return parts;
}

}  // namespace

std::pair<QString, QString> MyLogger::callerNames(std::string_view functionName) {
  // This copy must live until the end of the function, since the parts below point into it; the
  // returned strings are copies.
  std::string signature(functionName.substr(0, functionName.find(" [with ")));
  EraseAll(signature, "{anonymous}::");
  EraseAll(signature, "(anonymous namespace)::");
  const auto parts = Components(QualifiedName(signature));
  const std::string_view method = parts.back();
  std::string_view scope = parts.size() >= 2 ? parts[parts.size() - 2] : std::string_view{};
  // An ASCII capital marks a class. For "void app::report()" the scope "app" is taken as a
  // namespace and the class name stays empty.
  if (scope.empty() || !(scope.front() >= 'A' && scope.front() <= 'Z')) {
    scope = {};
  }
  return {QString::fromUtf8(scope.data(), static_cast<qsizetype>(scope.size())),
          QString::fromUtf8(method.data(), static_cast<qsizetype>(method.size()))};
}

void MyLogger::log(std::optional<QString> className, DataLogType dataLogType, std::optional<QString> methodName,
                   const QString& message, LogLevel logLevel, std::source_location location) {
  // The location is passed on explicitly so that it still names the original caller and not this
  // function.
  _log(std::move(className), dataLogType, std::move(methodName), message, logLevel, location);
}

void MyLogger::applyConfig(const LogConfig& config) { LogsConfiguration::instance().config = config; }

void MyLogger::_log(std::optional<QString> className, DataLogType dataLogType, std::optional<QString> methodName,
                    const QString& message, LogLevel logLevel, const std::source_location& location) {
  // These two are filter bounds, not severities of a record. The configured minimum and enabled
  // levels are not consulted here.
  if (logLevel == LogLevel::OFF || logLevel == LogLevel::ALL) {
    return;
  }
  // The signature is parsed only when a name is absent; an empty string passed by the caller
  // counts as given and is kept.
  if (!className || !methodName) {
    auto [callerClass, callerMethod] = callerNames(location.function_name());
    if (!className) {
      className = std::move(callerClass);
    }
    if (!methodName) {
      methodName = std::move(callerMethod);
    }
  }
  LogsProvider& provider = LogsProvider::instance();
  Log record;
  record.className = std::move(className);
  record.methodName = std::move(methodName);
  record.text = message;
  record.timestamp = Utils::getCurrentTime(provider.config());
  record.timeInMillis = Utils::getCurrentTimeInMillis();
  record.dataLogType = dataLogType;
  record.logLevel = logLevel;
  try {
    provider.write(record);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "my_logger: a record was lost: %s\n", e.what());
  }
}

}  // namespace my_logger
