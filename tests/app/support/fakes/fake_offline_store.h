#pragma once

// In-memory offline-store repositories and a connectivity monitor that tests switch.

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <vector>

#include "app/api/service/connectivity_monitor.h"
#include "app/core/async_done.h"
#include "app/objectbox/local_repositories.h"
#include "app/objectbox/store_service.h"
#include "app/utils/connectivity.h"

namespace lumaro::test {

template <typename Record>
class InMemoryRows {
 public:
  std::vector<Record> rows;
  // When set, every access throws, as a failing store would.
  bool failing = false;

 protected:
  // Returns a copy of the first match in stored order, so with several matching rows the earliest
  // one wins; no match gives nullopt.
  template <typename Match>
  std::optional<Record> find(Match&& match) {
    check();
    for (const auto& row : rows)
      if (match(row)) return row;
    return std::nullopt;
  }
  // Id 0 marks a new record. The id is assigned to this by-value copy, so the caller's object
  // keeps 0 and the new id has to be read back from the store. Two new records in a fresh store
  // get ids 1 and 2.
  void put(Record record) {
    check();
    if (record.id == 0) {
      record.id = nextId_++;
      rows.push_back(std::move(record));
      return;
    }
    for (auto& row : rows)
      if (row.id == record.id) {
        // Overwriting in place keeps the row's position, so an update does not change which
        // session getLastSession returns.
        row = std::move(record);
        return;
      }
    // A non-zero id that matches no row is added with that id kept, which lets a test choose its
    // own ids.
    rows.push_back(std::move(record));
  }
  template <typename Match>
  std::vector<Record> filter(Match&& match) {
    check();
    std::vector<Record> out;
    for (const auto& row : rows)
      if (match(row)) out.push_back(row);
    return out;
  }
  // Queue of rows still to upload, fewest attempts first. The stable sort keeps stored order among
  // equals: rows A, B, C, D with attempts 2, 0, 1, 0 come out as B, D, C, A.
  std::vector<Record> pending() {
    auto out = filter([](const Record& r) { return !r.isUploaded; });
    std::stable_sort(out.begin(), out.end(),
                     [](const Record& a, const Record& b) { return a.attemptsCount < b.attemptsCount; });
    return out;
  }
  // An id that matches no row leaves the rows unchanged and raises no error.
  void erase(std::int64_t id) {
    check();
    std::erase_if(rows, [id](const Record& r) { return r.id == id; });
  }

 private:
  void check() const {
    if (failing) throw std::runtime_error("offline store unavailable");
  }
  std::int64_t nextId_ = 1;
};

class InMemorySessionRepository final : public LocalSessionRepository, public InMemoryRows<LocalSession> {
 public:
  std::optional<LocalSession> getSessionByUuid(const QString& id) override {
    return find([&](const LocalSession& s) { return s.externalSessionId == id; });
  }
  void setSession(const LocalSession& session) override { put(session); }
  std::vector<LocalSession> getNotUploadedSession() override { return pending(); }
  std::vector<LocalSession> getLastSessions(std::int64_t userId) override {
    return filter([&](const LocalSession& s) { return s.userId == userId; });
  }
  // Last means last added for this user, since rows keep insertion order; no date is compared.
  std::optional<LocalSession> getLastSession(std::int64_t userId) override {
    auto all = getLastSessions(userId);
    return all.empty() ? std::nullopt : std::optional(all.back());
  }
  void deleteSession(std::int64_t id) override { erase(id); }
};

class InMemoryNfbRepository final : public LocalNfbRepository, public InMemoryRows<LocalNfb> {
 public:
  std::optional<LocalNfb> getSingleNfb(const QString& sessionId, const QString& uuid) override {
    return find([&](const LocalNfb& n) { return n.externalSessionId == sessionId && n.externalUuid == uuid; });
  }
  void setNfb(const LocalNfb& nfb) override { put(nfb); }
  std::vector<LocalNfb> getNotUploadedNfbs() override { return pending(); }
  std::vector<LocalNfb> getNfbBySessionId(const QString& id) override {
    return filter([&](const LocalNfb& n) { return n.externalSessionId == id; });
  }
  // The prefix is compared with the stored date text, so a shorter prefix matches more rows and an
  // empty one matches every date; the first match wins.
  std::optional<LocalNfb> getNfbBySessionIdAndDate(const QString& id, const QString& prefix) override {
    return find([&](const LocalNfb& n) { return n.externalSessionId == id && n.date.startsWith(prefix); });
  }
  void deleteNfb(std::int64_t id) override { erase(id); }
};

class InMemoryStateRepository final : public LocalStateRepository, public InMemoryRows<LocalState> {
 public:
  std::optional<LocalState> getSingleState(const QString& sessionId, const QString& uuid) override {
    return find([&](const LocalState& s) { return s.externalSessionId == sessionId && s.externalUuid == uuid; });
  }
  void setState(const LocalState& state) override { put(state); }
  std::vector<LocalState> getNotUploadedStates() override { return pending(); }
  // Only EMOTION states are returned here and in the lookup by time, while getSingleState and
  // getNotUploadedStates return states of any type.
  std::vector<LocalState> getStatesBySessionId(const QString& id) override {
    return filter([&](const LocalState& s) { return s.externalSessionId == id && s.type == "EMOTION"; });
  }
  std::optional<LocalState> getStateBySessionIdAndTime(const QString& id, const QString& prefix) override {
    return find([&](const LocalState& s) {
      return s.externalSessionId == id && s.type == "EMOTION" && s.date.startsWith(prefix);
    });
  }
  void deleteState(std::int64_t id) override { erase(id); }
};

class InMemoryOtherRequestRepository final : public LocalOtherRequestRepository,
                                             public InMemoryRows<LocalOtherRequest> {
 public:
  std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& uuid) override {
    return find([&](const LocalOtherRequest& r) { return r.externalUuid == uuid; });
  }
  void setOtherRequest(const LocalOtherRequest& request) override { put(request); }
  std::vector<LocalOtherRequest> getNotUploadedOtherRequests() override { return pending(); }
  void deleteOtherRequest(std::int64_t id) override { erase(id); }
  // Rows stay in place but are marked as uploaded, which takes them out of pending(). Both tokens
  // are cleared on the rows changed here; rows already uploaded are left untouched.
  void deleteAllLocalRequest() override {
    for (auto& row : rows)
      if (!row.isUploaded) row.isUploaded = true, row.accessToken.clear(), row.refreshToken.clear();
  }
};

// A store service that opens nothing: the repositories of the test keep their records.
class FakeStoreService final : public StoreService {
 public:
  FakeStoreService() : StoreService(std::filesystem::path{}) {}
  void init(AsyncDone done) override {
    // Set before done is completed, so a callback that asks isOpen() already sees true.
    open_ = true;
    complete(done);
  }
  bool isOpen() const override { return open_; }

 private:
  bool open_ = false;
};

class FakeConnectivityMonitor final : public api::ConnectivityMonitor {
 public:
  explicit FakeConnectivityMonitor(bool connected = true) : ConnectivityMonitor(connected) {}
  void set(bool connected) { report(connected); }
};

// A connection that is always there (Wi-Fi).
class AlwaysOnline final : public app::Connectivity {
 public:
  std::set<app::ConnectionKind> connectionKinds() const override { return {app::ConnectionKind::Wifi}; }
};

}  // namespace lumaro::test
