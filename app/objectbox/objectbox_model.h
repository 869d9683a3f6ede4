#pragma once

// The offline store's model: the four entities with the ids and uids that files on
// users' machines carry, their query descriptors and the bindings between records and
// table rows. Written by hand; the ids must never change.

#include "app/objectbox/local_records.h"
#include "app/objectbox/store.h"

namespace objectbox {

// The model of every entity (ids, uids, types, flags, id holes included).
const Model& getObjectBoxModel();
// The indexes the store keeps for the repositories' queries.
std::vector<IndexSpec> storeIndexes();

template <>
struct EntityBinding<LocalSession> {
  static const EntityModel& entity();
  static Row write(const LocalSession& record, const ColumnSealer* sealer);
  static LocalSession read(const Row& row, const ColumnSealer* sealer);
  static void setId(LocalSession& record, std::int64_t id) { record.id = id; }
};
template <>
struct EntityBinding<LocalNfb> {
  static const EntityModel& entity();
  static Row write(const LocalNfb& record, const ColumnSealer* sealer);
  static LocalNfb read(const Row& row, const ColumnSealer* sealer);
  static void setId(LocalNfb& record, std::int64_t id) { record.id = id; }
};
template <>
struct EntityBinding<LocalState> {
  static const EntityModel& entity();
  static Row write(const LocalState& record, const ColumnSealer* sealer);
  static LocalState read(const Row& row, const ColumnSealer* sealer);
  static void setId(LocalState& record, std::int64_t id) { record.id = id; }
};
template <>
struct EntityBinding<LocalOtherRequest> {
  static const EntityModel& entity();
  static Row write(const LocalOtherRequest& record, const ColumnSealer* sealer);
  static LocalOtherRequest read(const Row& row, const ColumnSealer* sealer);
  static void setId(LocalOtherRequest& record, std::int64_t id) { record.id = id; }
};

}  // namespace objectbox

// Query descriptors, one per property used in conditions and orderings.
struct LocalSession_ {
  static constexpr objectbox::QueryProperty id{"id"};
  static constexpr objectbox::QueryProperty externalSessionId{"externalSessionId"};
  static constexpr objectbox::QueryProperty attemptsCount{"attemptsCount"};
  static constexpr objectbox::QueryProperty isUploaded{"isUploaded"};
  static constexpr objectbox::QueryProperty startTimestamp{"startTimestamp"};
  static constexpr objectbox::QueryProperty userId{"userId"};
};
struct LocalNfb_ {
  static constexpr objectbox::QueryProperty id{"id"};
  static constexpr objectbox::QueryProperty externalSessionId{"externalSessionId"};
  static constexpr objectbox::QueryProperty attemptsCount{"attemptsCount"};
  static constexpr objectbox::QueryProperty date{"date"};
  static constexpr objectbox::QueryProperty isUploaded{"isUploaded"};
  static constexpr objectbox::QueryProperty externalUuid{"externalUuid"};
};
struct LocalState_ {
  static constexpr objectbox::QueryProperty id{"id"};
  static constexpr objectbox::QueryProperty externalSessionId{"externalSessionId"};
  static constexpr objectbox::QueryProperty attemptsCount{"attemptsCount"};
  static constexpr objectbox::QueryProperty date{"date"};
  static constexpr objectbox::QueryProperty type{"type"};
  static constexpr objectbox::QueryProperty isUploaded{"isUploaded"};
  static constexpr objectbox::QueryProperty externalUuid{"externalUuid"};
};
struct LocalOtherRequest_ {
  static constexpr objectbox::QueryProperty id{"id"};
  static constexpr objectbox::QueryProperty externalUuid{"externalUuid"};
  static constexpr objectbox::QueryProperty attemptsCount{"attemptsCount"};
  static constexpr objectbox::QueryProperty isUploaded{"isUploaded"};
};
