#pragma once

// The first two interceptors of the backend's HTTP client: one log line per request,
// answer and failure in the log store, and the console printer for developers. Bodies
// pass the logger's secret masking before they are written; headers are never written.

#include <functional>

#include "app/api/http/interceptor.h"

namespace api {

// A body's text as a map prints: {email: a@b.c, password: ************}.
QString mapText(const OrderedJson& value);

class LoggingInterceptor final : public Interceptor {
 public:
  void onRequest(RequestOptions options, RequestHandler handler) override;
  void onResponse(HttpResponse response, ResponseHandler handler) override;
  void onError(HttpError error, ErrorHandler handler) override;

  // The message of a line: "- KIND METHOD[ (status statusText durationms)] URI[ - body]".
  static QString message(const std::optional<OrderedJson>& body, const QString& method, const QString& kind,
                         const QUrl& uri, std::optional<qint64> durationMs = std::nullopt,
                         std::optional<int> status = std::nullopt, const QString& statusText = {});
};

// The console printer: each request's method and URI (and, other than for a GET, its
// body as a key-value table and as text cut into 120-character pieces), each answer's
// method, status and time, each failure's status, time and body (bad response) or kind
// and message. Lines are at most 120 characters and pass the secret masking.
class ConsoleRequestPrinter final : public Interceptor {
 public:
  using Sink = std::function<void(const QString& line)>;
  // Without a sink the lines go to Qt's message log as debug lines of "lumaro.http" (the
  // console shows them only when verbose).
  explicit ConsoleRequestPrinter(Sink sink = {});

  void onRequest(RequestOptions options, RequestHandler handler) override;
  void onResponse(HttpResponse response, ResponseHandler handler) override;
  void onError(HttpError error, ErrorHandler handler) override;

  static constexpr int kWidth = 120;

 private:
  void print(const QString& line);
  Sink sink_;
};

}  // namespace api
