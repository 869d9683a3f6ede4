#pragma once

// The download and file cache: a store of entries under keys, each a source address, a
// file in the cache's folder and the moment until which it is valid. Later screens look
// keys up without any network, fetch addresses into the cache under a key, store audio
// files and remove keys.
//
// Safe forms: only https addresses are fetched (loopback http only when a test allows
// it); redirects never go from https to http; a body is capped in size and goes to a
// temporary file that moves into place only when it is complete; file names are
// generated, so no address or key ever becomes a path. UI thread only.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "app/utils/instant.h"

class QIODevice;

struct FileCacheEntry {
  QString key;
  QString url;       // the source address
  QString filePath;  // absolute path of the entry's file
  app::Instant validTill;
  bool operator==(const FileCacheEntry&) const = default;
};

using FileCacheResult = std::expected<FileCacheEntry, QString>;

class FileCache {
 public:
  // How long a stored or fetched entry stays valid.
  static constexpr std::chrono::seconds kValidity{2592000};  // 30 days

  virtual ~FileCache() = default;

  // The valid entry under `key`, without any network access; none when there is no
  // entry, its file is gone or it has expired (an expired entry is removed).
  virtual std::optional<FileCacheEntry> getFileFromCache(const QString& key) = 0;
  // Fetches `url` into the cache under `key` (replacing an earlier entry once the new
  // body is complete); `done` runs later on the UI thread with the entry or the failure.
  virtual void downloadFile(const QString& url, const QString& key, std::function<void(FileCacheResult)> done) = 0;
  // Stores the bytes of `stream` under `key` with `url` as source: a new entry's file is
  // named by a new time-based UUID and ".mp3"; an existing entry keeps its file name.
  // The entry is valid for 30 days from now.
  virtual FileCacheResult storeTrackFile(const QString& url, QIODevice& stream, const QString& key) = 0;
  // Removes the entry and its file; nothing happens when there is none.
  virtual void removeFile(const QString& key) = 0;
};

// The Linux cache: files in "<folder>/files", the index in SQLite ("<folder>/file_cache.db"),
// downloads through Qt's network access.
class QtFileCache final : public QObject, public FileCache {
  Q_OBJECT

 public:
  struct Options {
    QString folder = defaultFolder();
    std::function<app::Instant()> clock = app::currentInstant;
    qint64 maxBodyBytes = 256LL * 1024 * 1024;
    // Tests only: fetch http from the loopback host too.
    bool allowLoopbackHttp = false;
    // Authorities trusted in addition to the system's (tests' own CA).
    QList<QSslCertificate> extraCaCertificates = {};
  };

  // "file_cache" in the application's cache folder.
  static QString defaultFolder();

  QtFileCache();
  explicit QtFileCache(Options options);
  ~QtFileCache() override;  // running downloads are cancelled; their callbacks never run

  std::optional<FileCacheEntry> getFileFromCache(const QString& key) override;
  void downloadFile(const QString& url, const QString& key, std::function<void(FileCacheResult)> done) override;
  FileCacheResult storeTrackFile(const QString& url, QIODevice& stream, const QString& key) override;
  void removeFile(const QString& key) override;

 private:
  struct Index;
  struct Download;

  std::optional<FileCacheEntry> lookup(const QString& key);
  void record(const FileCacheEntry& entry);
  QString filesFolder() const;
  void finish(Download* download);

  Options options_;
  std::unique_ptr<Index> index_;
  class QNetworkAccessManager* network_ = nullptr;
};
