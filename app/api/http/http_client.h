#pragma once

// The backend's HTTP client over QNetworkAccessManager, on the UI thread. Requests run
// through the interceptors of the contract in interceptor.h; a request that an
// interceptor sends through the same client passes the whole chain again.
//
// Safety: TLS verification is always on (a refused certificate is the kind bad
// certificate); redirects are not followed (a 3xx is a bad response); a URI that is not
// https (loopback http only when the options allow it) fails at once with a connection
// error. Every request has two time limits: one to reach the backend (the connection
// and, over https, the TLS handshake; kind connection time-out) and one for the whole
// request (kind receive time-out), so an address that accepts and never answers cannot
// hold a request, or whatever waits on it, forever. The limits run on the wall clock, as
// the network does, not on the app's scheduler.

#include <QList>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QObject>
#include <QSslCertificate>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <vector>

#include "app/api/http/interceptor.h"

namespace api {

using HttpResult = std::expected<HttpResponse, HttpError>;
using HttpCallback = std::function<void(HttpResult)>;

struct HttpClientOptions {
  // The backend's base URL; empty when none is set.
  QString baseUrl;
  // Default headers of every request.
  std::map<QString, QString> headers;
  // Certificate authorities trusted besides the system's.
  QList<QSslCertificate> extraCaCertificates;
  // Tests only: plain http to 127.0.0.1 / ::1 / localhost is allowed.
  bool allowLoopbackHttp = false;
  // Time to reach the backend, and time for the whole request.
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds requestTimeout{60'000};
};

// True for an https URL with a host, or, when `allowLoopbackHttp`, an http URL to the
// loopback interface.
bool isAllowedBackendUrl(const QUrl& url, bool allowLoopbackHttp);
// Same scheme, host and port (default ports filled in).
bool sameOrigin(const QUrl& a, const QUrl& b);

class HttpClient : public QObject {
 public:
  explicit HttpClient(HttpClientOptions options, QObject* parent = nullptr);
  ~HttpClient() override;

  const HttpClientOptions& options() const { return options_; }
  void addInterceptor(std::shared_ptr<Interceptor> interceptor);
  const std::vector<std::shared_ptr<Interceptor>>& interceptors() const { return interceptors_; }

  // A request with the client's base URL and default headers.
  RequestOptions newRequest(const QString& method, const QString& path) const;
  // Sends through the chain; `done` runs once, on the UI thread, never inside this call.
  // After shutDown a fetch is dropped: `done` never runs.
  void fetch(RequestOptions options, HttpCallback done);

  // The requests under way now, as given to `fetch`: not yet answered, failed or timed
  // out, whether on the wire or waiting in an interceptor (for a token refresh, say).
  std::vector<RequestOptions> requestsInFlight() const;

  // Ends every request before the application object goes: the replies on the wire are
  // aborted, the network access manager is deleted, and the callbacks of every request
  // not yet delivered are destroyed here, undelivered (whatever they hold goes now, not
  // when the application drops its queued events). Idempotent; UI thread only.
  void shutDown();

 private:
  friend struct ChainCall;
  template <typename T>
  friend class StageHandler;

  void runRequest(const std::shared_ptr<ChainCall>& call, std::size_t stage, RequestOptions options);
  void runResponse(const std::shared_ptr<ChainCall>& call, std::size_t stage, HttpResponse response);
  void runError(const std::shared_ptr<ChainCall>& call, std::size_t stage, HttpError error);
  void send(const std::shared_ptr<ChainCall>& call, RequestOptions options);
  static void finish(const std::shared_ptr<ChainCall>& call, HttpResult result);

  HttpClientOptions options_;
  QNetworkAccessManager* manager_;
  std::vector<std::shared_ptr<Interceptor>> interceptors_;
  // Every request not yet delivered, and the replies on the wire with what they carry.
  std::vector<std::weak_ptr<ChainCall>> calls_;
  std::vector<std::pair<QNetworkReply*, RequestOptions>> wire_;
  bool stopped_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace api
