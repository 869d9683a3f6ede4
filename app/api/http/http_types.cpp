/*
 * Builds the address, query and headers of a request and sorts failed replies into error kinds.
 * queryFrom turns a JSON object into name and value pairs, encodeQuery encodes such pairs, and uri
 * joins them to the base URL and path anew on each call, so it follows later changes to the
 * fields. The header methods share one map with lower-case names. errorKindFor picks the kind that
 * kindName and HttpError::toString put into words.
 */
#include "app/api/http/http_types.h"

#include <QStringList>

namespace api {

std::optional<QString> RequestOptions::header(const QString& name) const {
  auto it = headers_.find(name.toLower());
  if (it == headers_.end()) return std::nullopt;
  return it->second;
}

// Replaces an earlier value: setting Accept and then accept leaves one entry.
void RequestOptions::setHeader(const QString& name, const QString& value) { headers_[name.toLower()] = value; }

void RequestOptions::removeHeader(const QString& name) { headers_.erase(name.toLower()); }

// Encoding each part keeps & and = inside a value from splitting the query: the name "a b" with
// the value "1&2" gives a%20b=1%262. Order and repeated names are kept.
QString RequestOptions::encodeQuery(const std::vector<std::pair<QString, QString>>& parameters) {
  QStringList items;
  for (const auto& [name, value] : parameters)
    items << QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=') +
                 QString::fromLatin1(QUrl::toPercentEncoding(value));
  return items.join(QLatin1Char('&'));
}

std::vector<std::pair<QString, QString>> RequestOptions::queryFrom(const OrderedJson& json, bool dropNulls) {
  std::vector<std::pair<QString, QString>> out;
  if (!json.is_object()) return out;
  // {"a":"x","b":null,"c":3} gives a=x, an empty b and c=3; with dropNulls b is left out. Strings
  // are taken by value because dump would put quotes around them.
  for (const auto& [key, value] : json.items()) {
    if (value.is_null() && dropNulls) continue;
    const QString name = QString::fromStdString(key);
    if (value.is_string())
      out.emplace_back(name, QString::fromStdString(value.get<std::string>()));
    else if (value.is_null())
      out.emplace_back(name, QString());
    else
      out.emplace_back(name, QString::fromStdString(value.dump()));
  }
  return out;
}

QUrl RequestOptions::uri() const {
  const bool absolutePath = path.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive) ||
                            path.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive);
  // Base and path are joined as they stand, with no slash added. Strict parsing makes a malformed
  // address invalid, and isAllowedBackendUrl then refuses it.
  QUrl url(absolutePath ? path : baseUrl + path, QUrl::StrictMode);
  if (!queryParameters.empty()) {
    // A query already in the path stays in front: /x?a=1 with the parameter b=2 gives a=1&b=2.
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty()) query += QLatin1Char('&');
    query += encodeQuery(queryParameters);
    url.setQuery(query, QUrl::StrictMode);
  }
  return url;
}

QString kindName(HttpErrorKind kind) {
  switch (kind) {
    case HttpErrorKind::badResponse: return QStringLiteral("bad response");
    case HttpErrorKind::connectionError: return QStringLiteral("connection error");
    case HttpErrorKind::connectionTimeout: return QStringLiteral("connection timeout");
    case HttpErrorKind::sendTimeout: return QStringLiteral("send timeout");
    case HttpErrorKind::receiveTimeout: return QStringLiteral("receive timeout");
    case HttpErrorKind::cancelled: return QStringLiteral("cancelled");
    case HttpErrorKind::badCertificate: return QStringLiteral("bad certificate");
    case HttpErrorKind::unknown: return QStringLiteral("unknown");
  }
  return QStringLiteral("unknown");
}

HttpErrorKind errorKindFor(QNetworkReply::NetworkError error, bool hasHttpStatus) {
  // Qt numbers transport and proxy failures below 200; from 200 on its errors describe
  // the HTTP answer. A connection that breaks after the status line is a transport
  // failure, whatever status came first.
  if (hasHttpStatus && (error == QNetworkReply::NoError || error >= QNetworkReply::ContentAccessDenied))
    return HttpErrorKind::badResponse;
  // Reached when no status came or the transport failed. A connection closed in the body of a 200
  // ends here and gives unknown.
  switch (error) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError: return HttpErrorKind::connectionError;
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError: return HttpErrorKind::connectionTimeout;
    case QNetworkReply::OperationCanceledError: return HttpErrorKind::cancelled;
    case QNetworkReply::SslHandshakeFailedError: return HttpErrorKind::badCertificate;
    default:
      // A connection closed in the middle of an answer, a protocol failure and
      // everything else that came without an HTTP status.
      return HttpErrorKind::unknown;
  }
}

QString HttpError::toString() const {
  // One arg call fills all three places in a single pass, so a %1 inside the path is not taken for
  // a placeholder.
  QString text =
      QStringLiteral("HttpError [%1]: %2 %3").arg(kindName(kind), requestOptions.method, requestOptions.uri().path());
  if (response) text += QStringLiteral(" (%1)").arg(response->statusCode);
  return text;
}

}  // namespace api
