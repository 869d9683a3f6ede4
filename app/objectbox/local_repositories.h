#pragma once

// The offline store's repositories as the backend client uses them. Look-ups and puts
// are synchronous; a put of a record whose id is 0 inserts it (the store assigns the
// id), any other id replaces the stored record of that id. UI thread only.

#include <memory>
#include <optional>

#include "app/objectbox/local_records.h"

class LocalSessionRepository {
 public:
  virtual ~LocalSessionRepository() = default;
  // The first stored session with that id, or none.
  virtual std::optional<LocalSession> getSessionByUuid(const QString& externalSessionId) = 0;
  virtual void setSession(const LocalSession& session) = 0;
};

class LocalNfbRepository {
 public:
  virtual ~LocalNfbRepository() = default;
  virtual std::optional<LocalNfb> getSingleNfb(const QString& externalSessionId, const QString& externalUuid) = 0;
  virtual void setNfb(const LocalNfb& nfb) = 0;
};

class LocalStateRepository {
 public:
  virtual ~LocalStateRepository() = default;
  virtual std::optional<LocalState> getSingleState(const QString& externalSessionId,
                                                   const QString& externalUuid) = 0;
  virtual void setState(const LocalState& state) = 0;
};

class LocalOtherRequestRepository {
 public:
  virtual ~LocalOtherRequestRepository() = default;
  virtual std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& externalUuid) = 0;
  virtual void setOtherRequest(const LocalOtherRequest& request) = 0;
};

// The four repositories together, as the interceptors and the token service take them.
struct OfflineRepositories {
  std::shared_ptr<LocalSessionRepository> sessions;
  std::shared_ptr<LocalNfbRepository> nfbs;
  std::shared_ptr<LocalStateRepository> states;
  std::shared_ptr<LocalOtherRequestRepository> otherRequests;
};
