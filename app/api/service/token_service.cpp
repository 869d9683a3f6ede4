/*
 * Runs the token refresh for all callers and keeps stored uploads in step with the current pair.
 * refreshShared() queues the caller, the first one starts refresh(), and finishRefresh() gives the
 * one outcome to the whole queue. A pair that arrives is stored first, then carried to stored
 * sessions and other requests. The queue doubles as the "running" flag, so each path out of a
 * refresh must end in finishRefresh(). A sign-out counter, raised by the storage's logout event,
 * shows whether a reply still belongs to the session that asked for it.
 */
#include "app/api/service/token_service.h"

#include <set>

#include "app/api/service/base_api_service.h"
#include "app/utils/debug_trace.h"
#include "app/utils/jwt_utils.h"

namespace api {
namespace {

// The "id" claim of a token, 0 when it has none or cannot be read.
std::int64_t userOfToken(const QString& token) {
  if (token.isEmpty()) return 0;
  try {
    return app::getUserIdFromJwt(token);
  } catch (const std::exception&) {
    return 0;
  }
}

}  // namespace

TokenService::TokenService(std::shared_ptr<LocalStorageService> storage, OfflineRepositories repositories,
                           std::function<std::shared_ptr<BaseApiService>()> api)
    : storage_(std::move(storage)), repositories_(std::move(repositories)), api_(std::move(api)) {
  // Counts sign-outs made directly on the storage as well, not just those through logout().
  signOutCount_ = storage_->onLogout([this] { ++signOuts_; });
}

void TokenService::refresh(const QString& refreshToken,
                           std::function<void(std::optional<std::pair<QString, QString>>, RefreshOutcome)> done) {
  auto fail = [done](RefreshOutcome::Status status, const QString& error) {
    app::debugTrace(QStringLiteral("Error refreshing token: ") + error);
    done(std::nullopt, RefreshOutcome{status, error});
  };
  try {
    auto api = api_();
    // The callback holds `api`, so the facade lives until its answer has been handled.
    api->refreshToken(RefreshRequest{refreshToken}, [api, done, fail](ApiResult<RefreshResponse> result) {
      if (!result) {
        // A client error of the backend refuses the pair; no answer or a server error
        // says nothing about it, and the pair may still be good.
        const auto& error = result.error();
        const int status = error.http ? error.http->statusCode() : 0;
        // With kind http, 401 gives refused, while 503 or a missing response (status 0) gives
        // unreachable. Errors of another kind count as refused.
        const bool refused = error.kind != ApiError::Kind::http || (status >= 400 && status < 500);
        return fail(refused ? RefreshOutcome::Status::refused : RefreshOutcome::Status::unreachable, error.toString());
      }
      // A successful reply that lacks either token is refused as a whole; half a pair is not
      // passed on.
      if (!result->success || !result->accessToken || !result->refreshToken)
        return done(std::nullopt,
                    RefreshOutcome{RefreshOutcome::Status::refused, QStringLiteral("Invalid response from server")});
      done(std::pair(*result->accessToken, *result->refreshToken),
           RefreshOutcome{RefreshOutcome::Status::refreshed, {}});
    });
  } catch (const std::exception& e) {
    fail(RefreshOutcome::Status::refused, QString::fromUtf8(e.what()));
  }
}

void TokenService::endSession() {
  // Read before logout(), which clears both tokens and would make this false.
  const bool signedIn = storage_->getAccessToken() || storage_->getRefreshToken();
  logout();
  if (signedIn) sessionEnded_.notify("TokenService session ended");
}

void TokenService::refreshToken(std::function<void(bool)> done) {
  refreshShared([done = std::move(done)](RefreshOutcome outcome) { done(outcome.refreshed()); });
}

void TokenService::refreshShared(std::function<void(RefreshOutcome)> done) {
  // Queued before the size test: size 1 means this caller starts the refresh, 2 or more means one
  // is running.
  refreshWaiters_.push_back(std::move(done));
  if (refreshWaiters_.size() > 1) return;  // waits for the refresh that is running
  const auto stored = storage_->getRefreshToken();
  if (!stored) return finishRefresh(RefreshOutcome{RefreshOutcome::Status::refused, QStringLiteral("signed out")});
  // Snapshot to compare with when the answer comes: if it was 2 and is now 3, a sign-out happened
  // in between, even if someone has signed in again since.
  const std::uint64_t signOuts = signOuts_;
  refresh(*stored, [this, signOuts](std::optional<std::pair<QString, QString>> pair, RefreshOutcome outcome) {
    if (pair && signOuts != signOuts_) {
      // The user signed out meanwhile: the new pair must not sign them in again.
      return finishRefresh(RefreshOutcome{RefreshOutcome::Status::refused, QStringLiteral("signed out")});
    }
    if (pair) {
      // Must be read before setAccess() overwrites it; stored work is matched against this old
      // token.
      const auto replaced = storage_->getAccessToken();
      try {
        storage_->setAccess(pair->first);
        storage_->setRefresh(pair->second);
      } catch (const std::exception& e) {
        app::debugTrace(QStringLiteral("Error refreshing token: ") + QString::fromUtf8(e.what()));
        outcome = RefreshOutcome{RefreshOutcome::Status::refused, QString::fromUtf8(e.what())};
      }
      // A pair that could not be stored has turned the outcome into refused above, and stored work
      // then keeps its tokens.
      if (outcome.refreshed()) carryPairToStoredWork(replaced);
    }
    finishRefresh(outcome);
  });
}

void TokenService::finishRefresh(const RefreshOutcome& outcome) {
  // The queue is emptied before the waiters run, so a waiter that asks for another refresh starts
  // a new one instead of growing the list being walked.
  auto waiters = std::exchange(refreshWaiters_, {});
  for (auto& waiter : waiters) waiter(outcome);
}

std::optional<std::int64_t> TokenService::signedInUserId() {
  const auto access = storage_->getAccessToken();
  if (!access) return std::nullopt;
  // An id of 0 means the token names no user and falls through to the stored id.
  if (const auto id = userOfToken(*access)) return id;
  return storage_->getUserId().value_or(0);
}

std::int64_t TokenService::ownerOf(const LocalSession& session) {
  // The recorded user id wins; the token's claim is used only when that id is 0.
  return session.userId ? session.userId : userOfToken(session.accessToken);
}

std::int64_t TokenService::ownerOfSession(const QString& externalSessionId) {
  if (!repositories_.sessions || externalSessionId.isEmpty()) return 0;
  const auto session = repositories_.sessions->getSessionByUuid(externalSessionId);
  return session ? ownerOf(*session) : 0;
}

std::int64_t TokenService::ownerOf(const LocalOtherRequest& request) {
  if (const auto id = userOfToken(request.accessToken)) return id;
  return ownerOfSession(request.externalSessionId);
}

void TokenService::carryPairToStoredWork(const std::optional<QString>& replacedAccess) {
  const auto access = storage_->getAccessToken();
  const auto user = signedInUserId();
  if (!access || !user) return;
  // Another user's record, or one whose user cannot be told, is carried only when it
  // was stored with the replaced token itself.
  const auto carried = [&](const QString& token, std::int64_t owner) {
    // Nothing to replace in a record without a token, and one that has the current token is up to
    // date.
    if (token.isEmpty() || token == *access) return false;
    if (replacedAccess && token == *replacedAccess) return true;
    // Two unknown users, 0 and 0, do not count as the same one.
    return owner != 0 && *user != 0 && owner == *user;
  };
  try {
    if (const auto& sessions = repositories_.sessions) {
      std::vector<LocalSession> list = sessions->getNotUploadedSession();
      // Recent sessions too, delivered or not: the one still running is sent again.
      for (const std::int64_t owner : {*user, std::int64_t{0}})
        for (auto& recent : sessions->getLastSessions(owner)) list.push_back(std::move(recent));
      std::set<std::int64_t> done;
      for (const auto& session : list) {
        // The lists can overlap, so each session id is handled once; the insert comes first so
        // that a skipped session is not tested again either.
        if (!done.insert(session.id).second || !carried(session.accessToken, ownerOf(session))) continue;
        LocalSession updated = session.copyWith(*access, QString());
        // Taken from the old record, not from `updated`: with userId 0 the owner comes from the
        // token, and the copy already has the new one.
        updated.userId = ownerOf(session);  // the owner stays the one it was stored for
        sessions->setSession(updated);
      }
    }
    if (const auto& others = repositories_.otherRequests) {
      for (const auto& request : others->getNotUploadedOtherRequests()) {
        if (!carried(request.accessToken, ownerOf(request))) continue;
        others->setOtherRequest(request.copyWith({.accessToken = *access, .refreshToken = QString()}));
      }
    }
  } catch (const std::exception& e) {
    app::debugTrace(QStringLiteral("Stored uploads keep their token: ") + QString::fromUtf8(e.what()));
  }
}

bool TokenService::isSignedInUsers(std::int64_t owner) {
  const auto current = signedInUserId();
  if (!current) return false;
  // With user 7 signed in, uploads of 7 and of 0 may go and those of 9 wait; if the signed-in id
  // is 0, all may go.
  return owner == 0 || *current == 0 || owner == *current;
}

}  // namespace api
