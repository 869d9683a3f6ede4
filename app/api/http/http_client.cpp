/*
 * Carries a request through a chain of interceptors, sends it over Qt's network access manager and
 * brings the outcome back to the caller. fetch makes one shared ChainCall, which goes through
 * runRequest stage by stage to send; the finished reply then enters runResponse or runError at
 * stage 0 and ends in finish, which queues the callback on the event loop. The handler given to a
 * stage shares ownership of the call, while the client's own list holds weak references. After
 * shutDown nothing more is sent or delivered.
 */
#include "app/api/http/http_client.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>

#include <exception>

#include "my_logger/my_logger.h"

namespace api {

// State shared by the handlers of one fetch, its reply and its queued delivery; it lives as long
// as one of them does. A handler may use the client pointer only after it has checked clientAlive.
struct ChainCall {
  HttpClient* client;
  std::weak_ptr<bool> clientAlive;
  HttpCallback done;
  // The request as given to fetch.
  RequestOptions options;
  bool finished = false;
};

namespace {

void logStageFailure(const char* stage, const char* what) {
  my_logger::MyLogger::log(QStringLiteral("HttpClient"), my_logger::DataLogType::ERRORS, QString::fromLatin1(stage),
                           QStringLiteral("Interceptor stage failed: %1").arg(QString::fromUtf8(what)),
                           my_logger::LogLevel::ERROR);
}

// Runs one stage; a stage that throws before calling its handler passes `value` on.
template <typename T, typename Run, typename PassOn>
void guarded(const char* stage, const std::shared_ptr<bool>& used, T value, Run&& run, PassOn&& passOn) {
  try {
    // Passes a copy, since the original must still be whole for passOn if the stage throws.
    run(value);
  } catch (const std::exception& e) {
    logStageFailure(stage, e.what());
    // The handler shares this flag. If it was used before the throw, the call has already moved
    // on, and passOn would run the later stages twice.
    if (!*used) {
      *used = true;
      passOn(std::move(value));
    }
  } catch (...) {
    logStageFailure(stage, "unknown exception");
    if (!*used) {
      *used = true;
      passOn(std::move(value));
    }
  }
}

// An explicit port wins; otherwise https gives 443 and other schemes 80. So in sameOrigin a host
// under https matches the same host written with :443.
QString defaultPort(const QUrl& url) {
  return QString::number(url.port(url.scheme() == QLatin1String("https") ? 443 : 80));
}

}  // namespace

// Claims the handler for one operation. Copies of a handler share the flag, so one claim uses up
// all of them. The result is also false when the client is gone, in which case the call ends
// without an answer.
template <typename T>
bool StageHandler<T>::take(const char* operation) {
  if (*used_) {
    my_logger::MyLogger::log(
        QStringLiteral("HttpClient"), my_logger::DataLogType::ERRORS, QString::fromLatin1(operation),
        QStringLiteral("A stage called its handler a second time; ignored"), my_logger::LogLevel::ERROR);
    return false;
  }
  *used_ = true;
  return !call_->clientAlive.expired();
}

template <>
void StageHandler<RequestOptions>::next(RequestOptions value) {
  if (take("next")) call_->client->runRequest(call_, stage_ + 1, std::move(value));
}
template <>
void StageHandler<HttpResponse>::next(HttpResponse value) {
  if (take("next")) call_->client->runResponse(call_, stage_ + 1, std::move(value));
}
template <>
void StageHandler<HttpError>::next(HttpError value) {
  if (take("next")) call_->client->runError(call_, stage_ + 1, std::move(value));
}
// Goes straight to finish: from a request stage nothing is sent, and the response and error stages
// are skipped too.
template <typename T>
void StageHandler<T>::resolve(HttpResponse response) {
  if (take("resolve")) HttpClient::finish(call_, std::move(response));
}
template <typename T>
void StageHandler<T>::reject(HttpError error) {
  if (take("reject")) HttpClient::finish(call_, std::unexpected(std::move(error)));
}

// take, resolve and reject are defined only in this file, so other files can link to them only
// through these instantiations.
template class StageHandler<RequestOptions>;
template class StageHandler<HttpResponse>;
template class StageHandler<HttpError>;

bool isAllowedBackendUrl(const QUrl& url, bool allowLoopbackHttp) {
  if (!url.isValid() || url.host().isEmpty()) return false;
  const QString scheme = url.scheme().toLower();
  if (scheme == QLatin1String("https")) return true;
  if (scheme != QLatin1String("http") || !allowLoopbackHttp) return false;
  // This name is accepted without a lookup. Another host must be a literal address, because
  // QHostAddress stays null for a name.
  if (url.host() == QLatin1String("localhost")) return true;
  const QHostAddress address(url.host());
  return !address.isNull() && address.isLoopback();
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  return a.isValid() && b.isValid() && a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
         a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && defaultPort(a) == defaultPort(b);
}

HttpClient::HttpClient(HttpClientOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), manager_(new QNetworkAccessManager(this)) {
  manager_->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

HttpClient::~HttpClient() {
  *alive_ = false;
  shutDown();
}

// Stages are looked up by index at every step, so an interceptor added now also joins calls that
// are still in their chain.
void HttpClient::addInterceptor(std::shared_ptr<Interceptor> interceptor) {
  interceptors_.push_back(std::move(interceptor));
}

RequestOptions HttpClient::newRequest(const QString& method, const QString& path) const {
  RequestOptions options;
  options.method = method;
  options.path = path;
  options.baseUrl = options_.baseUrl;
  for (const auto& [name, value] : options_.headers) options.setHeader(name, value);
  return options;
}

void HttpClient::fetch(RequestOptions options, HttpCallback done) {
  if (stopped_) return;
  auto call = std::make_shared<ChainCall>(ChainCall{this, alive_, std::move(done), options});
  // The list holds weak references, so calls that have ended are swept out here; otherwise it
  // would grow with every fetch.
  std::erase_if(calls_, [](const std::weak_ptr<ChainCall>& kept) { return kept.expired(); });
  calls_.push_back(call);
  runRequest(call, 0, std::move(options));
}

std::vector<RequestOptions> HttpClient::requestsInFlight() const {
  std::vector<RequestOptions> list;
  // finished is set before the delivery is queued, so a call whose callback has still to run is
  // not listed.
  for (const auto& kept : calls_)
    if (const auto call = kept.lock(); call && !call->finished) list.push_back(call->options);
  return list;
}

void HttpClient::shutDown() {
  // The flag goes up first, so a fetch or a second shutDown set off by the clean-up below does
  // nothing.
  if (std::exchange(stopped_, true)) return;
  // Aborted without an answer: the replies' handlers go first, so none runs.
  for (auto& [reply, options] : std::exchange(wire_, {})) {
    QObject::disconnect(reply, nullptr, this, nullptr);
    reply->abort();
    // Deleted at once, as deleteLater would need the event loop to run again. The reply's timers
    // are its children and go with it.
    delete reply;
  }
  // The manager is the parent of its replies, so it goes after them; the other order would leave
  // dead pointers for the loop above.
  delete std::exchange(manager_, nullptr);
  for (const auto& kept : std::exchange(calls_, {})) {
    const auto call = kept.lock();
    if (!call) continue;
    // A delivery that is already queued will find done empty, and an outcome that arrives later is
    // dropped by finish.
    call->finished = true;
    // Destroyed outside the call: a callback may hold the last owner of this client.
    const HttpCallback undelivered = std::exchange(call->done, {});
  }
}

void HttpClient::runRequest(const std::shared_ptr<ChainCall>& call, std::size_t stage, RequestOptions options) {
  if (stage >= interceptors_.size()) return send(call, std::move(options));
  auto used = std::make_shared<bool>(false);
  // A reference of its own keeps the interceptor alive while it runs, even if the list is
  // reallocated.
  auto interceptor = interceptors_[stage];
  guarded(
      "onRequest", used, std::move(options),
      [&](RequestOptions value) { interceptor->onRequest(std::move(value), RequestHandler(call, stage, used)); },
      [&](RequestOptions value) { runRequest(call, stage + 1, std::move(value)); });
}

void HttpClient::runResponse(const std::shared_ptr<ChainCall>& call, std::size_t stage, HttpResponse response) {
  if (stage >= interceptors_.size()) return finish(call, std::move(response));
  auto used = std::make_shared<bool>(false);
  auto interceptor = interceptors_[stage];
  guarded(
      "onResponse", used, std::move(response),
      [&](HttpResponse value) { interceptor->onResponse(std::move(value), ResponseHandler(call, stage, used)); },
      [&](HttpResponse value) { runResponse(call, stage + 1, std::move(value)); });
}

// An error stage may turn the failure into an answer with resolve; if none does, the error as the
// last stage left it reaches the caller.
void HttpClient::runError(const std::shared_ptr<ChainCall>& call, std::size_t stage, HttpError error) {
  if (stage >= interceptors_.size()) return finish(call, std::unexpected(std::move(error)));
  auto used = std::make_shared<bool>(false);
  auto interceptor = interceptors_[stage];
  guarded(
      "onError", used, std::move(error),
      [&](HttpError value) { interceptor->onError(std::move(value), ErrorHandler(call, stage, used)); },
      [&](HttpError value) { runError(call, stage + 1, std::move(value)); });
}

void HttpClient::finish(const std::shared_ptr<ChainCall>& call, HttpResult result) {
  if (call->finished) return;
  call->finished = true;
  // The caller always hears back from the event loop, never from inside its own call.
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [call, result = std::move(result)]() mutable {
        // Taken out first: what the callback holds goes when it has run.
        if (auto done = std::exchange(call->done, {})) done(std::move(result));
      },
      Qt::QueuedConnection);
}

void HttpClient::send(const std::shared_ptr<ChainCall>& call, RequestOptions options) {
  // A request stage may end its wait after shutDown, when manager_ is null.
  if (stopped_ || !manager_) return;
  const QUrl uri = options.uri();
  // Checked after the request stages, so an address changed by an interceptor is covered too.
  if (!isAllowedBackendUrl(uri, options_.allowLoopbackHttp)) {
    HttpError error{options, HttpErrorKind::connectionError, {}, std::nullopt, {}};
    // A path that is itself an absolute URL needs no base URL.
    const bool missing = options.baseUrl.trimmed().isEmpty() && uri.scheme().isEmpty();
    error.refusedAddress = missing ? AddressRefusal::missing : AddressRefusal::notHttps;
    error.message = missing ? QStringLiteral("No backend base URL is set")
                            : QStringLiteral("The backend address must be an https URL");
    error.error = error.message;
    return runError(call, 0, std::move(error));
  }

  QNetworkRequest request(uri);
  for (const auto& [name, value] : options.headers()) request.setRawHeader(name.toUtf8(), value.toUtf8());
  if (!options.header(QStringLiteral("accept"))) request.setRawHeader("Accept", "application/json");
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
  tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
  if (!options_.extraCaCertificates.isEmpty()) tls.addCaCertificates(options_.extraCaCertificates);
  request.setSslConfiguration(tls);

  QByteArray body;
  if (options.data) {
    body = QByteArray::fromStdString(options.data->dump());
    if (!options.header(QStringLiteral("content-type")))
      request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  }
  QNetworkReply* reply = manager_->sendCustomRequest(request, options.method.toUtf8(), body);
  wire_.emplace_back(reply, options);
  // The time limits belong to the reply: a reply that runs out of time is aborted and ends
  // with the kind of the limit it ran out of.
  auto expired = std::make_shared<std::optional<HttpErrorKind>>();
  const auto limit = [reply, expired](std::chrono::milliseconds after, HttpErrorKind kind) {
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    QObject::connect(timer, &QTimer::timeout, reply, [reply, expired, kind] {
      if (*expired || reply->isFinished()) return;
      *expired = kind;
      // abort emits finished at once, and the handler below reads the kind, so it has to be stored
      // before this call.
      reply->abort();
    });
    timer->start(after);
    return timer;
  };
  // Both limits start now: with 15 s and 60 s, a request that went out after 10 s has 50 s left
  // for its answer.
  QTimer* reaching = limit(options_.connectTimeout, HttpErrorKind::connectionTimeout);
  limit(options_.requestTimeout, HttpErrorKind::receiveTimeout);
  // The backend is reached once the request went out (over https, after the handshake).
  connect(reply, &QNetworkReply::requestSent, reaching, &QTimer::stop);
  // sslErrors are never ignored: verification failures end the reply.
  connect(reply, &QNetworkReply::finished, this, [this, call, reply, expired, options = std::move(options)]() mutable {
    std::erase_if(wire_, [reply](const auto& entry) { return entry.first == reply; });
    reply->deleteLater();
    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const bool hasStatus = statusAttribute.isValid();
    const int status = statusAttribute.toInt();
    const QByteArray bytes = reply->readAll();

    HttpResponse response{options, status, reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString(),
                          nullptr};
    bool decoded = true;
    if (!bytes.isEmpty()) {
      if (options.responseType == ResponseType::json) {
        // With exceptions off, bad JSON comes back as a discarded value. The raw text then takes
        // its place, so that a bad response still carries its body.
        response.data = OrderedJson::parse(bytes.toStdString(), nullptr, false);
        if (response.data.is_discarded()) {
          decoded = false;
          response.data = bytes.toStdString();
        }
      } else {
        response.data = bytes.toStdString();
      }
    }
    // A 200 whose connection broke in the middle of the body has a network error and counts as a
    // failure.
    if (hasStatus && status >= 200 && status <= 299 && reply->error() == QNetworkReply::NoError) {
      if (!decoded) {
        HttpError error{options, HttpErrorKind::unknown, QStringLiteral("The answer is not JSON"), std::nullopt,
                        QStringLiteral("The answer is not JSON")};
        return runError(call, 0, std::move(error));
      }
      return runResponse(call, 0, std::move(response));
    }
    HttpError error;
    error.requestOptions = options;
    // A 302 has a status and no network error, and so becomes a bad response.
    error.kind = errorKindFor(reply->error(), hasStatus);
    if (*expired) {
      // An aborted reply reports a cancelled operation; the limit that ran out replaces that kind.
      error.kind = **expired;
      error.message = error.kind == HttpErrorKind::connectionTimeout
                          ? QStringLiteral("The backend was not reached in time")
                          : QStringLiteral("The backend did not answer in time");
      error.error = error.message;
    } else if (error.kind == HttpErrorKind::badResponse) {
      error.message = QStringLiteral("The request returned an invalid status code of %1.").arg(status);
      error.response = std::move(response);
    } else {
      error.message = reply->errorString();
      error.error = reply->errorString();
    }
    runError(call, 0, std::move(error));
  });
}

}  // namespace api
