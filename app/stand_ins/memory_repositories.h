#pragma once

// The offline store's repositories kept in memory for the run: what stands in until the
// object store is built, and what tests use. A put of a record whose id is 0 inserts it
// with the next id; any other id replaces that record. UI thread only.

#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "app/objectbox/local_repositories.h"

template <typename Record>
class InMemoryRows {
 public:
  std::vector<Record> rows;
  // When set, every access throws, as a failing store would.
  bool failing = false;

 protected:
  template <typename Match>
  std::optional<Record> find(Match&& match) {
    check();
    for (const auto& row : rows)
      if (match(row)) return row;
    return std::nullopt;
  }
  void put(Record record) {
    check();
    if (record.id == 0) {
      record.id = nextId_++;
      rows.push_back(std::move(record));
      return;
    }
    for (auto& row : rows)
      if (row.id == record.id) {
        row = std::move(record);
        return;
      }
    rows.push_back(std::move(record));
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
};

class InMemoryNfbRepository final : public LocalNfbRepository, public InMemoryRows<LocalNfb> {
 public:
  std::optional<LocalNfb> getSingleNfb(const QString& sessionId, const QString& uuid) override {
    return find([&](const LocalNfb& n) { return n.externalSessionId == sessionId && n.externalUuid == uuid; });
  }
  void setNfb(const LocalNfb& nfb) override { put(nfb); }
};

class InMemoryStateRepository final : public LocalStateRepository, public InMemoryRows<LocalState> {
 public:
  std::optional<LocalState> getSingleState(const QString& sessionId, const QString& uuid) override {
    return find([&](const LocalState& s) { return s.externalSessionId == sessionId && s.externalUuid == uuid; });
  }
  void setState(const LocalState& state) override { put(state); }
};

class InMemoryOtherRequestRepository final : public LocalOtherRequestRepository,
                                             public InMemoryRows<LocalOtherRequest> {
 public:
  std::optional<LocalOtherRequest> getSingleOtherRequest(const QString& uuid) override {
    return find([&](const LocalOtherRequest& r) { return r.externalUuid == uuid; });
  }
  void setOtherRequest(const LocalOtherRequest& request) override { put(request); }
};
