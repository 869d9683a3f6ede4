/*
 * Keeps log records as JSON text in one SQLite table, with the record's time copied to a column of
 * its own for filtering and ordering. Insert, select and delete first go through database(), which
 * runs _setup() on the first call and afterwards returns the same handle or the same kept error.
 * The folder and file get their permissions before SQLite opens them. Exceptions from SQLite are
 * turned into error texts here, so callers check the result instead of catching.
 */
#include "my_logger/services/logs_database.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <SQLiteCpp/SQLiteCpp.h>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

namespace my_logger {
namespace {

QString ErrorText(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Makes the folder and the store file with owner-only permissions, also correcting the
// permissions of a folder or file made before.
std::expected<void, QString> PrepareFile(const QString& folder, const QString& path) {
  QDir dir(folder);
  if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
    return std::unexpected(QStringLiteral("cannot make the folder %1").arg(folder));
  }
  struct stat info {};
  const QByteArray nativeFolder = QFile::encodeName(folder);
  // lstat does not follow links, so a symbolic link in place of the folder is refused even when it
  // leads to a folder. The mode must be exactly 0700; chmod runs only when it differs.
  if (::lstat(nativeFolder.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
      ((info.st_mode & 07777) != S_IRWXU && ::chmod(nativeFolder.constData(), S_IRWXU) != 0)) {
    return std::unexpected(QStringLiteral("cannot restrict the permissions of the folder %1").arg(folder));
  }
  const QByteArray native = QFile::encodeName(path);
  // O_NOFOLLOW makes the open fail if the file itself is a symbolic link. The mode given here
  // counts only when the file is created, so an existing file still needs the fchmod below.
  const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) {
    return std::unexpected(
        QStringLiteral("cannot open %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno))));
  }
  const bool restricted = ::fchmod(fd, S_IRUSR | S_IWUSR) == 0;
  ::close(fd);
  if (!restricted) {
    return std::unexpected(QStringLiteral("cannot restrict the permissions of %1").arg(path));
  }
  return {};
}

}  // namespace

LogsDatabase& LogsDatabase::instance() {
  // The location is looked up when the store is opened, not here, because Qt derives it from the
  // application's name, which must be set by then.
  static LogsDatabase _singleton([] { return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation); });
  return _singleton;
}

LogsDatabase::LogsDatabase(std::function<QString()> folder) : folder_(std::move(folder)) {}

// Defined here because the header only forward-declares SQLite::Database, and unique_ptr needs the
// complete type to delete it.
LogsDatabase::~LogsDatabase() = default;

std::expected<SQLite::Database*, QString> LogsDatabase::database() {
  // With neither a handle nor an error, nothing has been tried yet. One of the two is set from
  // then on, so _setup() runs at most once unless it throws.
  if (!database_ && !openError_) {
    if (auto opened = _setup(); !opened) {
      openError_ = opened.error();
    }
  }
  if (openError_) {
    return std::unexpected(*openError_);
  }
  return database_.get();
}

std::expected<void, QString> LogsDatabase::_setup() {
  const QString folder = folder_();
  if (folder.isEmpty()) {
    return std::unexpected(QStringLiteral("no application-support folder"));
  }
  path_ = QDir(folder).filePath(QString::fromLatin1(kFileName));
  if (auto prepared = PrepareFile(folder, path_); !prepared) {
    return prepared;
  }
  try {
    // OPEN_CREATE is left out because PrepareFile has already made the file with its narrow mode.
    auto db = std::make_unique<SQLite::Database>(QFile::encodeName(path_).toStdString(),
                                                 SQLite::OPEN_READWRITE | SQLite::OPEN_NOFOLLOW);
    db->exec("PRAGMA journal_mode=WAL");
    // With the write-ahead log, NORMAL avoids a disk sync on each insert; a power cut may lose the
    // latest records.
    db->exec("PRAGMA synchronous=NORMAL");
    // AUTOINCREMENT keeps keys rising even after deleteAll(): a removed record's key is not given
    // out again.
    db->exec(
        "CREATE TABLE IF NOT EXISTS my_logger ("
        " key INTEGER PRIMARY KEY AUTOINCREMENT,"
        " value TEXT NOT NULL,"
        " timeInMillis INTEGER)");
    db->exec("CREATE INDEX IF NOT EXISTS my_logger_time ON my_logger (timeInMillis)");
    // Reached only when every statement above succeeded, so a half-prepared database is closed and
    // not handed out.
    database_ = std::move(db);
  } catch (const std::exception& e) {
    return std::unexpected(QStringLiteral("cannot open %1: %2").arg(path_, ErrorText(e)));
  }
  return {};
}

std::expected<qint64, QString> LogsDatabase::insert(const Log& log) {
  auto db = database();
  if (!db) {
    return std::unexpected(db.error());
  }
  try {
    SQLite::Statement insert(**db, "INSERT INTO my_logger (value, timeInMillis) VALUES (?, ?)");
    insert.bind(1, log.toJson().dump());
    if (log.timeInMillis) {
      insert.bind(2, static_cast<int64_t>(*log.timeInMillis));
    } else {
      // Binds NULL, which SQLite sorts before every number.
      insert.bind(2);
    }
    insert.exec();
    // The key column is the table's rowid, so this is the new record's key.
    return (*db)->getLastInsertRowid();
  } catch (const std::exception& e) {
    return std::unexpected(ErrorText(e));
  }
}

std::expected<std::vector<Log>, QString> LogsDatabase::select(const std::vector<StoreCondition>& conditions) {
  auto db = database();
  if (!db) {
    return std::unexpected(db.error());
  }
  std::string sql = "SELECT value FROM my_logger";
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    // Field names never reach the SQL text: only known fields map to a column.
    if (conditions[i].field != QLatin1String("timeInMillis")) {
      return std::unexpected(QStringLiteral("records cannot be selected by \"%1\"").arg(conditions[i].field));
    }
    sql += i == 0 ? " WHERE " : " AND ";
    // Two conditions give "WHERE timeInMillis > ? AND timeInMillis > ?". A NULL time satisfies no
    // comparison, so records without a time appear only when there are no conditions.
    sql += "timeInMillis > ?";
  }
  sql += " ORDER BY timeInMillis ASC, key ASC";
  try {
    SQLite::Statement query(**db, sql);
    for (std::size_t i = 0; i < conditions.size(); ++i) {
      // SQLite counts parameters from 1, so condition 0 fills the first placeholder.
      query.bind(static_cast<int>(i + 1), static_cast<int64_t>(conditions[i].greaterThan));
    }
    std::vector<Log> logs;
    while (query.executeStep()) {
      // The last argument turns parse exceptions off; bad text gives a discarded value, tested
      // next.
      const auto json = nlohmann::json::parse(query.getColumn(0).getString(), nullptr, false);
      if (json.is_discarded()) {
        return std::unexpected(QStringLiteral("a stored record is not JSON"));
      }
      auto log = Log::fromJson(json);
      if (!log) {
        return std::unexpected(log.error());
      }
      logs.push_back(std::move(*log));
    }
    return logs;
  } catch (const std::exception& e) {
    return std::unexpected(ErrorText(e));
  }
}

std::expected<void, QString> LogsDatabase::deleteAll() {
  auto db = database();
  if (!db) {
    return std::unexpected(db.error());
  }
  try {
    (*db)->exec("DELETE FROM my_logger");
    return {};
  } catch (const std::exception& e) {
    return std::unexpected(ErrorText(e));
  }
}

}  // namespace my_logger
