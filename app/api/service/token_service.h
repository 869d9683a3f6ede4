#pragma once

// The signed-in user's tokens for the backend client: the getters, the sign-out and the
// three refreshes against POST /auth/refresh. The refreshes never throw: every failure
// answers false or none, with one line "Error refreshing token: <error>" in the debug
// trace, and leaves the stored tokens as they were. UI thread only.

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

#include "app/api/service/local_storage_service.h"
#include "app/objectbox/local_repositories.h"

class BaseApiService;

namespace api {

// Raised by the account logic when the stored tokens cannot be refreshed at start-up.
class TokenException : public std::runtime_error {
 public:
  explicit TokenException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }
  QString toString() const { return QStringLiteral("TokenException: ") + message_; }

 private:
  QString message_;
};

class TokenService {
 public:
  // `api` gives the REST facade at each refresh (by default the container's).
  TokenService(std::shared_ptr<LocalStorageService> storage, OfflineRepositories repositories,
               std::function<std::shared_ptr<BaseApiService>()> api = {});

  std::optional<QString> getAccessToken() { return storage_->getAccessToken(); }
  std::optional<QString> getRefreshToken() { return storage_->getRefreshToken(); }
  void setRefreshToken(const QString& token) { storage_->setRefresh(token); }
  void logout() { storage_->logOut(); }
  [[nodiscard]] Subscription onLogout(std::function<void()> listener) {
    return storage_->onLogout(std::move(listener));
  }

  // Refreshes the global pair; true when a new pair is stored.
  void refreshToken(std::function<void(bool)> done);
  // Refreshes the pair stored with a session record and writes it back into that
  // record; answers the new access token. The global pair is not changed.
  void refreshTokenFromLocalDb(const LocalSession& session, std::function<void(std::optional<QString>)> done);
  // The same for a stored other request.
  void refreshTokenFromLocalRequestDb(const LocalOtherRequest& request,
                                      std::function<void(std::optional<QString>)> done);

  const OfflineRepositories& repositories() const { return repositories_; }

 private:
  void refresh(const QString& refreshToken,
               std::function<void(std::optional<std::pair<QString, QString>>)> done);

  std::shared_ptr<LocalStorageService> storage_;
  OfflineRepositories repositories_;
  std::function<std::shared_ptr<BaseApiService>()> api_;
};

}  // namespace api
