#include "app/api/service/token_service.h"

#include "app/api/service/base_api_service.h"
#include "app/di/get_it.h"
#include "app/utils/debug_trace.h"

namespace api {

TokenService::TokenService(std::shared_ptr<LocalStorageService> storage, OfflineRepositories repositories,
                           std::function<std::shared_ptr<BaseApiService>()> api)
    : storage_(std::move(storage)), repositories_(std::move(repositories)), api_(std::move(api)) {
  if (!api_) api_ = [] { return getIt.get<BaseApiService>(); };
}

void TokenService::refresh(const QString& refreshToken,
                           std::function<void(std::optional<std::pair<QString, QString>>)> done) {
  auto fail = [done](const QString& error) {
    app::debugTrace(QStringLiteral("Error refreshing token: ") + error);
    done(std::nullopt);
  };
  try {
    auto api = api_();
    api->refreshToken(RefreshRequest{refreshToken}, [api, done, fail](ApiResult<RefreshResponse> result) {
      if (!result) return fail(result.error().toString());
      if (!result->success || !result->accessToken || !result->refreshToken) return done(std::nullopt);
      done(std::pair(*result->accessToken, *result->refreshToken));
    });
  } catch (const std::exception& e) {
    fail(QString::fromUtf8(e.what()));
  }
}

void TokenService::refreshToken(std::function<void(bool)> done) {
  const auto stored = storage_->getRefreshToken();
  if (!stored) return done(false);
  refresh(*stored, [this, done](std::optional<std::pair<QString, QString>> pair) {
    if (!pair) return done(false);
    try {
      storage_->setAccess(pair->first);
      storage_->setRefresh(pair->second);
    } catch (const std::exception& e) {
      app::debugTrace(QStringLiteral("Error refreshing token: ") + QString::fromUtf8(e.what()));
      return done(false);
    }
    done(true);
  });
}

void TokenService::refreshTokenFromLocalDb(const LocalSession& session,
                                           std::function<void(std::optional<QString>)> done) {
  refresh(session.refreshToken, [this, session, done](std::optional<std::pair<QString, QString>> pair) {
    if (!pair) return done(std::nullopt);
    try {
      repositories_.sessions->setSession(session.copyWith(pair->first, pair->second));
    } catch (const std::exception& e) {
      app::debugTrace(QStringLiteral("Error refreshing token: ") + QString::fromUtf8(e.what()));
      return done(std::nullopt);
    }
    done(pair->first);
  });
}

void TokenService::refreshTokenFromLocalRequestDb(const LocalOtherRequest& request,
                                                  std::function<void(std::optional<QString>)> done) {
  refresh(request.refreshToken, [this, request, done](std::optional<std::pair<QString, QString>> pair) {
    if (!pair) return done(std::nullopt);
    try {
      LocalOtherRequest updated = request;
      updated.accessToken = pair->first;
      updated.refreshToken = pair->second;
      repositories_.otherRequests->setOtherRequest(updated);
    } catch (const std::exception& e) {
      app::debugTrace(QStringLiteral("Error refreshing token: ") + QString::fromUtf8(e.what()));
      return done(std::nullopt);
    }
    done(pair->first);
  });
}

}  // namespace api
