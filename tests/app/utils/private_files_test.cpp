// Every file the app writes itself is readable by the user alone (0600) in folders that
// are the user's alone (0700), as the offline store is: the preferences, the media cache,
// the log store, the metrics' log folder and an exported log. Files and folders an
// earlier version left wider are narrowed when the app opens them.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QStandardPaths>

#include <sys/stat.h>

#include <fstream>

#include "app/api/interceptors/network_logs.h"
#include "app/bloc/device/nfb_metrics.h"
#include "app/di/configure_dependencies.h"
#include "app/support/my_logger_capture.h"
#include "app/support/scoped_language.h"
#include "app/utils/file_cache.h"
#include "my_logger/my_logger.h"
#include "my_logger/services/logs_database.h"
#include "support/temp_dir.h"

namespace private_files_test {
namespace {

namespace fs = std::filesystem;
using lumaro::test::ScopedEnv;
using lumaro::test::TempDir;

// Permission bits of the path itself; lstat does not follow a symbolic link. A path that cannot be
// read gives 0, which matches neither 0600 nor 0700, so a file that was not created fails the
// check too. The mask also keeps the set-id and sticky bits.
unsigned modeOf(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

fs::path pathOf(const QString& path) { return fs::path(path.toStdString()); }

// A file or folder with the modes a default umask gives.
void makeWide(const fs::path& path, bool folder) {
  if (folder) {
    // The mode of a new folder depends on the umask and an existing folder keeps its own, hence
    // the explicit chmod afterwards.
    fs::create_directories(path);
    ::chmod(path.c_str(), 0755);
  } else {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the file exists when its mode
    // is set.
    std::ofstream(path) << "";
    ::chmod(path.c_str(), 0644);
  }
}

// Runs each test under umask 022. Under a stricter one such as 077 new files would come out
// private without the app's doing, and the tests would prove nothing.
class PrivateFiles : public testing::Test {
 protected:
  // umask returns the mask it replaces. The mask belongs to the whole process, so the destructor
  // puts it back for the tests that follow.
  PrivateFiles() : previousMask_(::umask(022)) {}
  ~PrivateFiles() override { ::umask(previousMask_); }

  void expectPrivate(const fs::path& path, bool folder) { EXPECT_EQ(modeOf(path), folder ? 0700u : 0600u) << path; }

  TempDir dir;

 private:
  mode_t previousMask_;
};

// Stands in for the save dialog: it ignores the suggested values and answers with the fixed path.
class ChosenPath final : public api::SaveFileChooser {
 public:
  explicit ChosenPath(QString path) : path_(std::move(path)) {}
  std::optional<QString> chooseSaveFile(const QString&, const QString&, const QString&) override { return path_; }

 private:
  QString path_;
};

TEST_F(PrivateFiles, ThePreferencesFileIsTheUsersOnlyAndAWiderOneIsNarrowedAtStart) {
  // The two passes use different names, so the second does not find what the first one wrote.
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "a 0644 file of an earlier version" : "no file yet");
    const fs::path file = dir / (existing ? "old" : "new") / "Organization" / "Lumaro BCI.conf";
    if (existing) {
      makeWide(file.parent_path(), true);
      makeWide(file, false);
    }
    const auto preferences = openPreferences(QString::fromStdString(file.string()));
    // Checked before any write, so the narrowing must come from opening the file.
    if (existing) expectPrivate(file, false);
    preferences->setValue(QStringLiteral("BASE_URL"), QStringLiteral("https://b.example"));
    // QSettings may hold a change back until later; sync writes it now, so the modes below are
    // those of the written file.
    preferences->sync();
    ASSERT_EQ(preferences->status(), QSettings::NoError);
    expectPrivate(file, false);
    expectPrivate(file.parent_path(), true);
  }
}

TEST_F(PrivateFiles, TheMediaCacheKeepsItsFilesAndIndexToTheUser) {
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "folders of an earlier version" : "a new cache");
    const fs::path folder = dir / (existing ? "old_cache" : "new_cache") / "file_cache";
    if (existing) {
      // This also creates the cache folder above, but makeWide sets the mode of the innermost
      // folder alone, so the outer one gets its own chmod.
      makeWide(folder / "files", true);
      ::chmod(folder.c_str(), 0755);
      makeWide(folder / "files" / "earlier.mp3", false);
    }
    QtFileCache::Options options;
    options.folder = QString::fromStdString(folder.string());
    // The wide files must be in place before this line, as opening the cache is the moment they
    // are to be narrowed.
    QtFileCache cache(options);
    QBuffer track;
    track.setData(QByteArray(1000, 'x'));
    const auto stored = cache.storeTrackFile(QStringLiteral("https://media.example/a.mp3"), track, QStringLiteral("a"));
    ASSERT_TRUE(stored.has_value()) << stored.error().toStdString();
    expectPrivate(folder, true);
    expectPrivate(folder / "files", true);
    expectPrivate(pathOf(stored->filePath), false);
    expectPrivate(folder / "file_cache.db", false);
    // The store call does not mention this track, so its narrowing cannot depend on the file being
    // used.
    if (existing) expectPrivate(folder / "files" / "earlier.mp3", false);
  }
}

TEST_F(PrivateFiles, TheLogStoreAndTheMetricsLogFolderAreTheUsersOnly) {
  // Must come before the location is asked for: QStandardPaths reads this variable, and without it
  // the test would work in the user's real data folder.
  ScopedEnv data("XDG_DATA_HOME", (dir / "data").c_str());
  const fs::path appData = pathOf(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
  makeWide(appData, true);
  // The parent was just made 0755, so asking for the log folder has to narrow the parent as well
  // as provide a private folder.
  const fs::path logs = pathOf(NFBMetrics::logFolder());
  expectPrivate(logs, true);
  expectPrivate(appData, true);

  makeWide(dir / "logs_store", true);
  my_logger::LogsDatabase database([&] { return QString::fromStdString((dir / "logs_store").string()); });
  ASSERT_TRUE(database.insert(my_logger::Log{}).has_value());
  expectPrivate(dir / "logs_store", true);
  expectPrivate(pathOf(database.path()), false);
}

TEST_F(PrivateFiles, AnExportedLogIsTheUsersOnly) {
  lumaro::test::ScopedLanguage english(QStringLiteral("en"));
  lumaro::test::CapturedLogs logs;
  // Gives the export an entry to write.
  my_logger::MyLogger::log(QStringLiteral("REQUEST"), my_logger::DataLogType::NETWORK, QStringLiteral("POST"),
                           QStringLiteral("- REQUEST POST https://b.example/users/me - {email: a@b.example}"),
                           my_logger::LogLevel::INFO);
  for (const bool existing : {false, true}) {
    SCOPED_TRACE(existing ? "over a 0644 file" : "a new file");
    const fs::path file = dir / (existing ? "old.log" : "new.log");
    if (existing) makeWide(file, false);
    ChosenPath chooser(QString::fromStdString(file.string()));
    ASSERT_TRUE(api::exportNetworkLogsFile(chooser).has_value());
    expectPrivate(file, false);
  }
  api::deleteNetworkLogsBufferFile();
}

}  // namespace
}  // namespace private_files_test
