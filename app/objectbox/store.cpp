/*
 * Keeps rows of the model's entities in one SQLite database file inside a folder private to the
 * user. Store::open prepares the folder and files, connects, and lets openDatabase create the
 * tables, extend them or refuse the file after comparing its stored model with the given one. From
 * then on put, get, find and remove build their SQL from an EntityModel, and a Row holds its
 * values in the order of that entity's properties. Failures while opening come out as StoreError
 * with a StoreProblem and a path; setAside can then rename what is in the way so that a new open
 * starts afresh.
 */
#include "app/objectbox/store.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <map>

namespace objectbox {
namespace {

namespace fs = std::filesystem;

// Lets a name be used in SQL even when it is a keyword. Quotes inside the name are not doubled, so
// it must contain none.
std::string sqlName(const std::string& name) { return "\"" + name + "\""; }

// Bool and Long share INTEGER. The id column depends on that exact word, because SQLite accepts
// AUTOINCREMENT only on an INTEGER PRIMARY KEY.
const char* sqlType(PropertyType type) {
  switch (type) {
    case PropertyType::Double: return "REAL";
    case PropertyType::String: return "TEXT";
    default: return "INTEGER";
  }
}

// Parameters count from 1. A Value without content falls through to the last branch, which binds
// NULL.
void bindValue(SQLite::Statement& statement, int index, const Value& value) {
  if (const auto* i = std::get_if<std::int64_t>(&value)) {
    statement.bind(index, static_cast<int64_t>(*i));
  } else if (const auto* d = std::get_if<double>(&value)) {
    statement.bind(index, *d);
  } else if (const auto* s = std::get_if<QString>(&value)) {
    statement.bind(index, s->toStdString());
  } else {
    statement.bind(index);
  }
}

Value columnValue(const SQLite::Column& column, PropertyType type) {
  // Must come first: SQLite's getters turn NULL into 0 or an empty text, and the record readers
  // could no longer tell a missing value.
  if (column.isNull()) return std::monostate{};
  // The property's declared type picks the alternative, not the type SQLite happened to store, so
  // that readers find the one they ask for.
  switch (type) {
    case PropertyType::Double: return column.getDouble();
    case PropertyType::String: return QString::fromStdString(column.getString());
    default: return static_cast<std::int64_t>(column.getInt64());
  }
}

std::string errnoText() { return std::strerror(errno); }

// 0 when a new file can be made (and is removed again) in `folder`, else the errno.
int probeFolder(const fs::path& folder) {
  const fs::path probe = folder / ".write-probe";
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  // A probe file that is already there ends the test with 0, without writing anything.
  if (fd < 0) return errno == EEXIST ? 0 : errno;
  // Space, not only a name: a full disk still makes empty files. A page's worth of
  // bytes, as the database's journal would write.
  const std::vector<char> page(64 * 1024, 0);
  // Holds the first failure, since close and unlink below may change errno.
  int error = 0;
  // A short write counts as a full disk: 4096 of the 65536 bytes written gives ENOSPC. fsync
  // follows because some file systems report missing space only when the data is flushed.
  const ssize_t written = ::write(fd, page.data(), page.size());
  if (written < 0)
    error = errno;
  else if (static_cast<std::size_t>(written) != page.size())
    error = ENOSPC;
  else if (::fsync(fd) != 0)
    error = errno;
  ::close(fd);
  ::unlink(probe.c_str());
  return error;
}

[[noreturn]] void failFile(const std::string& what, const fs::path& path) {
  // Saved before the message is built, as allocating text may change errno. Call this straight
  // after the system call that failed.
  const int error = errno;
  throw StoreError(what + ": " + std::strerror(error), problemForErrno(error), path);
}

// The folder exists as a real folder of this user, mode 0700.
void prepareFolder(const fs::path& folder) {
  // Ends in a return only when every check has passed. The order matters: link, kind and owner are
  // settled before chmod, which would follow a link and act on its target.
  std::error_code error;
  fs::create_directories(folder.parent_path(), error);
  // A parent that cannot be made (a read-only home) is the reason, not the missing parent.
  if (error)
    throw StoreError("cannot create " + folder.parent_path().string() + ": " + error.message(),
                     problemForErrno(error.value()), folder);
  // The mode is given at creation, so a new folder is at no moment open to others. EEXIST is no
  // failure here; what already exists is examined next.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) failFile("cannot create the folder", folder);
  // lstat rather than stat, so that a link shows up as a link and not as the folder behind it.
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) failFile("cannot read the folder", folder);
  // A link where the folder belongs is never followed; the link itself can be set aside.
  if (S_ISLNK(info.st_mode))
    throw StoreError("the path is a symbolic link, not a folder", StoreProblem::linked, folder);
  // A file where the folder belongs can be set aside like a damaged database.
  if (!S_ISDIR(info.st_mode)) throw StoreError("the path is not a folder", StoreProblem::damaged, folder);
  // Without this, another user could own the folder and change its mode again later.
  if (info.st_uid != ::getuid()) throw StoreError("the folder belongs to another user", StoreProblem::other, folder);
  // The mask 07777 takes in the set-id and sticky bits too: 0755 and 02700 are both reset to 0700,
  // and an exact 0700 needs no call.
  if ((info.st_mode & 07777) != 0700 && ::chmod(folder.c_str(), 0700) != 0)
    failFile("cannot narrow the folder's access", folder);
}

// A database file (created when `create`) that is a regular file of this user, 0600,
// reached without following a link.
void prepareFile(const fs::path& file, bool create) {
  // O_NOFOLLOW covers only the last part of the path; the folder itself has been checked by
  // prepareFolder.
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC | (create ? O_CREAT : 0);
  // The 0600 applies only to a file created here; an existing one is corrected through fchmod
  // below.
  int fd = ::open(file.c_str(), flags, 0600);
  if (fd < 0) {
    // A missing -wal or -shm file is normal, as SQLite makes them when needed.
    if (!create && errno == ENOENT) return;
    if (errno == EISDIR) throw StoreError(file.filename().string() + " is a folder", StoreProblem::damaged, file);
    // A link where the file belongs is never followed; it can be set aside (the link
    // itself is renamed) for a new store.
    if (errno == ELOOP) throw StoreError(file.filename().string() + " is a symbolic link", StoreProblem::damaged, file);
    failFile("cannot open " + file.filename().string(), file);
  }
  // fstat and fchmod work on the open descriptor, so they concern the very file that was opened,
  // even if the name is replaced meanwhile.
  struct stat info {};
  std::string problem;
  StoreProblem kind = StoreProblem::other;
  if (::fstat(fd, &info) != 0)
    problem = errnoText();
  else if (!S_ISREG(info.st_mode))
    problem = "not a regular file", kind = StoreProblem::damaged;
  else if (info.st_uid != ::getuid())
    problem = "belongs to another user";
  else if ((info.st_mode & 07777) != 0600 && ::fchmod(fd, 0600) != 0)
    problem = errnoText(), kind = problemForErrno(errno);
  ::close(fd);
  // Thrown only after close, so a refused file leaves no descriptor open. An empty problem means
  // that every check passed.
  if (!problem.empty()) throw StoreError(file.filename().string() + ": " + problem, kind, file);
}

bool hasTable(SQLite::Database& db, const char* name) {
  SQLite::Statement query(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
  query.bind(1, name);
  return query.executeStep();
}

// Rebuilds the model that the file was last written with. Nothing is compared here;
// missingProperties does that.
Model readModel(SQLite::Database& db) {
  Model model;
  SQLite::Statement meta(db, "SELECT key, id, uid FROM objectbox_meta");
  while (meta.executeStep()) {
    const std::string key = meta.getColumn(0).getString();
    const int id = meta.getColumn(1).getInt();
    // SQLite integers are signed. The cast to 64 unsigned bits and the opposite cast on writing
    // keep every bit of a uid.
    const auto uid = static_cast<std::uint64_t>(meta.getColumn(2).getInt64());
    // Other keys are ignored, and a key that is absent leaves the Model's initial values in place.
    if (key == "lastEntity")
      model.lastEntityId = id, model.lastEntityUid = uid;
    else if (key == "lastIndex")
      model.lastIndexId = id, model.lastIndexUid = uid;
    else if (key == "lastRelation")
      model.lastRelationId = id, model.lastRelationUid = uid;
  }
  SQLite::Statement entities(
      db, "SELECT name, id, uid, last_property_id, last_property_uid, flags FROM objectbox_entities ORDER BY id");
  while (entities.executeStep()) {
    EntityModel entity;
    entity.name = entities.getColumn(0).getString();
    entity.id = entities.getColumn(1).getInt();
    entity.uid = static_cast<std::uint64_t>(entities.getColumn(2).getInt64());
    entity.lastPropertyId = entities.getColumn(3).getInt();
    entity.lastPropertyUid = static_cast<std::uint64_t>(entities.getColumn(4).getInt64());
    entity.flags = entities.getColumn(5).getInt();
    model.entities.push_back(std::move(entity));
  }
  // Entities are complete by now, so the vector no longer grows while references into it are in
  // use.
  for (auto& entity : model.entities) {
    SQLite::Statement properties(
        db, "SELECT name, id, uid, type, flags FROM objectbox_properties WHERE entity = ? ORDER BY position");
    properties.bind(1, entity.name);
    while (properties.executeStep()) {
      PropertyModel property;
      property.name = properties.getColumn(0).getString();
      property.id = properties.getColumn(1).getInt();
      property.uid = static_cast<std::uint64_t>(properties.getColumn(2).getInt64());
      property.type = static_cast<PropertyType>(properties.getColumn(3).getInt());
      property.flags = properties.getColumn(4).getInt();
      entity.properties.push_back(std::move(property));
    }
  }
  return model;
}

// The result points into the entity's vector and holds only while that vector is unchanged; null
// means there is no property of that name.
const PropertyModel* findProperty(const EntityModel& entity, const std::string& name) {
  for (const auto& property : entity.properties)
    if (property.name == name) return &property;
  return nullptr;
}

// What an existing file lacks of `model` (properties to add), or StoreError naming the
// first conflict.
std::vector<std::pair<const EntityModel*, const PropertyModel*>> missingProperties(const Model& stored,
                                                                                   const Model& model) {
  // The comparison is lopsided: a property only in the model is to be added, one only in the file
  // is a conflict. Matching goes by name, so a renamed property is refused even if its id and uid
  // stay. The returned pointers lead into model, which must outlive them.
  auto conflict = [](const std::string& entity, const std::string& what) {
    return StoreError("the stored model differs at entity " + entity + (what.empty() ? "" : ", " + what));
  };
  if (stored.lastEntityId != model.lastEntityId || stored.lastEntityUid != model.lastEntityUid ||
      stored.lastIndexId != model.lastIndexId || stored.lastIndexUid != model.lastIndexUid ||
      stored.lastRelationId != model.lastRelationId || stored.lastRelationUid != model.lastRelationUid)
    throw StoreError("the stored model differs in its last entity, index or relation id");
  std::vector<std::pair<const EntityModel*, const PropertyModel*>> missing;
  for (const auto& storedEntity : stored.entities) {
    const EntityModel* entity = nullptr;
    for (const auto& candidate : model.entities)
      if (candidate.name == storedEntity.name) entity = &candidate;
    if (!entity) throw conflict(storedEntity.name, "which this model does not have");
    if (entity->id != storedEntity.id || entity->uid != storedEntity.uid || entity->flags != storedEntity.flags)
      throw conflict(entity->name, "its id, uid or flags");
    for (const auto& storedProperty : storedEntity.properties) {
      const auto* property = findProperty(*entity, storedProperty.name);
      if (!property) throw conflict(entity->name, "property " + storedProperty.name + " is not in this model");
      if (!(*property == storedProperty))
        throw conflict(entity->name, "property " + storedProperty.name + " (id, uid, type or flags)");
    }
    for (const auto& property : entity->properties)
      if (!findProperty(storedEntity, property.name)) missing.emplace_back(entity, &property);
    // Entries are appended entity by entity, so the last one belongs to this entity exactly when
    // something was just added for it.
    const bool grows = !missing.empty() && missing.back().first == entity;
    // New properties may move the last property id, so it is compared only when there are none.
    // For example, a LocalState table without microTime may carry 9 where the model has 12, but
    // with all properties present the two must agree.
    if (!grows && (entity->lastPropertyId != storedEntity.lastPropertyId ||
                   entity->lastPropertyUid != storedEntity.lastPropertyUid))
      throw conflict(entity->name, "its last property id");
  }
  // The reverse check: existing files gain columns, never whole entities.
  for (const auto& entity : model.entities) {
    bool found = false;
    for (const auto& storedEntity : stored.entities) found = found || storedEntity.name == entity.name;
    if (!found) throw conflict(entity.name, "which the stored model does not have");
  }
  return missing;
}

// OR REPLACE serves both uses: the first entry of a new entity, and the update of the last
// property id after a column was added.
void writeEntityMeta(SQLite::Database& db, const EntityModel& entity) {
  SQLite::Statement write(db,
                          "INSERT OR REPLACE INTO objectbox_entities (name, id, uid, last_property_id, "
                          "last_property_uid, flags) VALUES (?, ?, ?, ?, ?, ?)");
  write.bind(1, entity.name);
  write.bind(2, entity.id);
  write.bind(3, static_cast<int64_t>(entity.uid));
  write.bind(4, entity.lastPropertyId);
  write.bind(5, static_cast<int64_t>(entity.lastPropertyUid));
  write.bind(6, entity.flags);
  write.exec();
}

// A plain INSERT, so a second entry for the same entity and property fails on the primary key. The
// position is the property's index in the model and sets the order in which readModel returns
// them.
void writePropertyMeta(SQLite::Database& db, const EntityModel& entity, const PropertyModel& property, int position) {
  SQLite::Statement write(db,
                          "INSERT INTO objectbox_properties (entity, name, position, id, uid, type, flags) "
                          "VALUES (?, ?, ?, ?, ?, ?, ?)");
  write.bind(1, entity.name);
  write.bind(2, property.name);
  write.bind(3, position);
  write.bind(4, property.id);
  write.bind(5, static_cast<int64_t>(property.uid));
  write.bind(6, static_cast<int>(property.type));
  write.bind(7, property.flags);
  write.exec();
}

// Expects to run inside the caller's transaction; on its own, a failure halfway would leave some
// tables behind.
void createAll(SQLite::Database& db, const Model& model) {
  db.exec(
      "CREATE TABLE objectbox_meta (key TEXT PRIMARY KEY, id INTEGER NOT NULL, uid INTEGER NOT NULL);"
      "CREATE TABLE objectbox_entities (name TEXT PRIMARY KEY, id INTEGER NOT NULL, uid INTEGER NOT NULL,"
      " last_property_id INTEGER NOT NULL, last_property_uid INTEGER NOT NULL, flags INTEGER NOT NULL);"
      "CREATE TABLE objectbox_properties (entity TEXT NOT NULL, name TEXT NOT NULL, position INTEGER NOT NULL,"
      " id INTEGER NOT NULL, uid INTEGER NOT NULL, type INTEGER NOT NULL, flags INTEGER NOT NULL,"
      " PRIMARY KEY (entity, name));");
  const std::tuple<const char*, int, std::uint64_t> meta[] = {
      {"lastEntity", model.lastEntityId, model.lastEntityUid},
      {"lastIndex", model.lastIndexId, model.lastIndexUid},
      {"lastRelation", model.lastRelationId, model.lastRelationUid}};
  for (const auto& [key, id, uid] : meta) {
    SQLite::Statement write(db, "INSERT INTO objectbox_meta (key, id, uid) VALUES (?, ?, ?)");
    write.bind(1, key);
    write.bind(2, id);
    write.bind(3, static_cast<int64_t>(uid));
    write.exec();
  }
  for (const auto& entity : model.entities) {
    std::string columns;
    int position = 0;
    for (const auto& property : entity.properties) {
      // LocalNfb's list begins: "id" INTEGER PRIMARY KEY AUTOINCREMENT, "externalSessionId" TEXT.
      // The id column thereby is SQLite's rowid, which put relies on, and AUTOINCREMENT keeps ids
      // of deleted rows from being given out again.
      columns += columns.empty() ? "" : ", ";
      columns += sqlName(property.name) + " " + sqlType(property.type);
      if (property.flags & kIdFlag) columns += " PRIMARY KEY AUTOINCREMENT";
      writePropertyMeta(db, entity, property, position++);
    }
    db.exec("CREATE TABLE " + sqlName(entity.name) + " (" + columns + ")");
    writeEntityMeta(db, entity);
  }
}

// Returns the first property flagged as id; get, find and remove depend on there being one.
const PropertyModel& idProperty(const EntityModel& entity) {
  for (const auto& property : entity.properties)
    if (property.flags & kIdFlag) return property;
  throw StoreError("entity " + entity.name + " has no id property");
}

// Columns are always named, in model order. A column added later stands last in the table itself,
// so SELECT * could not be matched to the properties by index.
std::string columnList(const EntityModel& entity) {
  std::string columns;
  for (const auto& property : entity.properties) columns += (columns.empty() ? "" : ", ") + sqlName(property.name);
  return columns;
}

}  // namespace

StoreProblem problemForErrno(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
    case EROFS: return StoreProblem::notWritable;
    case ENOSPC:
    case EDQUOT: return StoreProblem::diskFull;
    default: return StoreProblem::other;
  }
}

StoreProblem problemForSqlite(int resultCode) {
  // Extended codes keep the primary code in their low byte: 267 & 0xff is 11, SQLITE_CORRUPT.
  switch (resultCode & 0xff) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return StoreProblem::damaged;
    case SQLITE_FULL: return StoreProblem::diskFull;
    case SQLITE_READONLY:
    case SQLITE_PERM:
    case SQLITE_AUTH: return StoreProblem::notWritable;
    default: return StoreProblem::other;
  }
}

Condition operator&&(Condition a, Condition b) {
  // The parentheses keep each side whole if it contains an OR. The parameters of a come before
  // those of b, matching the order of the question marks. Being an overloaded operator, it
  // evaluates both sides.
  a.sql = "(" + a.sql + ") AND (" + b.sql + ")";
  for (auto& param : b.params) a.params.push_back(std::move(param));
  return a;
}

// An empty Value binds NULL, and in SQL a comparison with NULL matches no row.
Condition QueryProperty::equals(Value value) const { return {sqlName(column) + " = ?", {std::move(value)}}; }

// The bound itself is included; rows with NULL in the column are left out.
Condition QueryProperty::greaterOrEqual(std::int64_t value) const { return {sqlName(column) + " >= ?", {value}}; }

// The prefix is bound twice, once for its length and once for the comparison: with "ab", the first
// 2 characters must equal "ab", so "abc" matches and "Abc" does not. An empty prefix matches every
// text that is not NULL.
Condition QueryProperty::startsWith(const QString& prefix) const {
  // Not LIKE: its wildcards and case folding would break an exact prefix.
  return {"substr(" + sqlName(column) + ", 1, length(?)) = ?", {prefix, prefix}};
}

fs::path Store::databasePath(const fs::path& folder) { return folder / "data.db"; }

namespace {

// The database's own verdict on its pages and tables: "ok", or the first fault found.
std::string quickCheck(SQLite::Database& db) {
  // Cheaper than a full integrity check, as it does not compare index entries with the table rows.
  SQLite::Statement check(db, "PRAGMA quick_check(1)");
  return check.executeStep() ? check.getColumn(0).getString() : std::string("no answer");
}

void openDatabase(SQLite::Database& db, const Model& model, const std::vector<IndexSpec>& indexes) {
  // Check before writing anything, so a refused file stays as it was.
  const bool fresh = !hasTable(db, "objectbox_meta");
  if (fresh) {
    // Tables without the store's own: another program's database, never written to.
    SQLite::Statement tables(db, "SELECT count(*) FROM sqlite_master");
    // Indexes, views and triggers count as well as tables; only an empty database goes on to
    // createAll.
    if (tables.executeStep() && tables.getColumn(0).getInt64() > 0)
      throw StoreError("the database is not a store of this app", StoreProblem::damaged);
  }
  if (!fresh) {
    const std::string verdict = quickCheck(db);
    if (verdict != "ok") throw StoreError("the database is damaged: " + verdict, StoreProblem::damaged);
  }
  // The pointers lead into model, not into the temporary that readModel returns, so they are still
  // valid in the loop below.
  std::vector<std::pair<const EntityModel*, const PropertyModel*>> missing;
  if (!fresh) {
    try {
      missing = missingProperties(readModel(db), model);
    } catch (const StoreError& conflict) {
      // Only StoreError is renamed to otherModel; an SQLite error while reading goes on to
      // Store::open, which classifies it by its code.
      throw StoreError(conflict.what(), StoreProblem::otherModel);
    }
  }

  // Has to precede the transaction, since SQLite cannot change to WAL inside one.
  db.exec("PRAGMA journal_mode = WAL");
  // Applies to this connection only, hence set on every open. In WAL mode FULL syncs the log at
  // each commit, so a finished put survives a power cut.
  db.exec("PRAGMA synchronous = FULL");
  // Tables, added columns, their metadata and the indexes succeed together. An exception before
  // commit rolls everything back when this object is destroyed.
  SQLite::Transaction transaction(db);
  if (fresh) {
    createAll(db, model);
  } else {
    for (const auto& [entity, property] : missing) {
      // Rows already stored get NULL in the new column, which the record readers take as the
      // default or as no value.
      db.exec("ALTER TABLE " + sqlName(entity->name) + " ADD COLUMN " + sqlName(property->name) + " " +
              sqlType(property->type));
      // Finds the property's index by address, which works because property points into this same
      // vector. Comparing copies would not end the loop.
      int position = 0;
      while (&entity->properties[position] != property) ++position;
      writePropertyMeta(db, *entity, *property, position);
      // Stores the model's new last property id, so the next open finds nothing missing and both
      // ids equal.
      writeEntityMeta(db, *entity);
    }
  }
  // Runs after the columns are added, because an index may name one of them.
  for (const auto& index : indexes) {
    // Gives names such as index_LocalSession_userId_startTimestamp. An existing index is
    // recognised by name alone; a changed column list leads to a new name, and the old index
    // remains in the file.
    std::string name = "index_" + index.entity, columns;
    for (const auto& column : index.columns) {
      name += "_" + column;
      columns += (columns.empty() ? "" : ", ") + sqlName(column);
    }
    db.exec("CREATE INDEX IF NOT EXISTS " + sqlName(name) + " ON " + sqlName(index.entity) + " (" + columns + ")");
  }
  transaction.commit();
}

}  // namespace

std::shared_ptr<Store> Store::open(const fs::path& folder, const Model& model, std::vector<IndexSpec> indexes,
                                   std::shared_ptr<const ColumnSealer> sealer) {
  // The folder comes first, then the files in it, and only then SQLite, which thus meets checked
  // files with narrow access.
  prepareFolder(folder);
  const auto path = databasePath(folder);
  // Created here rather than by SQLite so that it starts with mode 0600. This must also precede
  // the connection: closing any descriptor of a file drops the locks that this process holds on
  // it, SQLite's included.
  prepareFile(path, true);
  prepareFile(fs::path(path.string() + "-wal"), false);
  prepareFile(fs::path(path.string() + "-shm"), false);

  std::shared_ptr<Store> store(new Store());
  store->folder_ = folder;
  store->model_ = model;
  store->sealer_ = std::move(sealer);
  try {
    // The last argument lets a locked database be waited for, up to 5000 milliseconds, before
    // SQLite reports it busy.
    store->db_ = std::make_unique<SQLite::Database>(
        path.string(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE | SQLITE_OPEN_NOFOLLOW, 5000);
    openDatabase(*store->db_, model, indexes);
  } catch (const StoreError& error) {
    // openDatabase reports no path of its own, so the database's is filled in; a path that is
    // already set is kept.
    throw StoreError(error.what(), error.problem(), error.path().empty() ? path : error.path());
  } catch (const SQLite::Exception& error) {
    // The extended code is preferred for its detail; if it is not positive, the plain one is used.
    const int code = error.getExtendedErrorCode() > 0 ? error.getExtendedErrorCode() : error.getErrorCode();
    StoreProblem problem = problemForSqlite(code);
    // Only these two codes leave the cause open; a damaged or read-only database has been
    // recognised by its code already.
    if (problem == StoreProblem::other && ((code & 0xff) == SQLITE_CANTOPEN || (code & 0xff) == SQLITE_IOERR)) {
      // SQLite's own last system error is often that of a lookup; a file of our own in the
      // folder tells whether the folder can be written (a read-only folder, a full disk).
      const int probeError = probeFolder(folder);
      // A probe that succeeds leaves the problem as other.
      if (probeError != 0) problem = problemForErrno(probeError);
    }
    throw StoreError(error.what(), problem, path);
  }
  return store;
}

// Renames the path within its own folder and returns the new name; nothing is deleted. No Store
// may be open on it, as an open connection would go on using the renamed file.
fs::path Store::setAside(const fs::path& path) {
  const std::string stamp = [] {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    // The stamp takes 15 characters and its end mark, well within 32.
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return std::string(text);
  }();
  // With an empty folder databasePath gives the bare file name. Any other path, such as the folder
  // as a whole, is renamed alone, and a folder takes its contents along.
  const bool database = path.filename() == databasePath({}).filename();
  const char* companions[] = {"-wal", "-shm", "-journal"};
  for (int attempt = 1; attempt < 1000; ++attempt) {
    // The first try has no number and the second ends in -2, so two calls within the same second
    // get different names.
    const std::string suffix = ".old-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    const fs::path target(path.string() + suffix);
    // RENAME_NOREPLACE: a name that appeared meanwhile is never overwritten.
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      // Only a taken name leads to another try; other errors would recur with every name.
      if (errno == EEXIST) continue;
      failFile("cannot rename " + path.filename().string(), path);
    }
    if (database) {
      // Companions of the old database must never meet the new one.
      for (const char* companion : companions) {
        // SQLite finds these files by the database's name plus the ending. Keeping that pattern
        // under the new name leaves the old database with its own log, whose changes may not yet
        // be in the main file.
        const fs::path from(path.string() + companion);
        const fs::path to(target.string() + companion);
        if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0 && errno != ENOENT)
          failFile("cannot rename " + from.filename().string(), from);
      }
    }
    return target;
  }
  // Reached when all 999 names are taken.
  throw StoreError("no free name beside " + path.string(), StoreProblem::other, path);
}

// Defined where SQLite::Database is a complete type, which destroying the connection in db_
// requires.
Store::~Store() = default;

// Reads the tables in the file afresh instead of returning model_.
Model Store::storedModel() const { return readModel(*db_); }

// Writes the whole row and returns its id. SQLite errors from here on are passed to the caller as
// SQLite::Exception, not as StoreError.
std::int64_t Store::put(const EntityModel& entity, Row row) {
  // Counts values only; their order is up to the binding that built the row.
  if (row.size() != entity.properties.size()) throw StoreError("a row of " + entity.name + " has the wrong width");
  std::size_t idIndex = 0;
  while (!(entity.properties[idIndex].flags & kIdFlag)) ++idIndex;
  const auto* id = std::get_if<std::int64_t>(&row[idIndex]);
  // Settled before the next line empties the cell that id points into; after that, id must not be
  // read for an insert.
  const bool insert = !id || *id == 0;
  if (insert) row[idIndex] = std::monostate{};  // the table gives the next id, never a used one
  std::string marks;
  // Three values give "?, ?, ?".
  for (std::size_t i = 0; i < row.size(); ++i) marks += i ? ", ?" : "?";
  // REPLACE removes a row with the same id and writes a new one, so no old column value is kept. A
  // nonzero id that is not stored yet is inserted under that id.
  SQLite::Statement statement(
      *db_, "INSERT OR REPLACE INTO " + sqlName(entity.name) + " (" + columnList(entity) + ") VALUES (" + marks + ")");
  for (std::size_t i = 0; i < row.size(); ++i) bindValue(statement, static_cast<int>(i) + 1, row[i]);
  statement.exec();  // autocommit: one transaction
  // The last rowid is the new id because the id column is the table's rowid.
  return insert ? db_->getLastInsertRowid() : *id;
}

std::optional<Row> Store::get(const EntityModel& entity, std::int64_t id) const {
  // The id is the primary key, so at most one row matches and the order plays no part.
  Condition byId{sqlName(idProperty(entity).name) + " = ?", {id}};
  auto rows = find(entity, &byId, nullptr, false, 1);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

std::vector<Row> Store::find(const EntityModel& entity, const Condition* condition, const char* orderColumn,
                             bool newestFirst, int limit) const {
  // The id closes every ORDER BY, which fixes the order of rows that tie in orderColumn. Sorting
  // by attemptsCount gives ORDER BY "attemptsCount", "id": fewest attempts first, then the lower
  // id.
  const auto idColumn = sqlName(idProperty(entity).name);
  std::string sql = "SELECT " + columnList(entity) + " FROM " + sqlName(entity.name);
  if (condition) sql += " WHERE " + condition->sql;
  sql += " ORDER BY ";
  if (orderColumn) sql += sqlName(orderColumn) + ", ";
  // DESC belongs to the id alone; orderColumn, when given, stays ascending.
  sql += idColumn + (newestFirst ? " DESC" : "");
  // A negative limit means all rows, while 0 returns none.
  if (limit >= 0) sql += " LIMIT " + std::to_string(limit);
  SQLite::Statement query(*db_, sql);
  // The parameters must be in the order of the question marks in the condition; index 0 goes to
  // SQLite's parameter 1.
  if (condition)
    for (std::size_t i = 0; i < condition->params.size(); ++i)
      bindValue(query, static_cast<int>(i) + 1, condition->params[i]);
  std::vector<Row> rows;
  while (query.executeStep()) {
    Row row;
    row.reserve(entity.properties.size());
    // Result columns count from 0, unlike parameters, and follow columnList, so column i belongs
    // to property i.
    for (std::size_t i = 0; i < entity.properties.size(); ++i)
      row.push_back(columnValue(query.getColumn(static_cast<int>(i)), entity.properties[i].type));
    rows.push_back(std::move(row));
  }
  return rows;
}

// An id that is not stored deletes no row and raises no error.
void Store::remove(const EntityModel& entity, std::int64_t id) {
  SQLite::Statement statement(
      *db_, "DELETE FROM " + sqlName(entity.name) + " WHERE " + sqlName(idProperty(entity).name) + " = ?");
  statement.bind(1, static_cast<int64_t>(id));
  statement.exec();
}

}  // namespace objectbox
