#pragma once

// The fourth and last interceptor: makes the application usable without a connection.
//   - Every write that must not be lost (sessions, NFB scores, states, and other POST
//     and PUT requests with an "externalUuid") is written to the offline store before it
//     is sent, and marked uploaded when the backend accepts it. While nobody is signed
//     in it is only written there: it fails as cancelled, unsent, and waits for its
//     user's sign-in (the periodic re-send delivers it then).
//   - Every successful answer goes into an in-memory cache, by method and full URI.
//     Without a connection a read is answered from it, or held until the connection
//     returns and then sent again (one replay answers every held read of a key).
//   - A read that fails without an HTTP answer is sent again at once, after 1 s and
//     after 2 s (on the app scheduler); retries and replays are marked and never retried
//     again, so a read is sent at most four times.
//   - It publishes the connection state to every ApiService.
// At logout the cache and the request infos are dropped and held reads fail as
// cancelled. A stage whose own work fails (the store, a body that cannot be read back)
// logs it and still passes the request on. UI thread only.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "app/api/http/http_client.h"
#include "app/api/service/connectivity_monitor.h"
#include "app/api/service/token_service.h"
#include "app/core/listener_list.h"

namespace api {

// What is needed to send a request again.
struct RequestInfo {
  QString path;
  std::optional<OrderedJson> body;
  std::vector<std::pair<QString, QString>> queryParameters;
  // Options: the method, the headers as this interceptor saw them, the response type
  // and the content type.
  QString method;
  std::map<QString, QString> headers;
  ResponseType responseType = ResponseType::json;
  std::optional<QString> contentType;

  static RequestInfo of(const RequestOptions& options);
  RequestOptions toRequest(const HttpClient& client) const;
};

// True for the requests written to the offline store before they are sent.
bool isLocalDBMethod(const QString& path, const QString& method);
// True for a request the offline store keeps a record of: a session, NFB or state upload,
// or another write with an "externalUuid".
bool keptInStore(const RequestOptions& options);

class CachingRetryInterceptor final : public Interceptor {
 public:
  CachingRetryInterceptor(HttpClient& client, std::shared_ptr<TokenService> tokenService,
                          std::shared_ptr<ConnectivityMonitor> connectivity);

  void onRequest(RequestOptions options, RequestHandler handler) override;
  void onResponse(HttpResponse response, ResponseHandler handler) override;
  void onError(HttpError error, ErrorHandler handler) override;

  // The "connected" flags reported after this call.
  [[nodiscard]] Subscription onConnectivity(std::function<void(bool)> listener);
  bool hasInternetConnection() const { return connectivity_->isConnected(); }

  static QString requestKey(const RequestOptions& options);
  std::size_t cachedCount() const { return cachedResponses_.size(); }
  std::size_t requestInfoCount() const { return requestInfos_.size(); }
  std::size_t pendingKeyCount() const { return pendingRequests_.size(); }

  static constexpr int kMaxRetries = 3;

 private:
  struct Completion {
    bool completed = false;
    std::function<void(HttpResult)> waiter;
    void complete(const HttpResult& result);
  };
  using CompletionList = std::vector<std::shared_ptr<Completion>>;

  CompletionList takePending(const QString& key);
  void completePendingRequests(const QString& key, const HttpResult& result);
  void finishResponse(HttpResponse response, ResponseHandler handler);
  // Writes the request to the offline store, counting an attempt when it is `sent`;
  // false when a session upload without start and end time is to be passed on at once.
  bool storeOffline(const RequestOptions& options, bool sent);
  void markUploaded(const RequestOptions& options);
  void storeFailedSession(const RequestOptions& options);
  void retry(RequestInfo info, int attempt, std::function<void(HttpResult)> done);
  void connectivityChanged(bool connected);
  void processPendingRequests();
  void dropUserData();

  HttpClient& client_;
  std::shared_ptr<TokenService> tokenService_;
  std::shared_ptr<ConnectivityMonitor> connectivity_;
  std::map<QString, HttpResponse> cachedResponses_;
  std::vector<std::pair<QString, CompletionList>> pendingRequests_;  // in insertion order
  std::map<QString, RequestInfo> requestInfos_;
  ListenerList<bool> connectivityListeners_;
  Subscription connectivitySubscription_;
  Subscription logoutSubscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace api
