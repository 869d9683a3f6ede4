/*
 * Keeps uploads in local repositories until the backend has answered them, and serves or holds
 * reads while there is no connection. onRequest stores the upload or registers a completion for
 * the read; onResponse marks the record uploaded and completes what waits under the same key;
 * onError retries some failures first. When the connection returns, processPendingRequests replays
 * the held keys. Replays and retries go through the same client and pass this interceptor again,
 * so they carry kRetriedMark, which keeps them from being held or retried once more. The cache,
 * the pending list and the saved requests share one key and are emptied at sign-out.
 */
#include "app/api/interceptors/caching_retry_interceptor.h"

#include <algorithm>

#include "app/api/interceptors/request_marks.h"
#include "app/models/network/session_records.h"
#include "app/utils/scheduler.h"
#include "my_logger/my_logger.h"

namespace api {
namespace {

// Compared with the path as given to the request, so the same endpoint written as an absolute URL
// or with a query does not match.
const QString kSessionsAdd = QStringLiteral("/sessions/add");
const QString kSessionsUpdate = QStringLiteral("/sessions/update");
const QString kNfbsAdd = QStringLiteral("/sessions-nfbs/add");
const QString kStatesAdd = QStringLiteral("/sessions-states/add");

bool isSessionPath(const QString& path) { return path == kSessionsAdd || path == kSessionsUpdate; }

void logStageError(const char* method, const std::exception& e) {
  my_logger::MyLogger::log(
      QStringLiteral("CachingRetryInterceptor"), my_logger::DataLogType::ERRORS, QString::fromLatin1(method),
      QStringLiteral("Offline store step failed: %1").arg(QString::fromUtf8(e.what())), my_logger::LogLevel::ERROR);
}

QString jsonText(const OrderedJson& json) { return QString::fromStdString(json.dump()); }

// unknown also covers a success answer that was not JSON and a connection that broke in the middle
// of an answer. A refused connection or a bad status is final at once.
bool retriable(HttpErrorKind kind) {
  return kind == HttpErrorKind::unknown || kind == HttpErrorKind::connectionTimeout ||
         kind == HttpErrorKind::receiveTimeout;
}

}  // namespace

// extra is not saved, so marks are lost here and the replay has to set kRetriedMark itself. The
// base URL is not saved either; toRequest takes the client's.
RequestInfo RequestInfo::of(const RequestOptions& options) {
  return RequestInfo{options.path,
                     options.data,
                     options.queryParameters,
                     options.method,
                     options.headers(),
                     options.responseType,
                     options.header(QStringLiteral("content-type"))};
}

RequestOptions RequestInfo::toRequest(const HttpClient& client) const {
  RequestOptions options = client.newRequest(method, path);
  options.data = body;
  options.queryParameters = queryParameters;
  options.responseType = responseType;
  // Set after the client's defaults, so a header saved with the request wins over a default of the
  // same name.
  for (const auto& [name, value] : headers) options.setHeader(name, value);
  if (contentType) options.setHeader(QStringLiteral("content-type"), *contentType);
  return options;
}

// Narrower than isLocalDBMethod: a write to some other path whose body has no externalUuid is a
// stored write there but not here, so it is sent even when nobody is signed in.
bool keptInStore(const RequestOptions& options) {
  const QString& path = options.path;
  if (isSessionPath(path) || path == kNfbsAdd || path == kStatesAdd) return true;
  return !isAuthOrAvatarPath(path) && isWriteMethod(options.method) && bodyText(options, "externalUuid").has_value();
}

bool isLocalDBMethod(const QString& path, const QString& method) {
  if (isSessionPath(path) || path == kNfbsAdd || path == kStatesAdd) return true;
  if (isAuthOrAvatarPath(path)) return false;
  return isWriteMethod(method);
}

void CachingRetryInterceptor::Completion::complete(const HttpResult& result) {
  if (completed) return;
  // Set before the waiter runs, so a second completion, from a replay or from finishResponse, does
  // nothing.
  completed = true;
  if (waiter) waiter(result);
}

CachingRetryInterceptor::CachingRetryInterceptor(HttpClient& client, std::shared_ptr<TokenService> tokenService,
                                                 std::shared_ptr<ConnectivityMonitor> connectivity)
    : client_(client), tokenService_(std::move(tokenService)), connectivity_(std::move(connectivity)) {
  // Both callbacks use this object directly, without a check of alive_, so neither may run once it
  // is gone.
  connectivitySubscription_ = connectivity_->subscribe([this](bool connected) { connectivityChanged(connected); });
  logoutSubscription_ = tokenService_->onLogout([this] { dropUserData(); });
}

// The method and the full address with its query, such as GET: followed by the URL. Body and
// headers have no part in it, and the same parameters in another order give another key.
QString CachingRetryInterceptor::requestKey(const RequestOptions& options) {
  return options.method + QLatin1Char(':') + options.uri().toString(QUrl::FullyEncoded);
}

Subscription CachingRetryInterceptor::onConnectivity(std::function<void(bool)> listener) {
  return connectivityListeners_.add(std::move(listener));
}

CachingRetryInterceptor::CompletionList CachingRetryInterceptor::takePending(const QString& key) {
  auto it = std::find_if(pendingRequests_.begin(), pendingRequests_.end(),
                         [&](const auto& entry) { return entry.first == key; });
  if (it == pendingRequests_.end()) return {};
  // The entry leaves the list before its completions run, so a request for this key that comes
  // meanwhile starts a new entry.
  CompletionList list = std::move(it->second);
  pendingRequests_.erase(it);
  return list;
}

void CachingRetryInterceptor::completePendingRequests(const QString& key, const HttpResult& result) {
  for (const auto& completion : takePending(key)) completion->complete(result);
}

void CachingRetryInterceptor::onRequest(RequestOptions options, RequestHandler handler) {
  const QString key = requestKey(options);
  const bool write = isWriteMethod(options.method);
  if (!hasInternetConnection() && !write) {
    if (auto cached = cachedResponses_.find(key); cached != cachedResponses_.end()) {
      HttpResponse response = cached->second;
      // The cached answer belongs to an earlier request; the caller gets it with its own options
      // and extra values.
      response.requestOptions = options;
      return handler.resolve(std::move(response));
    }
  }
  const bool storedWrite = isLocalDBMethod(options.path, options.method);
  auto completion = std::make_shared<Completion>();
  // A replay stays out of the list, since it would otherwise wait for its own result. Stored
  // writes stay out because their record in the store stands in for the wait.
  if (!storedWrite && !hasMark(options, kRetriedMark)) {
    auto it = std::find_if(pendingRequests_.begin(), pendingRequests_.end(),
                           [&](const auto& entry) { return entry.first == key; });
    if (it == pendingRequests_.end()) it = pendingRequests_.insert(pendingRequests_.end(), {key, {}});
    // Reads that go out now are listed as well, but without a waiter: their caller hears through
    // the chain, and the completion only marks them as done.
    it->second.push_back(completion);
  }
  requestInfos_.insert_or_assign(key, RequestInfo::of(options));

  // Nobody is signed in (a sign-out, forced or not): an upload kept in the store goes
  // with no one's pair, not with the signed-out user's; it waits there for its user,
  // and the attempt is not counted.
  const bool waits = keptInStore(options) && !tokenService_->signedInUserId();
  bool holdable = true;
  try {
    // False means that the upload cannot be kept, so it goes to the network even with nobody
    // signed in. A throw is logged and leaves holdable true.
    holdable = storeOffline(options, !waits);
  } catch (const std::exception& e) {
    logStageError("onRequest", e);
  }
  if (waits && holdable) {
    HttpError waiting{options, HttpErrorKind::cancelled, {}, std::nullopt, {}};
    waiting.message = QStringLiteral("Nobody is signed in: the upload waits in the offline store");
    waiting.error = waiting.message;
    return handler.reject(std::move(waiting));
  }
  // Stored writes go on even without a connection: their failure comes back through onError, and
  // the record stays in the store.
  if (!holdable || hasInternetConnection() || storedWrite || hasMark(options, kRetriedMark))
    return handler.next(std::move(options));

  // A read without a connection waits for the replay of its key.
  completion->waiter = [handler, held = options](const HttpResult& result) mutable {
    if (result) return handler.resolve(*result);
    HttpError error = result.error();
    // dropUserData completes with an error that has no options, which shows as an empty path; a
    // replay's error brings its own.
    if (error.requestOptions.path.isEmpty()) error.requestOptions = held;
    handler.reject(std::move(error));
  };
}

// Writes the upload to its repository and says whether the request may be held; true does not mean
// that something was stored, as for a read. sent adds one attempt to an existing record: 2 becomes
// 3. A new session starts at 0 in either case.
bool CachingRetryInterceptor::storeOffline(const RequestOptions& options, bool sent) {
  const int sending = sent ? 1 : 0;
  const auto& repos = tokenService_->repositories();
  const QString& path = options.path;
  const OrderedJson body = options.data.value_or(OrderedJson::object());
  if (isSessionPath(path)) {
    const auto session = DbSession::fromJson(body);
    // A session with neither a start nor an end is not stored; onRequest then sends it on.
    if (!session.startTime && !session.endTime) return false;
    const auto stored = repos.sessions->getSessionByUuid(session.externalSessionId.value_or(QString()));
    if (stored) {
      // The signed-in user's record takes the pair it goes with now; another user's
      // keeps its own until that user signs in.
      const auto current = tokenService_->getAccessToken();
      const bool own = current && tokenService_->isSignedInUsers(tokenService_->ownerOf(*stored));
      const QString access = own ? *current : stored->accessToken;
      const std::int64_t owner = tokenService_->ownerOf(*stored);
      // The flag after the id is false here and in storeFailedSession, and true in markUploaded.
      LocalSession next =
          LocalSession::parse(access, stored->attemptsCount + sending, stored->id, false, stored,
                              stored->presentInDB.value_or(false), own ? QString() : stored->refreshToken, session);
      if (own) next.userId = owner;  // still the user it was stored for
      repos.sessions->setSession(next);
    } else {
      // The access token marks whose session it is; the record never refreshes a pair of
      // its own, so no refresh token is kept with it.
      repos.sessions->setSession(LocalSession::parse(tokenService_->getAccessToken().value_or(QString()), 0, 0, false,
                                                     std::nullopt, false, QString(), session));
    }
    return true;
  }
  if (path == kNfbsAdd) {
    const auto request = SessionNFBsRequest::fromJson(body);
    // The throw is caught and logged in onRequest, and with somebody signed in the request still
    // goes out.
    if (request.scores.empty()) throw JsonTypeError("an NFB upload without score items");
    // The record is found again by the session and the first item's uuid, and its columns come
    // from that item, while the JSON text holds the whole request. markUploaded uses the same
    // pair.
    const auto& item = request.scores.front();
    if (auto stored = repos.nfbs->getSingleNfb(request.externalSessionId, item.externalUuid)) {
      stored->attemptsCount += sending;
      repos.nfbs->setNfb(*stored);
    } else {
      repos.nfbs->setNfb(LocalNfb{0, request.externalSessionId, jsonText(request.toJson()), 0, item.detectedAt,
                                  item.score, item.accumulatedFatigue, item.heartRate.value_or(0), false,
                                  item.microTime, item.externalUuid, item.fatigueScore, item.gravityScore,
                                  item.concentrationScore, item.relaxationScore});
    }
    return true;
  }
  if (path == kStatesAdd) {
    const auto request = SessionStatesRequest::fromJson(body);
    if (auto stored = repos.states->getSingleState(request.externalSessionId, request.externalUuid)) {
      // A repeated upload changes only the count; the stored content stays as it was first kept.
      stored->attemptsCount += sending;
      repos.states->setState(*stored);
    } else {
      OrderedJson states = request.toJson()["states"];
      repos.states->setState(LocalState{0, request.externalSessionId, jsonText(request.toJson()), 0, request.detectedAt,
                                        request.type, jsonText(states), false, request.externalUuid,
                                        request.microTime});
    }
    return true;
  }
  // Nothing to store, but no reason to refuse either: onRequest may still hold a read.
  if (isAuthOrAvatarPath(path) || !isWriteMethod(options.method)) return true;
  const auto externalUuid = bodyText(options, "externalUuid");
  if (!externalUuid) return true;
  const auto stored = repos.otherRequests->getSingleOtherRequest(*externalUuid);
  const QString externalSessionId = bodyText(options, "externalSessionId").value_or(QString());
  if (!stored) {
    // A record that names a session is stored without an access token; one that names none takes
    // the current token.
    const bool ownTokens = externalSessionId.isEmpty();
    repos.otherRequests->setOtherRequest(
        LocalOtherRequest{0, externalSessionId, jsonText(body), options.method, *externalUuid, path, 0, false,
                          ownTokens ? tokenService_->getAccessToken().value_or(QString()) : QString(), QString()});
  } else if (options.method == QLatin1String("POST")) {
    // A repeated POST is taken as the same upload, so only its count changes.
    LocalOtherRequest updated = *stored;
    updated.attemptsCount += sending;
    repos.otherRequests->setOtherRequest(updated);
  } else {
    // Another write method replaces the stored request. If a POST was already uploaded and a PUT
    // follows with the same externalUuid, the record becomes the PUT and is pending again.
    LocalOtherRequest updated = *stored;
    updated.request = jsonText(body);
    updated.type = options.method;
    updated.path = path;
    updated.externalSessionId = externalSessionId;
    updated.externalUuid = *externalUuid;
    updated.isUploaded = false;
    updated.attemptsCount += sending;
    repos.otherRequests->setOtherRequest(updated);
  }
  return true;
}

// Finds the record by the same ids as storeOffline and flags it. Where there is no record, nothing
// is created.
void CachingRetryInterceptor::markUploaded(const RequestOptions& options) {
  const auto& repos = tokenService_->repositories();
  const QString& path = options.path;
  const OrderedJson body = options.data.value_or(OrderedJson::object());
  if (isSessionPath(path)) {
    const auto session = DbSession::fromJson(body);
    if (!session.startTime && !session.endTime) return;
    if (auto stored = repos.sessions->getSessionByUuid(session.externalSessionId.value_or(QString()))) {
      // A later update (a newer end time, as at the application's end) was stored while
      // this one was under way: the record stays pending with it, now known to the backend.
      if (session.endTime && stored->endTime && *stored->endTime != *session.endTime) {
        // If the answer is for an end of 10:00 and the store now holds 10:05, only presentInDB
        // changes, and the record with 10:05 is still to be uploaded.
        stored->presentInDB = true;
        return repos.sessions->setSession(*stored);
      }
      repos.sessions->setSession(LocalSession::parse(stored->accessToken, stored->attemptsCount, stored->id, true,
                                                     stored, true, stored->refreshToken, session));
    }
  } else if (path == kNfbsAdd) {
    const auto request = SessionNFBsRequest::fromJson(body);
    if (request.scores.empty()) return;
    if (auto stored = repos.nfbs->getSingleNfb(request.externalSessionId, request.scores.front().externalUuid)) {
      stored->isUploaded = true;
      repos.nfbs->setNfb(*stored);
    }
  } else if (path == kStatesAdd) {
    const auto request = SessionStatesRequest::fromJson(body);
    if (auto stored = repos.states->getSingleState(request.externalSessionId, request.externalUuid)) {
      stored->isUploaded = true;
      repos.states->setState(*stored);
    }
  } else if (!isAuthOrAvatarPath(path) && isWriteMethod(options.method)) {
    if (const auto externalUuid = bodyText(options, "externalUuid")) {
      if (auto stored = repos.otherRequests->getSingleOtherRequest(*externalUuid)) {
        stored->isUploaded = true;
        repos.otherRequests->setOtherRequest(*stored);
      }
    }
  }
}

void CachingRetryInterceptor::onResponse(HttpResponse response, ResponseHandler handler) {
  // The backend has accepted the request, so a failure of the store is only logged and the answer
  // still reaches the caller.
  try {
    markUploaded(response.requestOptions);
  } catch (const std::exception& e) {
    logStageError("onResponse", e);
  }
  finishResponse(std::move(response), std::move(handler));
}

void CachingRetryInterceptor::finishResponse(HttpResponse response, ResponseHandler handler) {
  const QString key = requestKey(response.requestOptions);
  // Answers to writes are kept too, but onRequest reads the cache only for requests that are not
  // writes. The response is copied here and moved last, in next.
  cachedResponses_.insert_or_assign(key, response);
  completePendingRequests(key, response);
  handler.next(std::move(response));
}

// Writes the failed session back as not uploaded. The attempt count stays as it is, since
// storeOffline counted this attempt before sending; a session without a record is left out.
void CachingRetryInterceptor::storeFailedSession(const RequestOptions& options) {
  const auto session = DbSession::fromJson(options.data.value_or(OrderedJson::object()));
  if (!session.startTime && !session.endTime) return;
  const auto& sessions = tokenService_->repositories().sessions;
  if (auto stored = sessions->getSessionByUuid(session.externalSessionId.value_or(QString())))
    sessions->setSession(LocalSession::parse(stored->accessToken, stored->attemptsCount, stored->id, false, stored,
                                             stored->presentInDB, stored->refreshToken, session));
}

void CachingRetryInterceptor::onError(HttpError error, ErrorHandler handler) {
  // A reference into error, so it must not be read after error has been moved on.
  const auto& request = error.requestOptions;
  if (isSessionPath(request.path)) {
    try {
      storeFailedSession(request);
    } catch (const std::exception& e) {
      logStageError("onError", e);
    }
    return handler.next(std::move(error));
  }
  // Stored writes have their record and are not retried here. A marked request belongs to retry or
  // to a replay; retrying it here would start a new series for each attempt.
  if (isLocalDBMethod(request.path, request.method) || hasMark(request, kRetriedMark))
    return handler.next(std::move(error));

  const QString key = requestKey(request);
  if (!retriable(error.kind)) {
    completePendingRequests(key, std::unexpected(error));
    return handler.next(std::move(error));
  }
  // The handler is kept in the callback, so the caller waits until the retries have ended.
  retry(RequestInfo::of(request), 1,
        [this, alive = std::weak_ptr(alive_), key, error, handler](HttpResult result) mutable {
          // With the interceptor gone its maps must not be touched; the handler stands on its own
          // and still passes the error on.
          if (alive.expired()) return handler.next(std::move(error));
          if (result) {
            cachedResponses_.insert_or_assign(key, *result);
            completePendingRequests(key, *result);
            return handler.resolve(std::move(*result));
          }
          // Held requests receive the error of the last retry, while the caller receives the first
          // one.
          completePendingRequests(key, result);
          handler.next(std::move(error));
        });
}

// The first retry goes out at once. After attempt n fails the next waits n seconds: 1 s before the
// second, 2 s before the third, up to kMaxRetries. Every failure of a retry counts, whatever its
// kind.
void CachingRetryInterceptor::retry(RequestInfo info, int attempt, std::function<void(HttpResult)> done) {
  RequestOptions request = info.toRequest(client_);
  request.extra[kRetriedMark] = true;
  client_.fetch(std::move(request), [this, alive = std::weak_ptr(alive_), info, attempt,
                                     done = std::move(done)](HttpResult result) mutable {
    if (result || attempt >= kMaxRetries || alive.expired()) return done(std::move(result));
    // The scheduled function owns its own subscription, because nothing else is left to hold it
    // once this callback returns.
    auto holder = std::make_shared<Subscription>();
    *holder = appScheduler().callAfter(std::chrono::seconds(attempt), [this, holder, alive, info = std::move(info),
                                                                       attempt, done = std::move(done)]() mutable {
      // Keeps the subscription until this run ends, even if the function's captures are released
      // earlier.
      auto keep = holder;
      if (alive.expired()) return;
      retry(std::move(info), attempt + 1, std::move(done));
    });
  });
}

void CachingRetryInterceptor::connectivityChanged(bool connected) {
  // Listeners hear of the change first; the replay follows only when notify returns true.
  if (!connectivityListeners_.notify("CachingRetryInterceptor", connected)) return;
  if (connected) processPendingRequests();
}

void CachingRetryInterceptor::processPendingRequests() {
  // The keys are copied because fetch can run the stages at once and change the pending list. For
  // the same reason each entry is looked up again below.
  std::vector<QString> keys;
  for (const auto& [key, list] : pendingRequests_) keys.push_back(key);
  for (const QString& key : keys) {
    auto info = requestInfos_.find(key);
    if (info == requestInfos_.end()) continue;
    auto entry =
        std::find_if(pendingRequests_.begin(), pendingRequests_.end(), [&](const auto& e) { return e.first == key; });
    if (entry == pendingRequests_.end()) continue;
    // A copy of the list: the entry stays, so new reads can still join it. Three held reads of one
    // address are answered by a single replay.
    CompletionList waiting = entry->second;
    RequestOptions replay = info->second.toRequest(client_);
    replay.extra[kRetriedMark] = true;
    client_.fetch(std::move(replay), [this, alive = std::weak_ptr(alive_), key, waiting](HttpResult result) {
      // Needs only the completions and not this object, so it comes before the alive check. After
      // a success finishResponse may have completed them already; after a failure this is where
      // they get the error.
      for (const auto& completion : waiting) completion->complete(result);
      if (alive.expired()) return;
      if (result) cachedResponses_.insert_or_assign(key, *result);
      // Reads held after the replay started stay for the next one.
      auto entry =
          std::find_if(pendingRequests_.begin(), pendingRequests_.end(), [&](const auto& e) { return e.first == key; });
      if (entry != pendingRequests_.end()) {
        std::erase_if(entry->second, [](const auto& completion) { return completion->completed; });
        // The saved request stays as well, since the next replay of the remaining reads is built
        // from it.
        if (!entry->second.empty()) return;
        pendingRequests_.erase(entry);
      }
      requestInfos_.erase(key);
    });
  }
}

void CachingRetryInterceptor::dropUserData() {
  cachedResponses_.clear();
  requestInfos_.clear();
  // Taken out first, so that nothing a waiter sets off can change the list being walked.
  auto pending = std::move(pendingRequests_);
  pendingRequests_.clear();
  for (auto& [key, list] : pending) {
    HttpError cancelled;
    cancelled.kind = HttpErrorKind::cancelled;
    cancelled.message = QStringLiteral("The user signed out");
    cancelled.error = cancelled.message;
    for (const auto& completion : list) {
      // Without a waiter the request was sent on and its own outcome still comes through the
      // chain, so it is only marked as done.
      if (!completion->waiter) {
        completion->completed = true;
        continue;
      }
      // The held request's own options travel with its error.
      completion->complete(std::unexpected(cancelled));
    }
  }
}

}  // namespace api
