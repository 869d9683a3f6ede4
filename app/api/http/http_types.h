#pragma once

// The requests, answers and failures of the backend's HTTP client.

#include <QNetworkReply>
#include <QString>
#include <QUrl>

#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "app/models/network/json_record.h"

namespace api {

enum class ResponseType { json, plain, bytes, stream };

struct RequestOptions {
  QString method = QStringLiteral("GET");
  QString path;
  QString baseUrl;
  // Name and value pairs, percent-encoded when the URI is built.
  std::vector<std::pair<QString, QString>> queryParameters;
  // The body (POST and PUT); absent for GET and DELETE.
  std::optional<OrderedJson> data;
  ResponseType responseType = ResponseType::json;
  // Per-request values that the answer carries back.
  OrderedJson extra = OrderedJson::object();

  // Header names are compared without regard to case.
  std::optional<QString> header(const QString& name) const;
  void setHeader(const QString& name, const QString& value);
  void removeHeader(const QString& name);
  const std::map<QString, QString>& headers() const { return headers_; }

  // Base URL, path and query. A path that is itself an absolute URL stands alone.
  QUrl uri() const;
  // The query as sent: every name and value percent-encoded.
  static QString encodeQuery(const std::vector<std::pair<QString, QString>>& parameters);
  // Query parameters from a record's JSON form (strings as they are, numbers and
  // booleans in their JSON text); null values are left out when `dropNulls`.
  static std::vector<std::pair<QString, QString>> queryFrom(const OrderedJson& json, bool dropNulls);

 private:
  std::map<QString, QString> headers_;  // lower-case names
};

struct HttpResponse {
  RequestOptions requestOptions;
  int statusCode = 0;
  QString statusMessage;
  // The decoded body; null for an empty body.
  OrderedJson data;
};

enum class HttpErrorKind {
  badResponse,
  connectionError,
  connectionTimeout,
  sendTimeout,
  receiveTimeout,
  cancelled,
  badCertificate,
  unknown
};

QString kindName(HttpErrorKind kind);

// How a failed reply of Qt's network access maps to an error kind: a failure of the
// connection by its kind (also after a status line came), any other failure of a reply
// that carries an HTTP status is a bad response.
HttpErrorKind errorKindFor(QNetworkReply::NetworkError error, bool hasHttpStatus);

// Why the client refused to send a request to its address (the kind is then a
// connection error, and nothing went out).
enum class AddressRefusal { none, missing, notHttps };

struct HttpError {
  RequestOptions requestOptions;
  HttpErrorKind kind = HttpErrorKind::unknown;
  QString message;
  // For a bad response: the answer.
  std::optional<HttpResponse> response;
  // For other kinds: the underlying error's text.
  QString error;
  // Set when the request never left because of its address: none set, or not https.
  AddressRefusal refusedAddress = AddressRefusal::none;

  int statusCode() const { return response ? response->statusCode : 0; }
  // Only the kind, the method, the path and the status: never a body, a header or a
  // query value, so it may go to any log.
  QString toString() const;
};

}  // namespace api
