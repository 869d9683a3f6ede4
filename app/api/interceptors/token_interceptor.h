#pragma once

// The third interceptor: puts the bearer token on every request to the backend's origin
// and answers a 401 by refreshing the tokens and sending the request again.
//
// Every request goes with the signed-in user's current pair, stored work (session
// uploads, stored other requests) included. Stored work of another user goes with the
// token it keeps (the one it was stored with, or the one that replaced it since:
// TokenService::carryPairToStoredWork) and is never refreshed: a 401 passes on and the
// record waits for its user. While nobody is signed in, stored work does not reach the
// wire at all (the caching stage keeps it for its user's sign-in). A 401 refreshes the pair once for all
// requests that meet it at the same time (TokenService); a request that went out with a
// pair that has been replaced since is repeated with the current one without a refresh.
// The user is signed out (TokenService::endSession) only when the backend refuses the
// refresh three times, or keeps answering repeats with 401 while the pair is replaced
// under them; a refresh or a repeat that gets no answer ends the request with its error
// and keeps the user signed in. A repeat refused although it carried the pair that the
// backend had just issued, and that is still current, means the endpoint refuses a good
// pair: the caller gets the 401, nobody is signed out, and the endpoint's later 401s
// with that pair are passed on without a refresh, so one misbehaving endpoint rotates
// the pair at most once per pair.
//
// Safety and bounds: "Authorization" is set only when the request's scheme, host and
// port equal the client's base URL (it is removed otherwise); an empty stored token
// counts as absent; POST /auth/refresh and repeats (marked in "extra") get no 401
// handling. Waits run on the app scheduler. UI thread only.

#include <cstdint>
#include <map>
#include <memory>

#include "app/api/http/http_client.h"
#include "app/api/service/token_service.h"

namespace api {

// True for a failure of the request's authentication: a 401 passed on, or the refresh
// failure that ends a request whose repeats kept getting 401.
bool isAuthenticationFailure(const HttpError& error);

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
  // The stored upload a request belongs to: its owner (0 when unknown) and the access
  // token it was stored with.
  struct StoredUpload {
    std::int64_t owner = 0;
    QString accessToken;
  };
  std::optional<StoredUpload> storedUploadOf(const RequestOptions& options) const;
  HttpError refreshFailure(const RequestOptions& request) const;
  void repeatWith(const QString& accessToken, const HttpError& error, std::function<void(HttpResult)> done);
  void retryWithRefresh(int attempt, HttpError error, ErrorHandler handler);
  // `freshPair`: `accessToken` comes from a refresh made for this request.
  void repeatAttempt(int attempt, const QString& accessToken, bool freshPair, HttpError error, ErrorHandler handler);

  HttpClient& client_;
  std::shared_ptr<TokenService> tokenService_;
  int maxRetries_;
  // Per endpoint ("GET /path"), the access token it refused right after the refresh that
  // issued it.
  std::map<QString, QString> refusedFreshPair_;
};

}  // namespace api
