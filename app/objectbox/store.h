#pragma once

// The object store of the offline uploads: one SQLite database in its own folder, a
// table per entity with one typed column per property (NULL when a value is absent).
// The entity model (ids, uids, types, flags) is kept in the file and checked at open.
// Every write and every removal is its own transaction; the database runs in WAL mode
// with synchronous FULL, so a write that returned survives a crash of the process.
// UI thread only.

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

namespace SQLite {
class Database;
}

namespace objectbox {

// What kept the store from opening, as far as the user can act on it.
enum class StoreProblem {
  other,        // anything else (a foreign-owned path, a locked database, ...)
  damaged,      // the database (or its folder) is not a readable store: truncated,
                // overwritten, another program's database, a folder or a file where the
                // other belongs, a symbolic link where the database or a companion belongs
  otherModel,   // a readable store whose model differs: a newer schema or a conflicting
                // property
  notWritable,  // the folder or the file cannot be written (permissions, read-only mount)
  diskFull,     // no space left (or the user's quota is used up)
  noHome,       // the user has no home folder to keep the store in
  linked,       // the store's folder is a symbolic link (never followed; the link itself
                // can be set aside)
};

class StoreError : public std::runtime_error {
 public:
  explicit StoreError(const std::string& what, StoreProblem problem = StoreProblem::other,
                      std::filesystem::path path = {})
      : std::runtime_error(what), problem_(problem), path_(std::move(path)) {}
  StoreProblem problem() const { return problem_; }
  // The file or folder concerned; empty when none is known.
  const std::filesystem::path& path() const { return path_; }

 private:
  StoreProblem problem_;
  std::filesystem::path path_;
};

// The problem an errno of a file operation stands for (EACCES/EPERM/EROFS: not writable,
// ENOSPC/EDQUOT: disk full, else other).
StoreProblem problemForErrno(int error);
// The problem an SQLite result code stands for (its primary code decides).
StoreProblem problemForSqlite(int resultCode);

enum class PropertyType : int { Bool = 1, Long = 6, Double = 8, String = 9 };
inline constexpr int kIdFlag = 1;

struct PropertyModel {
  std::string name;
  int id = 0;
  std::uint64_t uid = 0;
  PropertyType type = PropertyType::Long;
  int flags = 0;
  bool operator==(const PropertyModel&) const = default;
};

struct EntityModel {
  std::string name;
  int id = 0;
  std::uint64_t uid = 0;
  int lastPropertyId = 0;
  std::uint64_t lastPropertyUid = 0;
  int flags = 0;
  std::vector<PropertyModel> properties;  // in stored order; the first is `id`
  bool operator==(const EntityModel&) const = default;
};

struct Model {
  std::vector<EntityModel> entities;
  int lastEntityId = 0;
  std::uint64_t lastEntityUid = 0;
  int lastIndexId = 0;
  std::uint64_t lastIndexUid = 0;
  int lastRelationId = 0;
  std::uint64_t lastRelationUid = 0;
  bool operator==(const Model&) const = default;
};

// One column value: NULL (absent), an integer (Long and Bool), a real or a text.
using Value = std::variant<std::monostate, std::int64_t, double, QString>;
using Row = std::vector<Value>;  // one value per property, in the entity's order

// Seals the values of protected columns (the tokens). Without a key a sealed column is
// written empty and read empty.
class ColumnSealer {
 public:
  virtual ~ColumnSealer() = default;
  virtual QString seal(const QString& entity, const QString& column, const QString& plain) const = 0;
  // The empty text (after one warning) when the value cannot be opened.
  virtual QString open(const QString& entity, const QString& column, const QString& sealed) const = 0;
};

// A query condition on one entity, with its parameters; combine with &&.
struct Condition {
  std::string sql;
  std::vector<Value> params;
};
Condition operator&&(Condition a, Condition b);

// The query descriptor of one property.
struct QueryProperty {
  const char* column;
  Condition equals(Value value) const;
  Condition greaterOrEqual(std::int64_t value) const;
  // Exact, case-sensitive prefix match.
  Condition startsWith(const QString& prefix) const;
};

// An index the store keeps on an entity's table (the store's own, not part of the model).
struct IndexSpec {
  std::string entity;
  std::vector<std::string> columns;
};

class Store {
 public:
  // Opens (creating when missing) the store in `folder` with `model`. The folder is made
  // 0700 (an existing one is narrowed); the database and its -wal/-shm are 0600 and are
  // never reached through a symbolic link. A stored model that differs other than by
  // properties this model adds fails with StoreError naming entity and property and
  // leaves the file unchanged. Every StoreError says what the problem is and which path
  // it concerns; a database that fails SQLite's quick check counts as damaged.
  static std::shared_ptr<Store> open(const std::filesystem::path& folder, const Model& model,
                                     std::vector<IndexSpec> indexes = {},
                                     std::shared_ptr<const ColumnSealer> sealer = nullptr);
  ~Store();
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  const std::filesystem::path& folder() const { return folder_; }
  static std::filesystem::path databasePath(const std::filesystem::path& folder);
  // Renames `path` (a database file, with its -wal, -shm and -journal companions, or any
  // other file or folder) to a new name beside it: "<name>.old-<yyyyMMdd-HHmmss>", with
  // "-2", "-3"... when that name is taken. Nothing is overwritten, deleted or followed
  // through a link. Returns the new name of `path`; throws StoreError when the rename
  // fails.
  static std::filesystem::path setAside(const std::filesystem::path& path);
  const ColumnSealer* sealer() const { return sealer_.get(); }
  const Model& model() const { return model_; }
  // The model as the file holds it.
  Model storedModel() const;

  // Row operations on an entity's table; `row` holds every property in model order.
  std::int64_t put(const EntityModel& entity, Row row);
  std::optional<Row> get(const EntityModel& entity, std::int64_t id) const;
  std::vector<Row> find(const EntityModel& entity, const Condition* condition, const char* orderColumn,
                        bool newestFirst = false, int limit = -1) const;
  void remove(const EntityModel& entity, std::int64_t id);

  SQLite::Database& database() { return *db_; }

 private:
  Store() = default;
  std::filesystem::path folder_;
  Model model_;
  std::unique_ptr<SQLite::Database> db_;
  std::shared_ptr<const ColumnSealer> sealer_;
};

// What Box<T> needs of a record type: specialised per entity (see objectbox_model.h).
template <typename T>
struct EntityBinding;

// The typed face of one entity's table.
template <typename T>
class Box {
 public:
  using Binding = EntityBinding<T>;
  explicit Box(std::shared_ptr<Store> store) : store_(std::move(store)) {}

  // Inserts when `record.id` is 0 and sets the new id into it; else replaces that id.
  // Ids are never reused.
  std::int64_t put(T& record) {
    const auto id = store_->put(Binding::entity(), Binding::write(record, store_->sealer()));
    Binding::setId(record, id);
    return id;
  }
  std::int64_t put(const T& record) {
    T copy = record;
    return put(copy);
  }
  std::optional<T> get(std::int64_t id) const {
    auto row = store_->get(Binding::entity(), id);
    if (!row) return std::nullopt;
    return Binding::read(*row, store_->sealer());
  }
  std::vector<T> getAll() const { return query(nullptr, nullptr); }
  // Removing an id that is not stored does nothing.
  void remove(std::int64_t id) { store_->remove(Binding::entity(), id); }

  // Matching records ordered by `orderColumn` ascending (then id), or by id.
  std::vector<T> query(const Condition* condition, const char* orderColumn) const {
    return toRecords(store_->find(Binding::entity(), condition, orderColumn));
  }
  std::vector<T> query(const Condition& condition, const char* orderColumn = nullptr) const {
    return query(&condition, orderColumn);
  }
  // The match with the lowest id, or none.
  std::optional<T> first(const Condition& condition) const { return one(condition, false); }
  // The match with the highest id, or none.
  std::optional<T> last(const Condition& condition) const { return one(condition, true); }

 private:
  std::optional<T> one(const Condition& condition, bool newest) const {
    auto rows = store_->find(Binding::entity(), &condition, nullptr, newest, 1);
    if (rows.empty()) return std::nullopt;
    return Binding::read(rows.front(), store_->sealer());
  }
  std::vector<T> toRecords(const std::vector<Row>& rows) const {
    std::vector<T> records;
    records.reserve(rows.size());
    for (const auto& row : rows) records.push_back(Binding::read(row, store_->sealer()));
    return records;
  }
  std::shared_ptr<Store> store_;
};

}  // namespace objectbox
