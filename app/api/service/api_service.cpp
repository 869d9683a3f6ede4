#include "app/api/service/api_service.h"

#include "app/api/interceptors/caching_retry_interceptor.h"

namespace api {

ApiService::ApiService(std::shared_ptr<ApiProvider> apiProvider,
                       std::shared_ptr<ConnectivityProvider> connectivityProvider,
                       std::shared_ptr<HttpClient> httpClient)
    : apiProvider_(std::move(apiProvider)),
      connectivityProvider_(std::move(connectivityProvider)),
      httpClient_(std::move(httpClient)) {
  for (const auto& interceptor : httpClient_->interceptors()) {
    if (auto* caching = dynamic_cast<CachingRetryInterceptor*>(interceptor.get())) {
      cachingInterceptor_ = caching;
      break;
    }
  }
  if (cachingInterceptor_) {
    connectivitySubscription_ = cachingInterceptor_->onConnectivity([this](bool connected) {
      isNoConnection_ = !connected;
      listeners_.notify("ApiService");
    });
  }
}

int ApiService::addNetworkListener(NetworkListener listener) {
  return connectivityProvider_->addListener(std::move(listener));
}

void ApiService::stopNetworkListener(int listenerId) { connectivityProvider_->removeListener(listenerId); }

int ApiService::addListener(std::function<void()> listener) {
  registrations_.emplace(nextListener_, listeners_.add(std::move(listener)));
  return nextListener_++;
}

void ApiService::removeListener(int id) { registrations_.erase(id); }

void ApiService::getDocuments(const DocumentsRequest& request, std::function<void(DocumentsResult)> done) {
  apiProvider_->getDocuments(request, [done = std::move(done)](ApiResult<DocumentsResponse> result) {
    if (!result) return done(std::unexpected(result.error().toString()));
    done(std::move(*result));
  });
}

void ApiService::refreshToken(const RefreshRequest& request, ApiCallback<RefreshResponse> done) {
  apiProvider_->refreshToken(request, std::move(done));
}

void ApiService::checkFirmware(ApiCallback<std::optional<ApplicationVersionResponse>> done) {
  apiProvider_->checkFirmware(std::move(done));
}

void ApiService::checkSoftwareVersions(ApiCallback<std::optional<VersionsModel>> done) {
  apiProvider_->checkSoftwareVersions(VersionsQuery{}, std::move(done));
}

void ApiService::sendStored(const QString& method, const QString& path, const OrderedJson& body,
                            ApiCallback<DefaultResponse> done) {
  RequestOptions options = httpClient_->newRequest(method, path);
  options.data = body.is_object() ? body : OrderedJson::object();
  httpClient_->fetch(std::move(options),
                     [done = std::move(done)](HttpResult result) { done(readRecord<DefaultResponse>(result)); });
}

void ApiService::sendPost(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) {
  sendStored(QStringLiteral("POST"), path, body, std::move(done));
}

void ApiService::sendPut(const QString& path, const OrderedJson& body, ApiCallback<DefaultResponse> done) {
  sendStored(QStringLiteral("PUT"), path, body, std::move(done));
}

void ApiService::postSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  apiProvider_->postSession(session, std::move(done));
}

void ApiService::updateSession(const DbSession& session, ApiCallback<DefaultResponse> done) {
  apiProvider_->updateSession(session, std::move(done));
}

void ApiService::sessionsNFBsAdd(const SessionNFBsRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->sessionsNFBsAdd(request, std::move(done));
}

void ApiService::sessionsStateAdd(const SessionStatesRequest& request, ApiCallback<DefaultResponse> done) {
  apiProvider_->sessionsStateAdd(request, std::move(done));
}

}  // namespace api
