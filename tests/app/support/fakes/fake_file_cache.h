#pragma once

// A file cache in memory with real files in a temporary folder. Downloads wait until the
// test answers them (answerDownload / failDownload), in the order they were asked for;
// look-ups, stores and removals act at once. Time comes from `now`, which tests move.

#include <QDir>
#include <QFile>
#include <QIODevice>

#include <deque>
#include <map>

#include "app/utils/file_cache.h"
#include "app/utils/time_uuid.h"
#include "support/temp_dir.h"

namespace lumaro::test {

class FakeFileCache final : public FileCache {
 public:
  struct PendingDownload {
    QString url;
    QString key;
    std::function<void(FileCacheResult)> done;
  };

  std::optional<FileCacheEntry> getFileFromCache(const QString& key) override {
    auto it = entries.find(key);
    if (it == entries.end() || it->second.validTill <= now) return std::nullopt;
    return it->second;
  }
  void downloadFile(const QString& url, const QString& key, std::function<void(FileCacheResult)> done) override {
    downloads.push_back({url, key, std::move(done)});
  }
  FileCacheResult storeTrackFile(const QString& url, QIODevice& stream, const QString& key) override {
    auto it = entries.find(key);
    const QString path = it != entries.end() ? it->second.filePath : newPath(".mp3");
    put(key, url, path, stream.readAll());
    return entries[key];
  }
  void removeFile(const QString& key) override {
    if (auto it = entries.find(key); it != entries.end()) {
      QFile::remove(it->second.filePath);
      entries.erase(it);
    }
    removed.push_back(key);
  }

  // Puts `bytes` under `key` as if fetched or stored.
  FileCacheEntry put(const QString& key, const QString& url, QString path, const QByteArray& bytes) {
    if (path.isEmpty()) path = newPath(".bin");
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
    entries[key] = {key, url, path, now + kValidity};
    return entries[key];
  }
  // Answers the oldest waiting download with `bytes`.
  void answerDownload(const QByteArray& bytes = "audio") {
    auto pending = takeDownload();
    pending.done(put(pending.key, pending.url, {}, bytes));
  }
  void failDownload(const QString& why = QStringLiteral("Download failed")) {
    takeDownload().done(std::unexpected(why));
  }

  app::Instant now = app::currentInstant();
  std::map<QString, FileCacheEntry> entries;
  std::deque<PendingDownload> downloads;
  std::vector<QString> removed;

 private:
  PendingDownload takeDownload() {
    auto pending = std::move(downloads.front());
    downloads.pop_front();
    return pending;
  }
  QString newPath(const char* extension) {
    return QDir(QString::fromStdString(folder_.path().string()))
        .filePath(app::newTimeUuid() + QLatin1String(extension));
  }
  TempDir folder_;
};

}  // namespace lumaro::test
