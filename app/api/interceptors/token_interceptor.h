#pragma once

// The third interceptor: puts the bearer token on every request to the backend's origin
// and answers a 401 by refreshing the tokens and sending the request again.
//
// A request that belongs to stored work (a session upload, or a stored other request)
// is sent, and refreshed, with the record's pair; every other request with the signed-in
// user's pair. After three failed attempts with the global pair the user is signed out.
//
// Safety and bounds: "Authorization" is set only when the request's scheme, host and
// port equal the client's base URL (it is removed otherwise); an empty stored token
// counts as absent; POST /auth/refresh and repeats (marked in "extra") get no 401
// handling. Waits run on the app scheduler. UI thread only.

#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/service/token_service.h"

namespace api {

class TokenInterceptor final : public Interceptor {
 public:
  TokenInterceptor(HttpClient& client, std::shared_ptr<TokenService> tokenService, int maxRetries = 3);

  void onRequest(RequestOptions options, RequestHandler handler) override;
  void onError(HttpError error, ErrorHandler handler) override;

  // The stored records a request belongs to; none when it belongs to none or its body
  // cannot be read.
  std::optional<LocalSession> localSessionOf(const RequestOptions& options) const;
  std::optional<LocalOtherRequest> localOtherRequestOf(const RequestOptions& options) const;

 private:
  HttpError refreshFailure(const RequestOptions& request) const;
  void repeatWith(const QString& accessToken, const HttpError& error, std::function<void(HttpResult)> done);
  void retryWithRecordToken(std::optional<QString> newToken, HttpError error, ErrorHandler handler,
                            std::function<void()> otherwise);
  void retryWithRefresh(int attempt, HttpError error, ErrorHandler handler);

  HttpClient& client_;
  std::shared_ptr<TokenService> tokenService_;
  int maxRetries_;
};

}  // namespace api
