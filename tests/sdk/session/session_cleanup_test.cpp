/*
 * Drives RemoveOutdatedSessions over real temporary directories without waiting for anything to
 * age. CleanAtAge reads a folder's creation time from the file system, sets a manual clock to a
 * chosen age after it and runs the clean-up. The tests then check what is left on disk and which
 * lines the captured log holds.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "Include/Utils/time.h"
#include "Source/Utils/session_cleanup.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::utils {
namespace {

using lumaro::test::LogCapture;
using lumaro::test::TempDir;

// Runs the clean-up with the clock set `age` seconds after the folder's creation.
void CleanAtAge(const std::filesystem::path& sessions, const std::filesystem::path& reference, std::int64_t age,
                spdlog::logger& logger) {
  // The age is reached by moving the clock relative to the real creation time, not by backdating
  // the folder.
  const auto created = GetCreationTimeSec(reference);
  ASSERT_TRUE(created.has_value());
  ManualClock clock(FromTicks((*created + age) * kTicksPerSecond));
  ScopedClock scoped(clock);
  RemoveOutdatedSessions(sessions, logger);
}

TEST(SessionCleanup, FoldersAreRemovedFromSixtyDaysOn) {
  TempDir sessions;
  const auto folder = sessions / "3f1c0000-0000-4000-8000-000000000001";
  std::filesystem::create_directories(folder / "Logs");
  std::ofstream(folder / "session.dat") << "{}";
  LogCapture log;

  CleanAtAge(sessions.path(), folder, kSessionFolderMaxAgeSec - 1, log.logger());
  EXPECT_TRUE(std::filesystem::exists(folder));
  EXPECT_TRUE(log.Contains("info Removing outdated sessions"));

  // The limit is inclusive: the same folder survives at the limit minus one second and goes at
  // exactly the limit.
  CleanAtAge(sessions.path(), folder, kSessionFolderMaxAgeSec, log.logger());
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(log.Contains("debug Removing directory \"3f1c0000-0000-4000-8000-000000000001\""));
}

TEST(SessionCleanup, PlainFilesAndLinksAreNeverRemovedNorFollowed) {
  TempDir sessions;
  TempDir elsewhere;
  std::ofstream(elsewhere / "precious.txt") << "keep";
  std::ofstream(sessions / "note.txt") << "keep";
  std::filesystem::create_directory_symlink(elsewhere.path(), sessions / "linked");
  const auto old = sessions / "old";
  std::filesystem::create_directories(old);
  // Deleting `old` must unlink this entry without emptying its target, which the precious.txt
  // check proves.
  std::filesystem::create_directory_symlink(elsewhere.path(), old / "inner-link");
  LogCapture log;

  // `old` is created after the file and link beside it, so those are not spared for being too
  // young.
  CleanAtAge(sessions.path(), old, 10 * kSessionFolderMaxAgeSec, log.logger());

  EXPECT_FALSE(std::filesystem::exists(old));
  EXPECT_TRUE(std::filesystem::exists(sessions / "note.txt"));
  EXPECT_TRUE(std::filesystem::is_symlink(sessions / "linked"));
  EXPECT_TRUE(std::filesystem::exists(elsewhere / "precious.txt"));
}

TEST(SessionCleanup, MissingSessionsFolderIsLoggedNotThrown) {
  TempDir dir;
  LogCapture log;
  RemoveOutdatedSessions(dir / "absent", log.logger());
  EXPECT_TRUE(log.Contains("error Failed to clean session data: "));
}

}  // namespace
}  // namespace kestrel::utils
