#pragma once

// The repositories on the offline store. Each query runs at the call and returns fresh
// records; every write and removal is one transaction. Store errors reach the caller.
// UI thread only.

#include <filesystem>
#include <memory>

#include "app/objectbox/local_repositories.h"
#include "app/objectbox/objectbox_model.h"
#include "app/objectbox/store_service.h"

class ServiceContainer;

class LocalSessionProvider final : public LocalSessionRepository {
 public:
  static constexpr std::int64_t statsLookbackDurationMs = 172800000;  // 48 hours
  explicit LocalSessionProvider(std::shared_ptr<objectbox::Store> store) : box_(std::move(store)) {}
  std::optional<LocalSession> getSessionByUuid(const QString& externalSessionId) override;
  void setSession(const LocalSession& session) override { box_.put(session); }
  std::vector<LocalSession> getNotUploadedSession() override;
  std::vector<LocalSession> getLastSessions(std::int64_t userId) override;
  std::optional<LocalSession> getLastSession(std::int64_t userId) override;
  void deleteSession(std::int64_t id) override { box_.remove(id); }

 private:
  objectbox::Condition recent(std::int64_t userId) const;
  objectbox::Box<LocalSession> box_;
};

class LocalNfbProvider final : public LocalNfbRepository {
 public:
  explicit LocalNfbProvider(std::shared_ptr<objectbox::Store> store) : box_(std::move(store)) {}
  std::optional<LocalNfb> getSingleNfb(const QString& externalSessionId, const QString& externalUuid) override;
  void setNfb(const LocalNfb& nfb) override { box_.put(nfb); }
  std::vector<LocalNfb> getNotUploadedNfbs() override;
  std::vector<LocalNfb> getNfbBySessionId(const QString& externalSessionId) override;
  std::optional<LocalNfb> getNfbBySessionIdAndDate(const QString& externalSessionId,
                                                   const QString& datePrefix) override;
  void deleteNfb(std::int64_t id) override { box_.remove(id); }

 private:
  objectbox::Box<LocalNfb> box_;
};

class LocalStateProvider final : public LocalStateRepository {
 public:
  explicit LocalStateProvider(std::shared_ptr<objectbox::Store> store) : box_(std::move(store)) {}
  std::optional<LocalState> getSingleState(const QString& externalSessionId, const QString& externalUuid) override;
  void setState(const LocalState& state) override { box_.put(state); }
  std::vector<LocalState> getNotUploadedStates() override;
  std::vector<LocalState> getStatesBySessionId(const QString& externalSessionId) override;
  std::optional<LocalState> getStateBySessionIdAndTime(const QString& externalSessionId,
                                                       const QString& datePrefix) override;
  void deleteState(std::int64_t id) override { box_.remove(id); }

 private:
  objectbox::Box<LocalState> box_;
};

class LocalOtherRequestProvider final : public LocalOtherRequestRepository {
 public:
  explicit LocalOtherRequestProvider(std::shared_ptr<objectbox::Store> store) : box_(std::move(store)) {}
  std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& externalUuid) override;
  void setOtherRequest(const LocalOtherRequest& request) override { box_.put(request); }
  std::vector<LocalOtherRequest> getNotUploadedOtherRequests() override;
  void deleteOtherRequest(std::int64_t id) override { box_.remove(id); }
  void deleteAllLocalRequest() override;

 private:
  objectbox::Box<LocalOtherRequest> box_;
};

// Registers StoreService on `folder` and the four repositories as lazy singletons on its
// store. `init` of StoreService must run before the first repository lookup.
void registerOfflineStore(ServiceContainer& container, const std::filesystem::path& folder,
                          StoreService::SealerSource sealer);
// The product's token sealer: its key comes from the desktop's keychain, or from a key
// file in the app's data folder where no keychain answers.
StoreService::SealerSource productTokenSealer();
