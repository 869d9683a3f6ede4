#pragma once

// The signed-in user's tokens for the backend client: the getters, the sign-out, the
// refresh against POST /auth/refresh and who the stored uploads belong to.
//
// There is one token pair, the signed-in user's. The backend rotates it at every refresh
// (the old pair stops working), so it is refreshed once for everyone: a refresh asked
// for while one is running waits for that one and gets its outcome. Stored uploads are
// sent with the current pair when they belong to the signed-in user; they never refresh
// a pair of their own. The refresh never throws: every failure answers its outcome, with
// one line "Error refreshing token: <error>" in the debug trace for an error, and leaves
// the stored tokens as they were. A new pair is carried to the user's stored uploads
// (carryPairToStoredWork). UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/api/service/local_storage_service.h"
#include "app/core/listener_list.h"
#include "app/objectbox/local_repositories.h"

class BaseApiService;

namespace api {

// Raised by the account logic when the stored tokens cannot be refreshed at start-up.
class TokenException : public std::runtime_error {
 public:
  explicit TokenException(const QString& message) : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("TokenException: ") + message_; }

 private:
  QString message_;
};

// How a refresh ended.
struct RefreshOutcome {
  enum class Status {
    refreshed,    // a new pair is stored
    refused,      // no refresh token, or the backend answered without a new pair
    unreachable,  // the backend gave no answer (no connection, a time-out)
  };
  Status status = Status::refused;
  QString error;  // the failure's text (kind, method, path, status; never a token)
  bool refreshed() const { return status == Status::refreshed; }
};

class TokenService {
 public:
  // `api` gives the REST facade at each refresh; it is asked at each refresh, since the
  // facade is made after the token service.
  TokenService(std::shared_ptr<LocalStorageService> storage, OfflineRepositories repositories,
               std::function<std::shared_ptr<BaseApiService>()> api);

  std::optional<QString> getAccessToken() { return storage_->getAccessToken(); }
  std::optional<QString> getRefreshToken() { return storage_->getRefreshToken(); }
  void setRefreshToken(const QString& token) { storage_->setRefresh(token); }
  void logout() { storage_->logOut(); }
  bool takeNoKeyringNotice() { return storage_->takeNoKeyringNotice(); }
  [[nodiscard]] Subscription onLogout(std::function<void()> listener) {
    return storage_->onLogout(std::move(listener));
  }
  // Signs the user out because their pair is gone (the backend refused to refresh it):
  // the tokens and the user id are removed as by logout(), then the session-ended
  // listeners hear of it, once per signed-in user (nothing happens when nobody was
  // signed in). Stored uploads stay in the offline store for the next sign-in.
  void endSession();
  [[nodiscard]] Subscription onSessionEnded(std::function<void()> listener) {
    return sessionEnded_.add([listener = std::move(listener)] { listener(); });
  }

  // Refreshes the pair; true when a new pair is stored.
  void refreshToken(std::function<void(bool)> done);
  // The same with the outcome. One refresh at a time: callers that ask while one runs
  // wait for it. A sign-out while it runs discards the pair it brings.
  void refreshShared(std::function<void(RefreshOutcome)> done);
  bool isRefreshing() const { return !refreshWaiters_.empty(); }

  // The signed-in user's id: the "id" claim of the access token, else the id stored at
  // sign-in, else 0 (signed in, id unknown); none when signed out.
  std::optional<std::int64_t> signedInUserId();
  // The user a stored upload belongs to, 0 when it cannot be told (a record kept without
  // its token): a session by the user it was stored for, its NFB scores and states by
  // their session, an other request by the token it was stored with or else its session.
  std::int64_t ownerOfSession(const QString& externalSessionId);
  std::int64_t ownerOf(const LocalSession& session);
  std::int64_t ownerOf(const LocalOtherRequest& request);
  // True when an upload of `owner` may go out with the current pair: someone is signed
  // in, and the owner is that user or cannot be told. Another user's uploads wait.
  bool isSignedInUsers(std::int64_t owner);

  // After the pair changed (a refresh, a new sign-in): the stored uploads of the signed-in
  // user, and those stored with `replacedAccess`, take the current access token, so that
  // none goes out later with a pair the backend has retired. Records of other users are
  // left as they are; a store failure is logged to the debug trace.
  void carryPairToStoredWork(const std::optional<QString>& replacedAccess = std::nullopt);

  const OfflineRepositories& repositories() const { return repositories_; }

 private:
  void refresh(const QString& refreshToken,
               std::function<void(std::optional<std::pair<QString, QString>>, RefreshOutcome)> done);
  void finishRefresh(const RefreshOutcome& outcome);

  std::shared_ptr<LocalStorageService> storage_;
  OfflineRepositories repositories_;
  std::function<std::shared_ptr<BaseApiService>()> api_;
  std::vector<std::function<void(RefreshOutcome)>> refreshWaiters_;
  std::uint64_t signOuts_ = 0;
  Subscription signOutCount_;
  ListenerList<> sessionEnded_;
};

}  // namespace api
