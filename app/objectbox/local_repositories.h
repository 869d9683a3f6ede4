#pragma once

// The offline store's repositories as the backend client uses them. Look-ups and puts
// are synchronous; a put of a record whose id is 0 inserts it (the store assigns the
// id), any other id replaces the stored record of that id. UI thread only.

#include <memory>
#include <optional>
#include <vector>

#include "app/objectbox/local_records.h"

class LocalSessionRepository {
 public:
  virtual ~LocalSessionRepository() = default;
  // The first stored session with that id, or none.
  virtual std::optional<LocalSession> getSessionByUuid(const QString& externalSessionId) = 0;
  virtual void setSession(const LocalSession& session) = 0;
  // Not delivered, fewest attempts first.
  virtual std::vector<LocalSession> getNotUploadedSession() = 0;
  // The user's sessions that started within the last 48 hours (bound included).
  virtual std::vector<LocalSession> getLastSessions(std::int64_t userId) = 0;
  virtual std::optional<LocalSession> getLastSession(std::int64_t userId) = 0;
  // Removing an id that is not stored does nothing.
  virtual void deleteSession(std::int64_t id) = 0;
};

class LocalNfbRepository {
 public:
  virtual ~LocalNfbRepository() = default;
  virtual std::optional<LocalNfb> getSingleNfb(const QString& externalSessionId, const QString& externalUuid) = 0;
  virtual void setNfb(const LocalNfb& nfb) = 0;
  virtual std::vector<LocalNfb> getNotUploadedNfbs() = 0;
  virtual std::vector<LocalNfb> getNfbBySessionId(const QString& externalSessionId) = 0;
  // The first record of the session whose date starts with the prefix.
  virtual std::optional<LocalNfb> getNfbBySessionIdAndDate(const QString& externalSessionId,
                                                           const QString& datePrefix) = 0;
  virtual void deleteNfb(std::int64_t id) = 0;
};

class LocalStateRepository {
 public:
  virtual ~LocalStateRepository() = default;
  virtual std::optional<LocalState> getSingleState(const QString& externalSessionId, const QString& externalUuid) = 0;
  virtual void setState(const LocalState& state) = 0;
  virtual std::vector<LocalState> getNotUploadedStates() = 0;
  // The session's "EMOTION" states.
  virtual std::vector<LocalState> getStatesBySessionId(const QString& externalSessionId) = 0;
  virtual std::optional<LocalState> getStateBySessionIdAndTime(const QString& externalSessionId,
                                                               const QString& datePrefix) = 0;
  virtual void deleteState(std::int64_t id) = 0;
};

class LocalOtherRequestRepository {
 public:
  virtual ~LocalOtherRequestRepository() = default;
  virtual std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& externalUuid) = 0;
  virtual void setOtherRequest(const LocalOtherRequest& request) = 0;
  virtual std::vector<LocalOtherRequest> getNotUploadedOtherRequests() = 0;
  virtual void deleteOtherRequest(std::int64_t id) = 0;
  // At log-out: marks every pending request delivered and blanks its tokens, one write
  // per record. Sessions, scores and states are not touched.
  virtual void deleteAllLocalRequest() = 0;
};

// The four repositories together, as the interceptors and the token service take them.
struct OfflineRepositories {
  std::shared_ptr<LocalSessionRepository> sessions;
  std::shared_ptr<LocalNfbRepository> nfbs;
  std::shared_ptr<LocalStateRepository> states;
  std::shared_ptr<LocalOtherRequestRepository> otherRequests;
};
