/*
 * Keeps the two tokens in memory in front of the secret store, and the user id and clean-up flag
 * directly in the preferences. Construction fills the token copies through load(), which also
 * moves a plain-text token over. Setters change the copy and the store together, and logOut()
 * empties both places before it notifies.
 */
#include "app/api/service/local_storage_service.h"

namespace api {

LocalStorageService::LocalStorageService(std::shared_ptr<QSettings> preferences, std::shared_ptr<SecretStore> secrets)
    : preferences_(std::move(preferences)), secrets_(std::move(secrets)) {
  initPreferences();
}

std::optional<QString> LocalStorageService::load(const char* key) {
  const QString name = QString::fromLatin1(key);
  if (preferences_->contains(name)) {
    const QString legacy = preferences_->value(name).toString();
    // Written before the plain copy is removed: if write() throws, the token is still in the
    // preferences for the next load. An empty plain value is dropped without touching the
    // protected one.
    if (!legacy.isEmpty()) secrets_->write(name, legacy);
    preferences_->remove(name);
    preferences_->sync();
  }
  auto value = secrets_->read(name);
  if (value && value->isEmpty()) return std::nullopt;
  return value;
}

void LocalStorageService::initPreferences() {
  accessToken_ = load(kAccessTokenKey);
  refreshToken_ = load(kRefreshTokenKey);
}

bool LocalStorageService::takeNoKeyringNotice() {
  if (noKeyringTold_ || secrets_->keepsAcrossRuns()) return false;
  noKeyringTold_ = true;
  return true;
}

std::optional<QString> LocalStorageService::getAccessToken() {
  // An absent token is looked up again at each call, and the lookup reloads both tokens.
  if (!accessToken_) initPreferences();
  return accessToken_;
}

std::optional<QString> LocalStorageService::getRefreshToken() {
  if (!refreshToken_) initPreferences();
  return refreshToken_;
}

void LocalStorageService::setAccess(const QString& token) {
  accessToken_ = token.isEmpty() ? std::nullopt : std::optional(token);
  secrets_->write(QString::fromLatin1(kAccessTokenKey), token);
}

void LocalStorageService::setRefresh(const QString& token) {
  refreshToken_ = token.isEmpty() ? std::nullopt : std::optional(token);
  secrets_->write(QString::fromLatin1(kRefreshTokenKey), token);
}

void LocalStorageService::setUserId(std::int64_t userId) {
  preferences_->setValue(QString::fromLatin1(kUserIdKey), static_cast<qlonglong>(userId));
}

std::optional<std::int64_t> LocalStorageService::getUserId() {
  const QVariant value = preferences_->value(QString::fromLatin1(kUserIdKey));
  bool ok = false;
  const qlonglong id = value.toLongLong(&ok);
  // Text that is not a number counts as no id, like a missing key.
  if (!value.isValid() || !ok) return std::nullopt;
  return id;
}

void LocalStorageService::logOut() {
  accessToken_.reset();
  refreshToken_.reset();
  preferences_->remove(QString::fromLatin1(kUserIdKey));
  secrets_->remove(QString::fromLatin1(kAccessTokenKey));
  secrets_->remove(QString::fromLatin1(kRefreshTokenKey));
  // Plain copies go too, otherwise the next load() would bring the old tokens back.
  preferences_->remove(QString::fromLatin1(kAccessTokenKey));
  preferences_->remove(QString::fromLatin1(kRefreshTokenKey));
  preferences_->sync();
  logoutListeners_.notify("LocalStorageService::logOut");
}

void LocalStorageService::setCleanCache() {
  initPreferences();
  preferences_->setValue(QString::fromLatin1(kNeedCleanCacheKey), false);
}

bool LocalStorageService::needClearCache() {
  initPreferences();
  // A flag that was never stored reads as true, so a first run asks for the clean-up.
  return preferences_->value(QString::fromLatin1(kNeedCleanCacheKey), true).toBool();
}

Subscription LocalStorageService::onLogout(std::function<void()> listener) {
  return logoutListeners_.add(std::move(listener));
}

}  // namespace api
