/*
 * Keeps files in a folder and, in a SQLite table, the file name, source address and expiry under
 * each key. Both ways of adding a file write through QSaveFile and record the row only after the
 * commit, so a failed write leaves the earlier entry as it was. A download runs through the
 * reply's signals, whose handlers share one state object until finish() settles the outcome. If
 * the index cannot be opened, the cache still works as an object, but lookups find nothing and no
 * entry is recorded.
 */
#include "app/utils/file_cache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QStandardPaths>
#include <QUrl>

#include <SQLiteCpp/SQLiteCpp.h>

#include "app/utils/private_files.h"
#include "app/utils/time_uuid.h"
#include "my_logger/my_logger.h"

namespace {

void logProblem(const QString& method, const QString& message) {
  my_logger::MyLogger::log(QStringLiteral("FileCache"), my_logger::DataLogType::ERRORS, method, message,
                           my_logger::LogLevel::WARNING);
}

// A file name made by the cache: one plain name, nothing that walks out of its folder.
bool isPlainName(const QString& name) {
  return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
         !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && !name.contains(QChar(0));
}

// The address's own extension when it is a short alphanumeric one ("mp3", "png"), else none.
QString extensionOf(const QUrl& url) {
  // Only the path is looked at, so a query plays no part: "/a/song.MP3?x=1" gives ".mp3". A longer
  // or unusual suffix gives no extension.
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9]{1,5}$"));
  const QString suffix = QFileInfo(url.path()).suffix();
  return plain.match(suffix).hasMatch() ? QStringLiteral(".") + suffix.toLower() : QString();
}

bool isLoopbackHost(const QString& host) {
  return host == QLatin1String("127.0.0.1") || host == QLatin1String("localhost") || host == QLatin1String("::1");
}

// A cached file is the user's alone (QSaveFile would give a new one the umask's mode).
constexpr QFileDevice::Permissions kPrivateFile = QFileDevice::ReadOwner | QFileDevice::WriteOwner;

// The index stores moments as microseconds since the epoch. The two helpers must stay each other's
// inverse, or stored expiry moments would be misread.
std::int64_t toMicros(app::Instant instant) { return instant.time_since_epoch().count(); }
app::Instant fromMicros(std::int64_t micros) { return app::Instant(app::Duration(micros)); }

}  // namespace

// Owns the database connection. The constructor throws when the database cannot be opened or the
// table cannot be made; the cache's constructor catches that and leaves index_ null.
struct QtFileCache::Index {
  explicit Index(const QString& folder)
      : db((QDir(folder).filePath(QStringLiteral("file_cache.db"))).toStdString(),
           SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE) {
    // The primary key allows one row for each key, which record() relies on to replace an entry.
    // relativePath holds a bare file name that lookup() joins to the files folder.
    db.exec(
        "CREATE TABLE IF NOT EXISTS cacheObject ("
        " key TEXT PRIMARY KEY, url TEXT NOT NULL, relativePath TEXT NOT NULL,"
        " validTill INTEGER NOT NULL, eTag TEXT, touched INTEGER NOT NULL)");
  }
  SQLite::Database db;
};

// The state of one running download, kept alive by the handlers connected to its reply. `failure`
// keeps the first problem found; once it is set, later steps write nothing more and finish()
// reports it. If `file` is destroyed without a commit, QSaveFile discards the temporary file.
struct QtFileCache::Download {
  QString key;
  QUrl url;
  QString fileName;
  QNetworkReply* reply = nullptr;
  std::unique_ptr<QSaveFile> file;
  qint64 received = 0;
  std::optional<QString> failure;
  std::function<void(FileCacheResult)> done;
};

QString QtFileCache::defaultFolder() {
  return QDir(QStandardPaths::writableLocation(QStandardPaths::CacheLocation)).filePath(QStringLiteral("file_cache"));
}

QtFileCache::QtFileCache() : QtFileCache(Options{}) {}

QtFileCache::QtFileCache(Options options) : options_(std::move(options)), network_(new QNetworkAccessManager(this)) {
  if (!app::makePrivateFolder(options_.folder) || !app::makePrivateFolder(filesFolder()))
    logProblem(QStringLiteral("open"),
               QStringLiteral("The cache folder %1 cannot be made private").arg(options_.folder));
  // SQLite gives the index's journal the index's own mode.
  app::makePrivateFile(QDir(options_.folder).filePath(QStringLiteral("file_cache.db")));
  // Media an earlier version stored with the umask's mode.
  for (const QString& name : QDir(filesFolder()).entryList(QDir::Files | QDir::Hidden | QDir::NoSymLinks))
    app::makePrivateFile(QDir(filesFolder()).filePath(name));
  try {
    index_ = std::make_unique<Index>(options_.folder);
  } catch (const std::exception& error) {
    logProblem(QStringLiteral("open"), QString::fromUtf8(error.what()));
  }
}

QtFileCache::~QtFileCache() {
  // abort() emits finished() at once, so the handlers are disconnected first; otherwise finish()
  // would run, and call the callback, while the cache is being destroyed.
  for (auto* reply : network_->findChildren<QNetworkReply*>()) {
    reply->disconnect(this);
    reply->abort();
  }
}

QString QtFileCache::filesFolder() const { return QDir(options_.folder).filePath(QStringLiteral("files")); }

// Returns the row as stored, without looking at the expiry or at the file on disk. The methods
// that replace or remove an entry need it that way, to find the old file of an expired entry too.
std::optional<FileCacheEntry> QtFileCache::lookup(const QString& key) {
  if (!index_) return std::nullopt;
  try {
    SQLite::Statement query(index_->db, "SELECT url, relativePath, validTill FROM cacheObject WHERE key = ?");
    query.bind(1, key.toStdString());
    if (!query.executeStep()) return std::nullopt;
    const QString name = QString::fromStdString(query.getColumn(1).getString());
    // The name comes from the database and is about to become a path, so one that could lead out
    // of the files folder counts as no entry.
    if (!isPlainName(name)) return std::nullopt;
    return FileCacheEntry{key, QString::fromStdString(query.getColumn(0).getString()),
                          QDir(filesFolder()).filePath(name), fromMicros(query.getColumn(2).getInt64())};
  } catch (const std::exception& error) {
    logProblem(QStringLiteral("lookup"), QString::fromUtf8(error.what()));
    return std::nullopt;
  }
}

void QtFileCache::record(const FileCacheEntry& entry) {
  if (!index_) return;
  try {
    // REPLACE swaps the whole row of the key, so every column is written anew.
    SQLite::Statement insert(index_->db,
                             "INSERT OR REPLACE INTO cacheObject"
                             " (key, url, relativePath, validTill, eTag, touched)"
                             " VALUES (?, ?, ?, ?, NULL, ?)");
    insert.bind(1, entry.key.toStdString());
    insert.bind(2, entry.url.toStdString());
    // Only the last part of the path is stored, in line with what isPlainName() accepts on the way
    // back.
    insert.bind(3, QFileInfo(entry.filePath).fileName().toStdString());
    insert.bind(4, static_cast<std::int64_t>(toMicros(entry.validTill)));
    insert.bind(5, static_cast<std::int64_t>(toMicros(options_.clock())));
    insert.exec();
  } catch (const std::exception& error) {
    logProblem(QStringLiteral("record"), QString::fromUtf8(error.what()));
  }
}

std::optional<FileCacheEntry> QtFileCache::getFileFromCache(const QString& key) {
  auto entry = lookup(key);
  if (!entry) return std::nullopt;
  // The expiry moment itself already counts as expired. A row whose file has vanished is dropped
  // here too, so the next lookup ends at the index.
  if (entry->validTill <= options_.clock() || !QFileInfo(entry->filePath).isFile()) {
    removeFile(key);
    return std::nullopt;
  }
  return entry;
}

void QtFileCache::removeFile(const QString& key) {
  // The file goes before the row, because the row is the only place that holds its name.
  if (auto entry = lookup(key)) QFile::remove(entry->filePath);
  if (!index_) return;
  try {
    SQLite::Statement remove(index_->db, "DELETE FROM cacheObject WHERE key = ?");
    remove.bind(1, key.toStdString());
    remove.exec();
  } catch (const std::exception& error) {
    logProblem(QStringLiteral("removeFile"), QString::fromUtf8(error.what()));
  }
}

FileCacheResult QtFileCache::storeTrackFile(const QString& url, QIODevice& stream, const QString& key) {
  const auto now = options_.clock();
  auto existing = lookup(key);
  // An existing entry is found even when it has expired, and its path is used again, so the new
  // bytes take the place of the old file instead of leaving it behind.
  FileCacheEntry entry{
      key, url,
      existing ? existing->filePath : QDir(filesFolder()).filePath(app::newTimeUuid() + QStringLiteral(".mp3")),
      now + FileCache::kValidity};
  QSaveFile file(entry.filePath);
  // The permissions are set before the first byte is written, so the content is not exposed under
  // a wider mode.
  if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(kPrivateFile))
    return std::unexpected(QStringLiteral("Cannot write the cache file: ") + file.errorString());
  if (!stream.isOpen() && !stream.open(QIODevice::ReadOnly))
    return std::unexpected(QStringLiteral("Cannot read the stream to store"));
  // Copying in pieces of 64 KiB keeps memory use small however long the audio is. A stream that
  // was already open is read from its current position.
  while (!stream.atEnd()) {
    const QByteArray chunk = stream.read(64 * 1024);
    if (chunk.isEmpty() && !stream.atEnd()) break;
    if (file.write(chunk) != chunk.size()) {
      file.cancelWriting();
      return std::unexpected(QStringLiteral("Cannot write the cache file: ") + file.errorString());
    }
  }
  // Until the commit the bytes sit in a temporary file, and an earlier file of the key stays in
  // place.
  if (!file.commit()) return std::unexpected(QStringLiteral("Cannot write the cache file: ") + file.errorString());
  record(entry);
  return entry;
}

void QtFileCache::downloadFile(const QString& address, const QString& key, std::function<void(FileCacheResult)> done) {
  // Strict mode makes a malformed address invalid instead of letting QUrl repair it.
  const QUrl url(address, QUrl::StrictMode);
  const bool https = url.scheme() == QLatin1String("https") && !url.host().isEmpty();
  const bool loopbackHttp =
      options_.allowLoopbackHttp && url.scheme() == QLatin1String("http") && isLoopbackHost(url.host());
  if (!url.isValid() || (!https && !loopbackHttp)) {
    logProblem(QStringLiteral("downloadFile"), QStringLiteral("Refused a download address that is not https"));
    // Queued so that the callback runs after this method has returned, as it does for a real
    // download. With the cache as context, the call is dropped if the cache is destroyed first.
    QMetaObject::invokeMethod(
        this,
        [done = std::move(done)] { done(std::unexpected(QStringLiteral("Only https addresses are downloaded"))); },
        Qt::QueuedConnection);
    return;
  }

  auto download = std::make_shared<Download>();
  download->key = key;
  download->url = url;
  download->fileName = app::newTimeUuid() + extensionOf(url);
  download->done = std::move(done);
  download->file = std::make_unique<QSaveFile>(QDir(filesFolder()).filePath(download->fileName));
  // A failure here is only noted. The request still starts, and finish() reports the problem
  // through the same path as the others.
  if (!download->file->open(QIODevice::WriteOnly) || !download->file->setPermissions(kPrivateFile)) {
    download->failure = QStringLiteral("Cannot write the cache file: ") + download->file->errorString();
  }

  QNetworkRequest request(url);
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  if (!options_.extraCaCertificates.isEmpty()) {
    QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
    ssl.addCaCertificates(options_.extraCaCertificates);
    request.setSslConfiguration(ssl);
  }
  download->reply = network_->get(request);
  QNetworkReply* reply = download->reply;
  const qint64 cap = options_.maxBodyBytes;

  // Tells whether this call stopped the download. The failure must be set before abort(), which
  // runs finish() at once; otherwise the general error text of the aborted reply would be
  // reported. A body of exactly the cap passes, one byte more does not.
  auto tooLarge = [download, reply, cap](qint64 size) {
    if (size <= cap || download->failure) return false;
    download->failure = QStringLiteral("The download is larger than %1 bytes").arg(cap);
    reply->abort();
    return true;
  };
  // An announced length above the cap ends the download early. When no length is sent, the running
  // count in the next handler sets the limit.
  connect(reply, &QNetworkReply::metaDataChanged, this, [reply, tooLarge] {
    const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid()) tooLarge(length.toLongLong());
  });
  connect(reply, &QNetworkReply::readyRead, this, [download, reply, tooLarge] {
    // Read even after a failure, so that the reply's buffer does not fill up with bytes nobody
    // wants.
    const QByteArray chunk = reply->readAll();
    if (download->failure) return;
    download->received += chunk.size();
    if (tooLarge(download->received)) return;
    if (download->file->write(chunk) != chunk.size()) {
      download->failure = QStringLiteral("Cannot write the cache file: ") + download->file->errorString();
      reply->abort();
    }
  });
  // The handler holds the shared pointer, so the raw pointer given to finish() stays valid during
  // the call. The state is freed with the reply's connections.
  connect(reply, &QNetworkReply::finished, this, [this, download] { finish(download.get()); });
}

void QtFileCache::finish(Download* download) {
  QNetworkReply* reply = download->reply;
  // The reply is still emitting the signal that led here, so it must not be deleted at once.
  reply->deleteLater();
  // Without an HTTP answer the attribute is empty and the status is 0, which the range check below
  // would refuse. The reply's own error is looked at first because its text says more.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (!download->failure && reply->error() != QNetworkReply::NoError)
    download->failure = QStringLiteral("Download failed: ") + reply->errorString();
  if (!download->failure && (status < 200 || status > 299))
    download->failure = QStringLiteral("Download failed with status %1").arg(status);
  if (!download->failure) {
    // Bytes that came after the last readyRead still count toward the cap. The commit below is
    // tried only when all of them were written.
    const QByteArray rest = reply->readAll();
    download->received += rest.size();
    if (download->received > options_.maxBodyBytes)
      download->failure = QStringLiteral("The download is larger than %1 bytes").arg(options_.maxBodyBytes);
    else if (download->file->write(rest) != rest.size() || !download->file->commit())
      download->failure = QStringLiteral("Cannot write the cache file: ") + download->file->errorString();
  }
  auto done = std::move(download->done);
  if (download->failure) {
    download->file->cancelWriting();
    logProblem(QStringLiteral("downloadFile"), *download->failure);
    if (done) done(std::unexpected(*download->failure));
    return;
  }
  // The new file is in place: the old one of the key goes.
  if (auto previous = lookup(download->key); previous && QFileInfo(previous->filePath).fileName() != download->fileName)
    QFile::remove(previous->filePath);
  // The row may be written only now: record() replaces the one that named the old file, which had
  // to be read before.
  const FileCacheEntry entry{download->key, download->url.toString(), QDir(filesFolder()).filePath(download->fileName),
                             options_.clock() + FileCache::kValidity};
  record(entry);
  if (done) done(entry);
}
