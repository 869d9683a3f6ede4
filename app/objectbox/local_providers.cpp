/*
 * Answers the offline store's lookups for sessions, nfbs, states and other requests, and registers
 * the store service and its repositories in the service container. Each provider builds a
 * condition and hands it to its own box, with isUploaded separating records still to be sent from
 * those already sent. Registration creates the store service at once but opens no repository; each
 * repository asks the service for its store on first lookup, which is why the service must be
 * initialized before that.
 */
#include "app/objectbox/local_providers.h"

#include <QStandardPaths>

#include "app/di/service_container.h"
#include "app/objectbox/store_service.h"
#include "app/objectbox/token_sealer.h"
#include "app/utils/instant.h"

namespace {

// Built from the session's property but passed to the queries of all four boxes, so a change to
// that column or to the way the flag is stored affects nfbs, states and other requests too. The
// flag is compared as an integer, 0 meaning not uploaded.
const objectbox::Condition kNotUploaded = LocalSession_::isUploaded.equals(std::int64_t{0});
const QString kEmotion = QStringLiteral("EMOTION");

}  // namespace

std::optional<LocalSession> LocalSessionProvider::getSessionByUuid(const QString& externalSessionId) {
  return box_.first(LocalSession_::externalSessionId.equals(externalSessionId));
}

std::vector<LocalSession> LocalSessionProvider::getNotUploadedSession() {
  return box_.query(kNotUploaded, LocalSession_::attemptsCount.column);
}

// The window is worked out again on each call. With now at 1700000000000 ms, the limit is
// 1700000000000 - 172800000 = 1699827200000, and a session starting exactly then still counts.
// There is no upper limit, so a start time ahead of the clock also passes. startTimestamp has to
// be in milliseconds for the comparison to hold.
objectbox::Condition LocalSessionProvider::recent(std::int64_t userId) const {
  const auto now = std::chrono::floor<std::chrono::milliseconds>(app::wallClockNow()).time_since_epoch().count();
  return LocalSession_::startTimestamp.greaterOrEqual(now - statsLookbackDurationMs) &&
         LocalSession_::userId.equals(userId);
}

std::vector<LocalSession> LocalSessionProvider::getLastSessions(std::int64_t userId) {
  return box_.query(recent(userId));
}

std::optional<LocalSession> LocalSessionProvider::getLastSession(std::int64_t userId) {
  return box_.last(recent(userId));
}

std::optional<LocalNfb> LocalNfbProvider::getSingleNfb(const QString& externalSessionId, const QString& externalUuid) {
  return box_.first(LocalNfb_::externalSessionId.equals(externalSessionId) &&
                    LocalNfb_::externalUuid.equals(externalUuid));
}

std::vector<LocalNfb> LocalNfbProvider::getNotUploadedNfbs() {
  return box_.query(kNotUploaded, LocalNfb_::attemptsCount.column);
}

std::vector<LocalNfb> LocalNfbProvider::getNfbBySessionId(const QString& externalSessionId) {
  return box_.query(LocalNfb_::externalSessionId.equals(externalSessionId));
}

// The date is matched as text, so the length of the prefix sets the precision: a shorter one can
// match several records, of which one is returned.
std::optional<LocalNfb> LocalNfbProvider::getNfbBySessionIdAndDate(const QString& externalSessionId,
                                                                   const QString& datePrefix) {
  return box_.first(LocalNfb_::externalSessionId.equals(externalSessionId) && LocalNfb_::date.startsWith(datePrefix));
}

std::optional<LocalState> LocalStateProvider::getSingleState(const QString& externalSessionId,
                                                             const QString& externalUuid) {
  return box_.first(LocalState_::externalSessionId.equals(externalSessionId) &&
                    LocalState_::externalUuid.equals(externalUuid));
}

std::vector<LocalState> LocalStateProvider::getNotUploadedStates() {
  return box_.query(kNotUploaded, LocalState_::attemptsCount.column);
}

// Returns only states of type EMOTION. getSingleState and getNotUploadedStates do not filter by
// type, so a state of another type can be found there and still be missing here.
std::vector<LocalState> LocalStateProvider::getStatesBySessionId(const QString& externalSessionId) {
  return box_.query(LocalState_::externalSessionId.equals(externalSessionId) && LocalState_::type.equals(kEmotion));
}

std::optional<LocalState> LocalStateProvider::getStateBySessionIdAndTime(const QString& externalSessionId,
                                                                         const QString& datePrefix) {
  return box_.first(LocalState_::externalSessionId.equals(externalSessionId) && LocalState_::type.equals(kEmotion) &&
                    LocalState_::date.startsWith(datePrefix));
}

std::optional<LocalOtherRequest> LocalOtherRequestProvider::getSingleOtherRequest(const QString& externalUuid) {
  return box_.first(LocalOtherRequest_::externalUuid.equals(externalUuid));
}

std::vector<LocalOtherRequest> LocalOtherRequestProvider::getNotUploadedOtherRequests() {
  return box_.query(kNotUploaded, LocalOtherRequest_::attemptsCount.column);
}

// Removes no records: each pending request is stored again as uploaded, with both tokens blanked,
// so it no longer turns up among the pending ones. The loop runs over a fetched list, so the
// writes don't disturb it. Each write is its own transaction; if one fails, the earlier requests
// stay marked and a second call takes up the rest.
void LocalOtherRequestProvider::deleteAllLocalRequest() {
  for (const auto& request : getNotUploadedOtherRequests())
    setOtherRequest(request.copyWith({.isUploaded = true, .accessToken = QString(), .refreshToken = QString()}));
}

void registerOfflineStore(ServiceContainer& container, const std::filesystem::path& folder,
                          StoreService::SealerSource sealer) {
  container.registerSingleton<StoreService>(std::make_shared<StoreService>(folder, std::move(sealer)));
  // Looking the store up inside the lambda delays it until a repository is first needed. The
  // container is captured by reference and must outlive the factories, while each factory keeps
  // its own copy of this lambda because the local one ends with the function.
  auto store = [&container] { return container.get<StoreService>()->store(); };
  container.registerLazySingleton<LocalStateRepository>(
      [store] { return std::make_shared<LocalStateProvider>(store()); });
  container.registerLazySingleton<LocalNfbRepository>([store] { return std::make_shared<LocalNfbProvider>(store()); });
  container.registerLazySingleton<LocalOtherRequestRepository>(
      [store] { return std::make_shared<LocalOtherRequestProvider>(store()); });
  container.registerLazySingleton<LocalSessionRepository>(
      [store] { return std::make_shared<LocalSessionProvider>(store()); });
}

StoreService::SealerSource productTokenSealer() {
  // Qt builds this location from the application and organization names, so both must be set
  // before this call. The folder is fixed here, but the keychain and the key are touched only when
  // the returned function runs.
  const std::filesystem::path keyFolder =
      QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).toStdString();
  return [keyFolder] {
    auto keychain = objectbox::makeKeychainSecretStore();
    // loadStoreKey gets a plain pointer to the keychain, which stays alive until the sealer has
    // been made.
    return objectbox::makeTokenSealer(objectbox::loadStoreKey(keychain.get(), keyFolder));
  };
}
