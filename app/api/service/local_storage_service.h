#pragma once

// The signed-in user's global keys: the two tokens in the protected store, the user id
// and the clean-up flag in the preferences. A token found in the plain preferences (an
// earlier version kept it there) is moved to the protected store at the first load. An
// empty stored token counts as absent. UI thread only.

#include <QSettings>

#include <functional>
#include <map>
#include <memory>
#include <optional>

#include "app/api/service/secret_store.h"
#include "app/core/listener_list.h"

namespace api {

inline constexpr auto kAccessTokenKey = "ACCESS_TOKEN";
inline constexpr auto kRefreshTokenKey = "REFRESH_TOKEN";
inline constexpr auto kUserIdKey = "USER_ID";
inline constexpr auto kNeedCleanCacheKey = "NEED_CLEAN_CACHE";

class LocalStorageService {
 public:
  LocalStorageService(std::shared_ptr<QSettings> preferences, std::shared_ptr<SecretStore> secrets);

  std::optional<QString> getAccessToken();
  std::optional<QString> getRefreshToken();
  // A failed write of the protected store throws to the caller.
  void setAccess(const QString& token);
  void setRefresh(const QString& token);
  void setUserId(std::int64_t userId);
  // The user id stored at sign-in; none when signed out or never stored.
  std::optional<std::int64_t> getUserId();
  // Clears both tokens and the user id, then tells the logout listeners.
  void logOut();
  void setCleanCache();
  bool needClearCache();
  // True once per run when the tokens last for this run only (no keyring answers): the
  // user is told, once, that each start asks for a sign-in.
  bool takeNoKeyringNotice();

  // Listeners called after every logOut (the backend client drops what it kept for
  // the user).
  [[nodiscard]] Subscription onLogout(std::function<void()> listener);

 private:
  void initPreferences();
  std::optional<QString> load(const char* key);

  std::shared_ptr<QSettings> preferences_;
  std::shared_ptr<SecretStore> secrets_;
  std::optional<QString> accessToken_;
  std::optional<QString> refreshToken_;
  bool noKeyringTold_ = false;
  ListenerList<> logoutListeners_;
};

}  // namespace api
