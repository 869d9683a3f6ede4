/*
 * Runs QtFileCache on a temporary folder against a scripted https collector, with a clock that the
 * tests move by hand. Answers are queued with Script before the fetch that uses them, and fetch
 * turns the cache's callback into a plain return value. The tests then compare what the cache
 * reports with the files on disk.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "app/utils/file_cache.h"
#include "support/fake_collector.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

using namespace std::chrono_literals;

class FileCacheTest : public testing::Test {
 protected:
  // The clock reads the fixture's `now` at each call, so moving `now` ages the entries of caches
  // already built from these options. The extra certificate is what lets the cache accept the
  // collector's https connection.
  QtFileCache::Options options() {
    QtFileCache::Options made;
    made.folder = QString::fromStdString(folder.path().string());
    made.clock = [this] { return now; };
    made.extraCaCertificates = QSslCertificate::fromPath(QString::fromStdString(collector.CaFile().string()));
    return made;
  }
  QString url(const char* path) const { return QString::fromStdString(collector.Url(path)); }

  // Runs the event loop until the download has answered.
  static FileCacheResult fetch(FileCache& cache, const QString& address, const QString& key) {
    std::optional<FileCacheResult> result;
    cache.downloadFile(address, key, [&](FileCacheResult r) { result = std::move(r); });
    // The answer can arrive only while events are processed on this thread; the deadline keeps a
    // lost answer from hanging the run.
    const QDeadlineTimer deadline(20s);
    while (!result && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!result) return std::unexpected(QStringLiteral("no answer"));
    return *result;
  }
  QStringList files() const { return QDir(QString::fromStdString((folder / "files").string())).entryList(QDir::Files); }
  static QByteArray contents(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return file.readAll();
  }

  FakeCollector collector;
  TempDir folder;
  app::Instant now = app::currentInstant();
};

TEST_F(FileCacheTest, FetchStoreLookUpAndExpireAfterThirtyDays) {
  QtFileCache cache(options());
  collector.Script({{.status = 200, .body = "cover bytes"}});
  auto cover = fetch(cache, url("/covers/rain.png"), "cover_rain");
  ASSERT_TRUE(cover) << cover.error().toStdString();
  EXPECT_EQ(contents(cover->filePath), "cover bytes");
  EXPECT_EQ(cache.getFileFromCache("cover_rain"), *cover);
  // The extension is taken over from the address.
  EXPECT_TRUE(cover->filePath.endsWith(".png"));

  QBuffer bytes;
  bytes.setData("track bytes");
  auto stored = cache.storeTrackFile(url("/t.mp3"), bytes, "rain_drops");
  ASSERT_TRUE(stored);
  // The pattern is a lower-case version 1 UUID: the third group starts with 1 and the fourth with
  // 8, 9, a or b.
  const QRegularExpression timeUuidMp3("^[0-9a-f]{8}-[0-9a-f]{4}-1[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}\\.mp3$");
  EXPECT_TRUE(timeUuidMp3.match(QFileInfo(stored->filePath).fileName()).hasMatch()) << stored->filePath.toStdString();
  // 2592000 seconds are 30 days of 86400 seconds.
  EXPECT_EQ(stored->validTill, now + std::chrono::seconds(2592000));

  now += 10 * 24h;  // storing again keeps the file name and starts the 30 days anew
  QBuffer again;
  again.setData("newer bytes");
  auto restored = cache.storeTrackFile(url("/t.mp3"), again, "rain_drops");
  EXPECT_EQ(restored->filePath, stored->filePath);
  EXPECT_EQ(contents(restored->filePath), "newer bytes");

  // The index lives in SQLite: a new cache over the folder finds the entries.
  QtFileCache reopened(options());
  // The clock is now one second short of 40 days after the start. The track, stored again on day
  // 10, has one second left, while the cover ran out on day 30.
  now += 30 * 24h - 1s;
  EXPECT_TRUE(reopened.getFileFromCache("rain_drops"));
  EXPECT_FALSE(reopened.getFileFromCache("cover_rain"));  // stored 40 days ago
  // The failed lookup itself has deleted the expired file.
  EXPECT_FALSE(QFileInfo::exists(cover->filePath));
  // At exactly validTill the entry already counts as expired.
  now += 1s;
  EXPECT_FALSE(reopened.getFileFromCache("rain_drops"));
  EXPECT_TRUE(files().isEmpty());
}

TEST_F(FileCacheTest, RemoveDropsTheEntryAndItsFile) {
  QtFileCache cache(options());
  QBuffer bytes;
  bytes.setData("x");
  auto stored = cache.storeTrackFile(url("/a.mp3"), bytes, "tmp_a");
  cache.removeFile("tmp_a");
  EXPECT_FALSE(cache.getFileFromCache("tmp_a"));
  EXPECT_FALSE(QFileInfo::exists(stored->filePath));
  // Removing a key that has no entry must pass quietly.
  cache.removeFile("never_stored");
}

TEST_F(FileCacheTest, RefusesHttpOversizedBodiesAndFailedAnswers) {
  auto limited = options();
  limited.maxBodyBytes = 1000;
  QtFileCache cache(limited);

  // This is the collector's own address with only the scheme changed, so the refusal is due to the
  // scheme and not to a host that cannot be reached.
  const QString http = url("/a.mp3").replace("https://", "http://");
  for (const QString& address : {http, QStringLiteral("ftp://127.0.0.1/a"), QStringLiteral("file:///etc/passwd")}) {
    auto refused = fetch(cache, address, "a");
    EXPECT_FALSE(refused) << address.toStdString();
  }
  EXPECT_TRUE(collector.Requests().empty());

  // The first body is five times the limit, and the second comes with an error status; neither may
  // leave an entry or a partial file.
  collector.Script({{.status = 200, .body = std::string(5000, 'x')}, {.status = 404, .body = "missing"}});
  EXPECT_FALSE(fetch(cache, url("/big.mp3"), "big"));
  EXPECT_FALSE(fetch(cache, url("/gone.mp3"), "gone"));
  EXPECT_FALSE(cache.getFileFromCache("big"));
  EXPECT_FALSE(cache.getFileFromCache("gone"));
  EXPECT_TRUE(files().isEmpty()) << files().join(",").toStdString();

  // An earlier entry stays until a new body is complete.
  collector.Script({{.status = 200, .body = "first"}, {.status = 200, .body = std::string(5000, 'y')}});
  auto first = fetch(cache, url("/k.mp3"), "k");
  ASSERT_TRUE(first);
  // The new body breaks the limit, so the download fails and the key keeps its old contents.
  EXPECT_FALSE(fetch(cache, url("/k.mp3"), "k"));
  EXPECT_EQ(contents(cache.getFileFromCache("k")->filePath), "first");

  // The four are big, gone and k twice; the addresses refused by scheme add none.
  EXPECT_EQ(collector.Requests().size(), 4u);
}

}  // namespace
}  // namespace lumaro::test
