/*
 * Writes a masked line to the logger for each request, answer and failure, and prints the same
 * traffic as framed lines to a sink. Both interceptors only observe: every handler writes its text
 * and then passes its request, response or error on through handler.next.
 * LoggingInterceptor::onRequest leaves a start time in the request's extra map, and later handlers
 * read it from there to work out the duration, so the console printer can show times only for
 * requests that LoggingInterceptor has already seen. Bodies are masked as JSON before they become
 * text, and the finished text is masked once more.
 */
#include "app/api/interceptors/logging_interceptor.h"

#include <QDateTime>
#include <QLoggingCategory>
#include <QStringList>

#include <cstdio>

#include "my_logger/my_logger.h"
#include "my_logger/utils/secret_mask.h"

Q_LOGGING_CATEGORY(lumaroHttp, "lumaro.http", QtDebugMsg)

namespace api {
namespace {

constexpr auto kStartTime = "startTime";

qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

// Uses the wall clock, so a clock change while the request runs shifts the result. Gives none when
// the start time is missing or not an integer.
std::optional<qint64> durationOf(const RequestOptions& request) {
  auto it = request.extra.find(kStartTime);
  if (it == request.extra.end() || !it->is_number_integer()) return std::nullopt;
  return nowMs() - it->get<qint64>();
}

OrderedJson masked(const OrderedJson& body) {
  // The logger's masking works on its own JSON type; the key order is kept by
  // converting through the ordered form's text.
  nlohmann::json plain = nlohmann::json::parse(body.dump());
  auto result = my_logger::maskSecretValues(std::move(plain));
  OrderedJson out = OrderedJson::parse(result.dump());
  // Values under the same keys in the original order.
  if (body.is_object() && out.is_object()) {
    // nlohmann::json sorts its keys, so {"b":1,"a":2} comes back as a, b; walking the original
    // body puts b first again. Only the top level is restored this way, nested objects stay
    // sorted.
    OrderedJson ordered = OrderedJson::object();
    for (const auto& [key, value] : body.items()) ordered[key] = out[key];
    return ordered;
  }
  return out;
}

void writeLine(const QString& className, my_logger::DataLogType type, const QString& method, const QString& text,
               my_logger::LogLevel level) {
  my_logger::MyLogger::log(className, type, method, text, level);
}

}  // namespace

// Recursive and for reading only: strings lose their quotes, so {"a":[1,"x"],"b":null} becomes {a:
// [1, x], b: null} and cannot be parsed back. Numbers, booleans and null keep their JSON spelling.
QString mapText(const OrderedJson& value) {
  if (value.is_object()) {
    QStringList entries;
    for (const auto& [key, item] : value.items())
      entries << QString::fromStdString(key) + QStringLiteral(": ") + mapText(item);
    return QLatin1Char('{') + entries.join(QStringLiteral(", ")) + QLatin1Char('}');
  }
  if (value.is_array()) {
    QStringList entries;
    for (const auto& item : value) entries << mapText(item);
    return QLatin1Char('[') + entries.join(QStringLiteral(", ")) + QLatin1Char(']');
  }
  if (value.is_string()) return QString::fromStdString(value.get<std::string>());
  return QString::fromStdString(value.dump());
}

QString LoggingInterceptor::message(const std::optional<OrderedJson>& body, const QString& method, const QString& kind,
                                    const QUrl& uri, std::optional<qint64> durationMs, std::optional<int> status,
                                    const QString& statusText) {
  QString text = QStringLiteral("- %1 %2").arg(kind, method);
  // 200, "OK" and 35 give " (200 OK 35ms)". Without a status, statusText and the duration are left
  // out too.
  if (status) {
    text += QStringLiteral(" (%1 %2 %3)")
                .arg(QString::number(*status), statusText,
                     durationMs ? QString::number(*durationMs) + QStringLiteral("ms") : QString());
  }
  const QString uriText = uri.toString(QUrl::FullyEncoded);
  text += QLatin1Char(' ') + uriText;
  if (body && !body->is_null()) {
    const bool authUri = uriText.contains(QLatin1String("/auth/refresh")) ||
                         uriText.contains(QLatin1String("/auth/signin")) ||
                         uriText.contains(QLatin1String("/auth/v2/signup"));
    // On the three auth paths a body is written only when it has a top-level "refresh" or
    // "password" key. A sign-in request with a password is therefore logged in masked form, while
    // an error answer holding just a message is left out.
    const bool holdsSecret = body->is_object() && (body->contains("refresh") || body->contains("password"));
    if (!authUri || holdsSecret) text += QStringLiteral(" - ") + mapText(masked(*body));
  }
  // This pass covers the whole line, so the URI with its query goes through masking as well as the
  // body.
  return my_logger::maskSecrets(text);
}

void LoggingInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  // Set before handler.next so that it travels with the options. A request passing here again gets
  // a new start time, and its duration then counts from the latest pass.
  options.extra[kStartTime] = nowMs();
  writeLine(QStringLiteral("REQUEST"), my_logger::DataLogType::NETWORK, options.method,
            message(options.data, options.method, QStringLiteral("REQUEST"), options.uri()), my_logger::LogLevel::INFO);
  handler.next(std::move(options));
}

void LoggingInterceptor::onResponse(HttpResponse response, ResponseHandler handler) {
  // A reference into response, so the line has to be written before response is moved on. The
  // answer's body is left out here; onError does log it.
  const auto& request = response.requestOptions;
  writeLine(QStringLiteral("RESPONSE"), my_logger::DataLogType::NETWORK, request.method,
            message(std::nullopt, request.method, QStringLiteral("RESPONSE"), request.uri(), durationOf(request),
                    response.statusCode, response.statusMessage),
            my_logger::LogLevel::INFO);
  handler.next(std::move(response));
}

void LoggingInterceptor::onError(HttpError error, ErrorHandler handler) {
  const auto& request = error.requestOptions;
  std::optional<OrderedJson> body;
  std::optional<int> status;
  if (error.response) {
    body = error.response->data;
    status = error.response->statusCode;
  }
  writeLine(QStringLiteral("ERROR"), my_logger::DataLogType::ERRORS, request.method,
            message(body, request.method, QStringLiteral("ERROR"), request.uri(), std::nullopt, status, error.message),
            my_logger::LogLevel::ERROR);
  handler.next(std::move(error));
}

ConsoleRequestPrinter::ConsoleRequestPrinter(Sink sink) : sink_(std::move(sink)) {
  // Tests the member, because the parameter has already been moved from.
  if (!sink_) {
    sink_ = [](const QString& line) { qCDebug(lumaroHttp).noquote() << line; };
  }
}

void ConsoleRequestPrinter::print(const QString& line) {
  // Masking comes before the cut, since a secret split across two pieces might no longer be
  // recognised. The do-while still sends an empty line once, and 250 characters go out as 120, 120
  // and 10.
  QString text = my_logger::maskSecrets(line);
  do {
    sink_(text.left(kWidth));
    text = text.mid(kWidth);
  } while (!text.isEmpty());
}

void ConsoleRequestPrinter::onRequest(RequestOptions options, RequestHandler handler) {
  // The URI is appended after arg(), which would otherwise take percent escapes such as %20 for
  // placeholders.
  print(QStringLiteral("╔╣ Request ║ %1 ").arg(options.method) + options.uri().toString(QUrl::FullyEncoded));
  if (options.method != QLatin1String("GET") && options.data && !options.data->is_null()) {
    const OrderedJson body = masked(*options.data);
    print(QStringLiteral("╔ Body"));
    if (body.is_object())
      for (const auto& [key, value] : body.items())
        print(QStringLiteral("║ %1: %2").arg(QString::fromStdString(key), mapText(value)));
    const QString text = QString::fromStdString(body.dump());
    // Pieces are two characters short of kWidth to leave room for the prefix: 300 characters give
    // 118, 118 and 64. The body was masked as a whole before this cut.
    for (qsizetype at = 0; at < text.size(); at += kWidth - 2) print(QStringLiteral("║ ") + text.mid(at, kWidth - 2));
    print(QStringLiteral("╚") + QString(kWidth - 1, QChar(u'═')));
  }
  handler.next(std::move(options));
}

void ConsoleRequestPrinter::onResponse(HttpResponse response, ResponseHandler handler) {
  const auto duration = durationOf(response.requestOptions);
  print(QStringLiteral("╔╣ Response ║ %1 ║ Status: %2 %3 ║ Time: %4 ms")
            .arg(response.requestOptions.method, QString::number(response.statusCode), response.statusMessage,
                 duration ? QString::number(*duration) : QStringLiteral("?")));
  handler.next(std::move(response));
}

void ConsoleRequestPrinter::onError(HttpError error, ErrorHandler handler) {
  // Both checks are needed: the branch reads error.response, and any failure without one falls
  // through to the kind and message.
  if (error.kind == HttpErrorKind::badResponse && error.response) {
    const auto duration = durationOf(error.requestOptions);
    print(QStringLiteral("╔╣ Error ║ Status: %1 %2 ║ Time: %3 ms")
              .arg(QString::number(error.response->statusCode), error.response->statusMessage,
                   duration ? QString::number(*duration) : QStringLiteral("?")));
    if (!error.response->data.is_null()) print(QStringLiteral("║ ") + mapText(masked(error.response->data)));
  } else {
    print(QStringLiteral("╔╣ Error ║ %1 ║ %2").arg(kindName(error.kind), error.message));
  }
  handler.next(std::move(error));
}

}  // namespace api
