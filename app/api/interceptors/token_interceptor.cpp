#include "app/api/interceptors/token_interceptor.h"

#include <memory>

#include "app/api/interceptors/request_marks.h"
#include "app/models/network/session_records.h"
#include "app/utils/debug_trace.h"
#include "app/utils/scheduler.h"
#include "my_logger/my_logger.h"

namespace api {
namespace {

const QString kAuthorization = QStringLiteral("authorization");

void logStageError(const char* method, const QString& text) {
  my_logger::MyLogger::log(QStringLiteral("TokenInterceptor"), my_logger::DataLogType::ERRORS,
                           QString::fromLatin1(method), text, my_logger::LogLevel::ERROR);
}

void traceRetryFailure(int attempt, const HttpResult& result) {
  const HttpError& error = result.error();
  app::debugTrace(QStringLiteral("Retry attempt %1 failed: %2").arg(attempt).arg(error.toString()));
  app::debugTrace(QStringLiteral("Kind: ") + kindName(error.kind));
  app::debugTrace(QStringLiteral("Message: ") + error.message);
  app::debugTrace(QStringLiteral("Response: ") +
                  (error.response ? QString::number(error.response->statusCode) : QStringLiteral("null")));
}

// Runs `callback` after `delay` on the app scheduler; the timer keeps itself alive.
void after(std::chrono::milliseconds delay, std::function<void()> callback) {
  auto holder = std::make_shared<Subscription>();
  *holder = appScheduler().callAfter(delay, [holder, callback = std::move(callback)]() mutable {
    auto keep = holder;  // the timer's own registration lives until it has run
    callback();
  });
}

const QString kRefreshFailurePrefix = QStringLiteral("Failed to refresh token after ");

// "GET /profiles/view": an endpoint, whatever its query or body.
QString endpointOf(const RequestOptions& request) { return request.method + QLatin1Char(' ') + request.path; }

}  // namespace

bool isAuthenticationFailure(const HttpError& error) {
  return error.statusCode() == 401 ||
         (error.kind == HttpErrorKind::unknown && !error.response && error.message.startsWith(kRefreshFailurePrefix));
}

TokenInterceptor::TokenInterceptor(HttpClient& client, std::shared_ptr<TokenService> tokenService, int maxRetries)
    : client_(client), tokenService_(std::move(tokenService)), maxRetries_(maxRetries) {}

std::optional<LocalSession> TokenInterceptor::localSessionOf(const RequestOptions& options) const {
  const auto& sessions = tokenService_->repositories().sessions;
  if (!sessions) return std::nullopt;
  const QString& path = options.path;
  const OrderedJson body = options.data.value_or(OrderedJson::object());
  if (path == QLatin1String("/sessions/add") || path == QLatin1String("/sessions/update")) {
    const auto session = DbSession::fromJson(body);
    if (!session.startTime && !session.endTime) return std::nullopt;
    return sessions->getSessionByUuid(session.externalSessionId.value_or(QString()));
  }
  if (path == QLatin1String("/sessions-nfbs/add"))
    return sessions->getSessionByUuid(SessionNFBsRequest::fromJson(body).externalSessionId);
  if (path == QLatin1String("/sessions-states/add"))
    return sessions->getSessionByUuid(SessionStatesRequest::fromJson(body).externalSessionId);
  if (isAuthOrAvatarPath(path) || !isWriteMethod(options.method)) return std::nullopt;
  const auto id = bodyText(options, "externalSessionId");
  return id ? sessions->getSessionByUuid(*id) : std::nullopt;
}

std::optional<LocalOtherRequest> TokenInterceptor::localOtherRequestOf(const RequestOptions& options) const {
  const auto& others = tokenService_->repositories().otherRequests;
  if (!others || isAuthOrAvatarPath(options.path) || !isWriteMethod(options.method)) return std::nullopt;
  const auto id = bodyText(options, "externalUuid");
  return id ? others->getSingleOtherRequest(*id) : std::nullopt;
}

std::optional<TokenInterceptor::StoredUpload> TokenInterceptor::storedUploadOf(const RequestOptions& options) const {
  if (auto session = localSessionOf(options))
    return StoredUpload{tokenService_->ownerOf(*session), session->accessToken};
  if (auto other = localOtherRequestOf(options))
    return StoredUpload{tokenService_->ownerOf(*other), other->accessToken};
  return std::nullopt;
}

void TokenInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  if (!sameOrigin(options.uri(), QUrl(client_.options().baseUrl))) {
    // Tokens go to the backend's origin only.
    options.removeHeader(kAuthorization);
    return handler.next(std::move(options));
  }
  std::optional<QString> token = tokenService_->getAccessToken();
  try {
    // Another user's stored work keeps the token it was stored with.
    if (auto upload = storedUploadOf(options);
        upload && !upload->accessToken.isEmpty() && !tokenService_->isSignedInUsers(upload->owner))
      token = upload->accessToken;
  } catch (const std::exception& e) {
    logStageError("onRequest", QStringLiteral("Stored record lookup failed: %1").arg(QString::fromUtf8(e.what())));
  }
  if (token && !token->isEmpty()) {
    const QString value = QStringLiteral("Bearer ") + *token;
    if (options.header(kAuthorization) != value) options.setHeader(kAuthorization, value);
  }
  handler.next(std::move(options));
}

HttpError TokenInterceptor::refreshFailure(const RequestOptions& request) const {
  const QString text = kRefreshFailurePrefix + QStringLiteral("%1 attempts").arg(maxRetries_);
  return HttpError{request, HttpErrorKind::unknown, text, std::nullopt, text};
}

void TokenInterceptor::repeatWith(const QString& accessToken, const HttpError& error,
                                  std::function<void(HttpResult)> done) {
  RequestOptions repeat = error.requestOptions;
  repeat.setHeader(kAuthorization, QStringLiteral("Bearer ") + accessToken);
  repeat.extra[kRepeatedMark] = true;
  client_.fetch(std::move(repeat), std::move(done));
}

void TokenInterceptor::onError(HttpError error, ErrorHandler handler) {
  const auto& request = error.requestOptions;
  if (!error.response || error.response->statusCode != 401 ||
      request.path.contains(QLatin1String("/profiles/delete")) || request.path == QLatin1String("/auth/refresh") ||
      hasMark(request, kRepeatedMark)) {
    return handler.next(std::move(error));
  }
  bool waitsForItsUser = false;
  try {
    if (auto upload = storedUploadOf(request)) waitsForItsUser = !tokenService_->isSignedInUsers(upload->owner);
  } catch (const std::exception& e) {
    logStageError("onError", QStringLiteral("Stored record lookup failed: %1").arg(QString::fromUtf8(e.what())));
  }
  // Another user's work stays stored until that user signs in; it neither refreshes
  // nor signs anyone out.
  if (waitsForItsUser) return handler.next(std::move(error));
  // An endpoint that has refused a pair the backend had just issued refuses it for its
  // own reasons: the pair is good, and rotating it again would only repeat that.
  const auto current = tokenService_->getAccessToken();
  if (const auto refused = refusedFreshPair_.find(endpointOf(request));
      current && refused != refusedFreshPair_.end() && refused->second == *current &&
      request.header(kAuthorization) == QStringLiteral("Bearer ") + *current) {
    return handler.next(std::move(error));
  }
  retryWithRefresh(1, std::move(error), std::move(handler));
}

void TokenInterceptor::retryWithRefresh(int attempt, HttpError error, ErrorHandler handler) {
  if (attempt > maxRetries_) {
    // The backend refused every refresh: the pair is gone.
    tokenService_->endSession();
    if (!handler.used()) handler.next(std::move(error));
    return;
  }
  if (attempt == 1 && !tokenService_->isRefreshing()) {
    // The pair was replaced after this request went out: the current one is tried first.
    const auto current = tokenService_->getAccessToken();
    const QString sent = error.requestOptions.header(kAuthorization).value_or(QString());
    if (current && sent != QStringLiteral("Bearer ") + *current)
      return repeatAttempt(attempt, *current, false, std::move(error), std::move(handler));
  }
  tokenService_->refreshShared([this, attempt, error, handler](RefreshOutcome outcome) mutable {
    if (outcome.status == RefreshOutcome::Status::unreachable) {
      // The backend could not be asked: the pair may still be good, so nobody is signed out.
      return handler.next(std::move(error));
    }
    const auto token = outcome.refreshed() ? tokenService_->getAccessToken() : std::nullopt;
    if (!token) return retryWithRefresh(attempt + 1, std::move(error), std::move(handler));
    repeatAttempt(attempt, *token, true, std::move(error), std::move(handler));
  });
}

void TokenInterceptor::repeatAttempt(int attempt, const QString& accessToken, bool freshPair, HttpError error,
                                     ErrorHandler handler) {
  repeatWith(accessToken, error, [this, attempt, accessToken, freshPair, error, handler](HttpResult result) mutable {
    if (result) return handler.resolve(std::move(*result));
    traceRetryFailure(attempt, result);
    if (result.error().statusCode() != 401) {
      // The repeat was not refused for its token (no answer, a server error): the caller
      // gets that failure, and the pair stays.
      return handler.reject(result.error());
    }
    if (freshPair && tokenService_->getAccessToken() == accessToken) {
      // Refused with the pair the backend has just issued and that is still the current
      // one: the endpoint refuses it, not the backend. The caller gets the 401, the user
      // stays signed in, and later 401s of this endpoint with this pair rotate nothing.
      refusedFreshPair_.insert_or_assign(endpointOf(error.requestOptions), accessToken);
      app::debugTrace(QStringLiteral("%1 refused a fresh token").arg(endpointOf(error.requestOptions)));
      return handler.next(std::move(error));
    }
    after(std::chrono::seconds(2 * attempt), [this, attempt, error, handler]() mutable {
      if (attempt >= maxRetries_) {
        handler.reject(refreshFailure(error.requestOptions));
        tokenService_->endSession();
        return;
      }
      retryWithRefresh(attempt + 1, std::move(error), std::move(handler));
    });
  });
}

}  // namespace api
