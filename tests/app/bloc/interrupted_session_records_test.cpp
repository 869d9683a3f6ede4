// The end of a session a kill ended, read from the description the library finished it
// with, and the stored records it closes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "app/bloc/periodic_send/interrupted_session_records.h"
#include "app/models/network/json_record.h"
#include "app/support/fakes/fake_offline_store.h"
#include "support/temp_dir.h"

namespace lumaro::test {
namespace {

namespace fs = std::filesystem;
using api::OrderedJson;

constexpr std::int64_t kEnd = 1'797'688'686'250'000;  // 2026-12-19T13:58:06.250Z, in microseconds

// A complete description of a session that ended as interrupted, one minute (60'000'000
// microseconds) after its start. Tests alter single parts of it.
OrderedJson finished(const std::string& uuid) {
  return OrderedJson{{"appInfo", {}},
                     {"deviceInfo", {}},
                     {"kestrelInfo", {}},
                     {"sessionInfo",
                      {{"kestrelSessionId", uuid},
                       {"startUTCUnixTimestamp", kEnd - 60'000'000},
                       {"endUTCUnixTimestamp", kEnd},
                       {"interrupted", true}}}};
}

// The temporary stream is closed at the end of the statement, so the text is on disk before
// anything reads it. Binary mode keeps the bytes as given.
void write(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The first row is accepted, and the others spoil one thing each, so a refusal can be traced to
// that one thing. Whatever is wrong, the answer is an empty result and not an exception.
TEST(InterruptedSessionRecords, OnlyAFinishedDescriptionOfItsOwnSessionGivesTheEnd) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& folder)> make;
    bool hasEnd;
  };
  // Turns a change to the JSON into a function that writes the changed file. The session id is
  // taken from the folder's name, so the two match unless the change breaks that.
  const auto described = [](std::function<void(OrderedJson&)> change) {
    return [change](const fs::path& folder) {
      OrderedJson description = finished(folder.filename().string());
      change(description);
      write(folder / "session.dat", description.dump(4));
    };
  };
  const Case cases[] = {
      {"finished as interrupted", described([](OrderedJson&) {}), true},
      {"still running: no mark", described([](OrderedJson& d) { d["sessionInfo"].erase("interrupted"); }), false},
      {"mark false", described([](OrderedJson& d) { d["sessionInfo"]["interrupted"] = false; }), false},
      {"mark as text", described([](OrderedJson& d) { d["sessionInfo"]["interrupted"] = "true"; }), false},
      {"end 0", described([](OrderedJson& d) { d["sessionInfo"]["endUTCUnixTimestamp"] = 0; }), false},
      {"end before the epoch", described([](OrderedJson& d) { d["sessionInfo"]["endUTCUnixTimestamp"] = -5; }), false},
      {"end as text", described([](OrderedJson& d) { d["sessionInfo"]["endUTCUnixTimestamp"] = std::to_string(kEnd); }),
       false},
      {"end missing", described([](OrderedJson& d) { d["sessionInfo"].erase("endUTCUnixTimestamp"); }), false},
      {"another session's", described([](OrderedJson& d) { d["sessionInfo"]["kestrelSessionId"] = "another"; }), false},
      {"session info not an object", described([](OrderedJson& d) { d["sessionInfo"] = OrderedJson::array(); }), false},
      {"not JSON", [](const fs::path& f) { write(f / "session.dat", "{\"sessionInfo\": "); }, false},
      {"empty", [](const fs::path& f) { write(f / "session.dat", ""); }, false},
      {"no description", [](const fs::path&) {}, false},
      {"larger than 1 MiB",
       [](const fs::path& f) {
         OrderedJson description = finished(f.filename().string());
         // The filler alone is 1 MiB (1 << 20 = 1,048,576 characters), so the rest of the JSON
         // pushes the file over the limit. It is otherwise valid, which leaves size as the reason
         // for the refusal.
         description["extra"] = std::string(1 << 20, 'x');
         write(f / "session.dat", description.dump());
       },
       false},
      {"a folder", [](const fs::path& f) { fs::create_directory(f / "session.dat"); }, false},
      {"a link to a finished one",
       [](const fs::path& f) {
         // The target is a valid description with the right id, so it is the link itself that is
         // refused.
         write(f.parent_path() / "elsewhere.dat", finished(f.filename().string()).dump());
         fs::create_symlink(f.parent_path() / "elsewhere.dat", f / "session.dat");
       },
       false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // The folder's name doubles as the session id that the description has to carry.
    const fs::path folder = dir / ("s-" + std::to_string(++n));
    fs::create_directories(folder);
    c.make(folder);
    const auto end = interruptedSessionEnd(folder);
    ASSERT_EQ(end.has_value(), c.hasEnd);
    if (end) {
      // Microseconds become milliseconds by dividing by 1000, and the quarter second of kEnd
      // survives.
      EXPECT_EQ(end->toMSecsSinceEpoch(), kEnd / 1000);
    }
  }
}

// Of the four session folders and the link, one leads to a closed record: "open" has a finished
// description and a stored record without an end. "ended" already has its end, "unknown" and
// "linked-target" have no record, and "linked" is a link.
TEST(InterruptedSessionRecords, RecordsWithoutAnEndOfFinishedSessionsAreClosedAndPendingOnce) {
  TempDir dir;
  const fs::path sessions = dir / "Sessions";
  for (const char* uuid : {"open", "ended", "unknown", "linked-target"}) {
    fs::create_directories(sessions / uuid);
    write(sessions / uuid / "session.dat", finished(uuid).dump());
  }
  fs::create_directory_symlink(sessions / "linked-target", sessions / "linked");
  InMemorySessionRepository records;
  const auto stored = [&](const char* uuid, std::optional<QString> end) {
    LocalSession record;
    record.externalSessionId = QString::fromLatin1(uuid);
    record.startTime = QStringLiteral("2026-12-19T13:57:06");
    record.endTime = std::move(end);
    // Starts as uploaded, so that the change to false below can be seen: a closed record has to be
    // sent again.
    record.isUploaded = true;
    record.presentInDB = true;
    records.setSession(record);
  };
  stored("open", std::nullopt);
  stored("ended", QStringLiteral("2026-12-19T13:58:00"));
  stored("linked", std::nullopt);

  EXPECT_EQ(closeInterruptedSessionRecords(records, sessions), 1);
  const auto open = records.getSessionByUuid(QStringLiteral("open"));
  ASSERT_TRUE(open.has_value());
  // The stored end has whole seconds, so the .250 of kEnd is cut off.
  EXPECT_EQ(open->endTime, QStringLiteral("2026-12-19T13:58:06"));
  EXPECT_FALSE(open->isUploaded);
  EXPECT_EQ(open->presentInDB, true);
  // The end stored earlier stays, although the description on disk says 13:58:06.
  EXPECT_EQ(records.getSessionByUuid(QStringLiteral("ended"))->endTime, QStringLiteral("2026-12-19T13:58:00"));
  EXPECT_FALSE(records.getSessionByUuid(QStringLiteral("linked"))->endTime.has_value()) << "a link is not followed";
  EXPECT_EQ(closeInterruptedSessionRecords(records, sessions), 0) << "closed once";
  // A sessions folder that does not exist counts as nothing to close and does not throw.
  EXPECT_EQ(closeInterruptedSessionRecords(records, dir / "missing"), 0);
}

}  // namespace
}  // namespace lumaro::test
