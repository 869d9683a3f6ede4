/*
 * Forks a child that writes records to a store and reports finished writes on a pipe, kills it
 * with SIGKILL after a set number of reports, then reopens the database and looks up what was
 * reported. The five rounds share one folder and one map of reported ids, so writes from before an
 * earlier kill are checked again after later ones. In each round the plain SQLite integrity check
 * runs before the store is opened again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <cstdio>
#include <map>

#include "app/objectbox/local_providers.h"
#include "support/temp_dir.h"

namespace {

// The child stores other requests and marks each delivered, reporting on a pipe every
// write that returned ("S id" stored, "D id" delivered), until it is killed.
[[noreturn]] void writeUntilKilled(const std::filesystem::path& folder, int report) {
  auto store = objectbox::openStore(folder);
  LocalOtherRequestProvider requests(store);
  objectbox::Box<LocalOtherRequest> box(store);
  for (int i = 0;; ++i) {
    LocalOtherRequest request;
    request.externalUuid = QString::number(i);
    request.type = "POST";
    request.path = "/x";
    request.request = "{}";
    box.put(request);
    dprintf(report, "S %lld\n", static_cast<long long>(request.id));
    request.isUploaded = true;
    requests.setOtherRequest(request);
    dprintf(report, "D %lld\n", static_cast<long long>(request.id));
  }
}

TEST(StoreCrash, EveryReportedWriteSurvivesAKillAndTheFileStaysSound) {
  lumaro::test::TempDir dir;
  std::map<long long, bool> reported;  // id -> delivered
  for (int killAfter : {1, 2, 7, 40, 101}) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(fds[0]);
      writeUntilKilled(dir / "db", fds[1]);
    }
    ::close(fds[1]);
    // The parent has closed its own write end by now, so once the child is dead the pipe has no
    // writer and the drain after the kill stops at end of file instead of blocking.
    FILE* lines = ::fdopen(fds[0], "r");
    char kind = 0;
    long long id = 0;
    for (int n = 0; n < killAfter && std::fscanf(lines, " %c %lld", &kind, &id) == 2; ++n) reported[id] = kind == 'D';
    ::kill(child, SIGKILL);
    while (std::fscanf(lines, " %c %lld", &kind, &id) == 2) reported[id] = kind == 'D';  // written before the kill
    std::fclose(lines);
    int status = 0;
    ::waitpid(child, &status, 0);

    {
      SQLite::Database db((dir / "db" / "data.db").string(), SQLite::OPEN_READONLY);
      EXPECT_EQ(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
    }
    objectbox::Box<LocalOtherRequest> box(objectbox::openStore(dir / "db"));
    for (const auto& [storedId, delivered] : reported) {
      const auto record = box.get(storedId);
      ASSERT_TRUE(record) << "lost write " << storedId << " after kill at " << killAfter;
      // The opposite is not asserted: the child may have died after setOtherRequest returned but
      // before its D line went out, which leaves a delivered record reported as stored only.
      if (delivered) {
        EXPECT_TRUE(record->isUploaded) << storedId;
      }
    }
  }
  // What was never confirmed is what the first pass would send.
  LocalOtherRequestProvider requests(objectbox::openStore(dir / "db"));
  for (const auto& pending : requests.getNotUploadedOtherRequests())
    EXPECT_FALSE(reported.contains(pending.id) && reported[pending.id]) << pending.id;
}

}  // namespace
