/*
 * Exercises the persistent upload queue against real SQLite files in a temporary folder: the order
 * of picks, the charging of attempts, the closing of chains, migration of the legacy database, and
 * recovery from files the queue can't use. The tests act through the queue's calls and then read
 * the rows through a second connection, so they judge what reached the file and not what the
 * object remembers. A chain is begun before requests are enqueued, a pick returns an item, and
 * that item's guid is what attempts and confirmations refer to. A restart is played by destroying
 * the queue object and opening another on the same folder.
 */
#include "Source/Collector/upload_queue.h"

#include <sys/stat.h>

#include <fstream>
#include <random>

#include <SQLiteCpp/SQLiteCpp.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/uuid.h"
#include "sdk/session/log_capture.h"
#include "support/temp_dir.h"

namespace kestrel::storage {
namespace {

using lumaro::test::TempDir;
using network::RequestMethod;
using testing::ElementsAre;

// The addresses below fall into different kinds of ClassifyUrl, so a test chooses the list a
// request goes into by choosing its address.
const std::string kBase = "https://collector.test";
const std::string kSession = kBase + "/sessions/add/";
const std::string kNfbs = kBase + "/sessions-nfbs/add/";
const std::string kMeta = kBase + "/upload/abc/meta/";
const std::string kFile = kBase + "/storage/upload/abc?type=eeg";

// GoogleTest builds a new fixture for each test, so a test starts with its own folder, while
// queues opened one after another inside a test share that folder's file.
class UploadQueueTest : public testing::Test {
 protected:
  // Returned by pointer so that a test can end the queue with reset() and open the same folder
  // again, as a new start of the program would.
  std::unique_ptr<UploadQueue> Open(bool disabled = false) {
    return std::make_unique<UploadQueue>(dir.path(), disabled);
  }

  // A second connection to the queue's file, to look at the rows.
  SqlRows Chains() {
    // The connection lasts for this call alone. A caller holding an open queue therefore sees rows
    // that queue has already committed.
    SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
    // The condition text carries the ORDER BY behind a test that is true for each row. Oldest
    // chain comes first, and a row reads as guid at [0], attempts at [1] and the closed mark at
    // [2], compared as text.
    return peek.Select("sort_table", std::vector<std::string>{"guid", "attemptCount", "isUploaded"},
                       SqlCondition{"1 = 1 ORDER BY rowid", {}});
  }
  // Puts a chain at or past the limit without that many sends. This works on an open queue because
  // BeginChain judges the count stored in the row.
  void SetChainAttempts(const std::string& chain, int attempts) {
    SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
    peek.Update("sort_table", {{"attemptCount", attempts}}, SqlCondition{"guid = ?", {chain}});
  }

  // The legacy queue: one open chain with two listed requests (r1, r2), one
  // unlisted (r3), a closed chain and a chain at the attempt limit.
  void WriteLegacyDatabase(SqlValue r2Attempts = 0) {
    // SQLite keeps text that isn't a number as it is, even in an INTEGER column, so r2Attempts can
    // plant a value that the migration fails on.
    SQLiteRepository legacy(UploadQueue::kLegacyDatabaseName, dir.path());
    // The legacy chain row has one list, data, for requests of all kinds. The current table has a
    // list column per kind, so migration has to sort the entries.
    legacy.CreateTable(
        "sort_table",
        {{"guid", "TEXT PRIMARY KEY"}, {"attemptCount", "INTEGER"}, {"isUploaded", "BOOL"}, {"data", "TEXT"}});
    legacy.CreateTable("data_table", {{"guid", "TEXT PRIMARY KEY"},
                                      {"url", "TEXT"},
                                      {"data", "BLOB"},
                                      {"time", "TIMESTAMP WITH TIME ZONE"},
                                      {"requestType", "INTEGER"},
                                      {"attemptCount", "INTEGER"},
                                      {"externalGuid", "TEXT"},
                                      {"dataType", "TEXT"}});
    // A list puts ";" before each guid, so ";r1;r2" names r1 and r2. The chain's 4 attempts are
    // there to be seen going back to 0 in the migrated row.
    legacy.Insert("sort_table", {"open", 4, 0, ";r1;r2"});
    legacy.Insert("sort_table", {"closed", 0, 1, ";r4"});
    // The count of 300 keeps this chain, and r5 with it, out of the migrated queue.
    legacy.Insert("sort_table", {"at-limit", 300, 0, ";r5"});
    // The quote and the semicolon must come through unchanged: a payload spliced into SQL text or
    // cut at ";" would fail the comparison in the migration test.
    legacy.Insert("data_table", {"r1", kSession, "{\"a\":\"it's; x\"}", "t", 2, 3, "open", "Json"});
    // The row says json but the address is a file one. The migrated request is expected as File
    // and in uploadFileQueue.
    legacy.Insert("data_table", {"r2", kFile, "/data/s.h5", "t", 1, r2Attempts, "open", "json"});
    legacy.Insert("data_table", {"r3", kSession, "{}", "t", 1, 0, "open", "Json"});  // not listed
    legacy.Insert("data_table", {"r4", kSession, "{}", "t", 1, 0, "closed", "Json"});
    legacy.Insert("data_table", {"r5", kSession, "{}", "t", 1, 0, "at-limit", "Json"});
  }

  // The url of the next pick, "-" for none.
  static std::string Pick(UploadQueue& q, UploadDataType type) {
    // This is a real pick and not a look: it counts toward the chain's turn, so adding or removing
    // a Pick in a test can change what the following picks return.
    auto item = q.GetNext(type);
    return item ? item->url : "-";
  }

  // As a fixture member it outlives the locals of a test body, so their queues and connections
  // close before the folder object is destroyed.
  TempDir dir;
};

// Matching is case-sensitive and looks past the host and a prefix such as /api. States addresses
// share the NFB kind, and a storage address stays a file even when its query says type=meta.
TEST(UploadQueueRules, ClassifyUrlAndListEncoding) {
  struct Case {
    std::string url;
    UploadUrlKind kind;
  } cases[] = {
      {"https://h/api/sessions/add/", UploadUrlKind::Session},
      {"https://h/api/sessions/update/", UploadUrlKind::Session},
      {"https://h/api/sessions-nfbs/add/", UploadUrlKind::SessionNfbs},
      {"https://h/api/sessions-states/add/", UploadUrlKind::SessionNfbs},
      {"https://h/upload/s1/meta/", UploadUrlKind::UploadMeta},
      {"https://h/storage/upload/s1?type=eeg&externalSessionId=s1", UploadUrlKind::UploadFile},
      {"https://h/storage/upload/s1?type=meta", UploadUrlKind::UploadFile},
      {"https://h/other/path", UploadUrlKind::None},
      {"https://h/SESSIONS/ADD/", UploadUrlKind::None},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UploadQueue::ClassifyUrl(c.url), c.kind) << c.url;
  }
  // The kind decides the column of sort_table that lists the request. None has no column, so a
  // request with an unknown address can be stored but not listed.
  EXPECT_EQ(UploadQueue::QueueColumnForKind(UploadUrlKind::SessionNfbs), "sessionNfbsQueue");
  EXPECT_EQ(UploadQueue::QueueColumnForKind(UploadUrlKind::None), "");

  EXPECT_THAT(UploadQueue::SplitQueueList(""), ElementsAre());
  // Text before the first ";" is no entry, because each guid is written with the separator in
  // front: "a;b" gives b, ";a;b" gives a and b, and "ab" gives nothing.
  EXPECT_THAT(UploadQueue::SplitQueueList("a;b"), ElementsAre("b"));
  EXPECT_THAT(UploadQueue::SplitQueueList(";a;b"), ElementsAre("a", "b"));
  EXPECT_THAT(UploadQueue::SplitQueueList("ab"), ElementsAre());
}

TEST(UploadQueueRules, GuidTextHasTheFixedLayout) {
  // Sixteen distinct bytes show up a swapped or dropped byte. The hyphens fall after bytes 4, 6, 8
  // and 10, and the bytes keep their order.
  const utils::GuidBytes bytes = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                  0x88, 0x99, 0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff};
  EXPECT_EQ(utils::GuidToString(bytes), "00112233-4455-6677-8899-aabbccddeeff");
  const auto a = utils::GenerateUuidString();
  // The fixed 4 is the version digit of a random UUID, and the digit 8, 9, a or b carries its
  // variant bits.
  EXPECT_THAT(a, testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"));
  EXPECT_NE(a, utils::GenerateUuidString());
}

TEST_F(UploadQueueTest, StoresRequestsAndHandsOutOnlyKnownKinds) {
  auto q = Open();
  EXPECT_EQ(Pick(*q, UploadDataType::Json), "-");  // empty database
  q->BeginChain();
  // 36 is the length of a guid's text, 32 hex digits and 4 hyphens. An unknown address is still
  // stored and answered with a guid.
  EXPECT_EQ(q->Enqueue(kBase + "/unknown", "{}", RequestMethod::Post, UploadDataType::Json).size(), 36u);
  // Asks for GET on purpose: the picked item below must carry request type 1, POST, whatever the
  // caller passed.
  EXPECT_EQ(q->Enqueue(kFile, "/tmp/x.h5", RequestMethod::Get, UploadDataType::File).size(), 36u);
  // A data type outside the enumeration is turned down with an empty guid and no exception.
  EXPECT_EQ(q->Enqueue(kSession, "{}", RequestMethod::Post, static_cast<UploadDataType>(7)), "");

  EXPECT_EQ(Pick(*q, UploadDataType::Json), "-");  // the file is picked, the JSON loop gets none
  const auto file = q->GetNext(UploadDataType::File);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->requestType, 1);  // files always go with POST
  EXPECT_EQ(file->data, "/tmp/x.h5");
  EXPECT_EQ(file->attemptCount, 0);
  // externalGuid ties a request to its chain: it holds the guid of the chain's row in sort_table.
  EXPECT_EQ(file->externalGuid, Chains().back()[0]);
  // The layout is the one SQLite gives CURRENT_TIMESTAMP.
  EXPECT_THAT(file->time, testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}"));
  EXPECT_TRUE(q->ConfirmUpload(file->guid, UploadDataType::File, true));
  EXPECT_EQ(Pick(*q, UploadDataType::Json), "-");  // the unknown address is never handed out
  // Confirming a guid that no list holds still reports success, so callers can't use the result to
  // learn whether the request existed.
  EXPECT_TRUE(q->ConfirmUpload("not-listed", UploadDataType::Json, true));
}

// Table-driven: each scenario fills an older and a current chain, then runs its steps as
// consecutive picks on one queue. Steps depend on those before them, since a pick moves the turn
// and a confirmation shortens a list.
TEST_F(UploadQueueTest, PickScenarios) {
  // A plain Json or File step leaves the request pending, so it can come up again. The Confirm
  // forms also report it as delivered, which takes it off its list.
  enum Op { Json, File, JsonConfirm, FileConfirm, Begin };
  struct Step {
    Op op;
    std::string expected;  // url picked, "-" for none
  };
  struct Scenario {
    std::string name;
    std::vector<std::pair<std::string, UploadDataType>> olderChain;  // stored before the last BeginChain
    std::vector<std::pair<std::string, UploadDataType>> currentChain;
    std::vector<Step> steps;
  };
  // The query tells two session requests apart in the expectations without changing their kind.
  const std::string sA = kSession + "?a", sB = kSession + "?b";
  // Traced for the three-pick turn: picks 1 and 2 return sB from the current chain, picks 3 to 5
  // return sA from the older one, and pick 6 is back at sB. Where pick 3 is confirmed instead, the
  // older chain is empty and pick 4 already returns sB. An empty current chain uses up picks too,
  // so the last scenario gets nothing twice before sA.
  const Scenario scenarios[] = {
      {"sessions first, then NFB before meta, files last",
       {},
       {{kMeta, UploadDataType::Json},
        {kFile, UploadDataType::File},
        {kNfbs, UploadDataType::Json},
        {kSession, UploadDataType::Json}},
       {{JsonConfirm, kSession}, {JsonConfirm, kNfbs}, {JsonConfirm, kMeta}, {FileConfirm, kFile}, {Json, "-"}}},
      {"failing NFB and meta records take turns",
       {},
       {{kNfbs, UploadDataType::Json}, {kMeta, UploadDataType::Json}},
       {{Json, kNfbs}, {Json, kMeta}, {Json, kNfbs}, {Json, kMeta}}},
      {"the turn moves to another chain after three picks and stays there for three",
       {{sA, UploadDataType::Json}},
       {{sB, UploadDataType::Json}},
       {{Json, sB}, {Json, sB}, {Json, sA}, {Json, sA}, {Json, sA}, {Json, sB}}},
      {"the last request of an older chain closes it and the turn moves on",
       {{sA, UploadDataType::Json}},
       {{sB, UploadDataType::Json}},
       {{Json, sB}, {Json, sB}, {JsonConfirm, sA}, {Json, sB}, {JsonConfirm, sB}, {Json, "-"}}},
      {"a file picked by the JSON loop is handed out on a later pick",
       {},
       {{kFile, UploadDataType::File}},
       {{Json, "-"}, {File, kFile}, {FileConfirm, kFile}, {File, "-"}}},
      {"requests stored before any chain wait for the next chain to take the turn",
       {{sA, UploadDataType::Json}},
       {},
       {{Json, "-"}, {Json, "-"}, {Json, sA}, {JsonConfirm, sA}, {Json, "-"}}},
  };
  for (const auto& s : scenarios) {
    SCOPED_TRACE(s.name);
    // A folder per scenario keeps the rows of one out of the picks of the next.
    TempDir folder;
    UploadQueue q(folder.path(), false);
    q.BeginChain();
    for (const auto& [url, type] : s.olderChain) {
      q.Enqueue(url, "d", RequestMethod::Post, type);
    }
    // Makes a second chain the active one. What was stored above now belongs to an older chain and
    // has to wait for its turn.
    q.BeginChain();
    for (const auto& [url, type] : s.currentChain) {
      q.Enqueue(url, "d", RequestMethod::Post, type);
    }
    for (std::size_t i = 0; i < s.steps.size(); ++i) {
      const auto& step = s.steps[i];
      // The type stands for the loop that asks, JSON or file, and needn't match the request the
      // queue would choose next.
      const auto type = (step.op == File || step.op == FileConfirm) ? UploadDataType::File : UploadDataType::Json;
      const auto item = q.GetNext(type);
      // The step number matters in the message, since one wrong pick usually shifts those after
      // it.
      EXPECT_EQ(item ? item->url : "-", step.expected) << "step " << i;
      if (item && (step.op == JsonConfirm || step.op == FileConfirm)) {
        EXPECT_TRUE(q.ConfirmUpload(item->guid, type, true));
      }
    }
  }
}

// Two rules: an attempt is charged to the chain that holds the request, even when another is
// active, and a chain past the limit is dropped at the next BeginChain.
TEST_F(UploadQueueTest, AttemptsChargeTheRequestsOwnChainAndTheLimitDropsChains) {
  auto q = Open();
  q->BeginChain();
  q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json);
  const auto item = q->GetNext(UploadDataType::Json);
  ASSERT_TRUE(item);
  // Without this second chain, charging the active chain by mistake would give the same rows as
  // charging the right one.
  q->BeginChain();  // another chain is active now
  // The caller passes the request's new total, here 0 + 1 = 1, while the chain's own count goes up
  // by one.
  q->RecordAttempt(item->guid, UploadDataType::Json, item->attemptCount + 1);
  auto chains = Chains();
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains[0][1], "1");
  EXPECT_EQ(chains[1][1], "0");
  EXPECT_FALSE(q->ConfirmUpload(item->guid, UploadDataType::Json, false));
  EXPECT_EQ(Chains()[0][1], "1");  // a failed send changes no row

  // The limit itself is still allowed. With the count equal to it, BeginChain adds a third chain
  // and removes none; with one more, it adds a fourth and removes this one, which again leaves
  // three.
  SetChainAttempts(chains[0][0], UploadQueue::kAttemptLimit);
  q->BeginChain();
  EXPECT_EQ(Chains().size(), 3u);  // exactly at the limit: kept
  SetChainAttempts(chains[0][0], UploadQueue::kAttemptLimit + 1);
  q->BeginChain();
  chains = Chains();
  ASSERT_EQ(chains.size(), 3u);  // past the limit: dropped
  // With the first chain gone, index 0 is now the chain begun second, which never received a
  // request.
  EXPECT_NE(chains[0][0], item->externalGuid);
  EXPECT_EQ(chains[0][2], "1");  // empty older chains are closed
}

// A disabled queue accepts the same calls without throwing. The refusal shows as an empty guid,
// and even BeginChain leaves no chain row.
TEST_F(UploadQueueTest, DisabledQueueStoresAndHandsOutNothing) {
  auto q = Open(true);
  q->BeginChain();
  EXPECT_EQ(q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json), "");
  EXPECT_EQ(Pick(*q, UploadDataType::Json), "-");
  EXPECT_TRUE(Chains().empty());
}

TEST_F(UploadQueueTest, RequestsSurviveARestart) {
  {
    // The inner scope destroys the first queue, so the second one has nothing but the file to go
    // by.
    auto q = Open();
    q->BeginChain();
    q->Enqueue(kSession, "{\"k\":1}", RequestMethod::Put, UploadDataType::Json);
  }
  auto q = Open();
  q->BeginChain();
  std::optional<UploadQueueItem> item;
  // The new, empty chain has the turn first, so early picks may return nothing. In the scenarios
  // above an older chain is reached on the third pick; four tries leave one to spare.
  for (int i = 0; i < 4 && !item; ++i) {
    item = q->GetNext(UploadDataType::Json);
  }
  ASSERT_TRUE(item);
  EXPECT_EQ(item->data, "{\"k\":1}");
  // 2 is the stored number for PUT: unlike a file, a JSON request keeps the method it was given.
  EXPECT_EQ(item->requestType, 2);
}

TEST_F(UploadQueueTest, MigratesOpenChainsOfTheLegacyDatabase) {
  WriteLegacyDatabase();
  auto q = Open();
  // The legacy file has to be gone after a completed migration, or the next start would find it
  // and migrate again.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kestrel_local_db.db"));
  auto chains = Chains();
  ASSERT_EQ(chains.size(), 1u);
  EXPECT_THAT(chains[0], ElementsAre("open", "0", "0"));

  SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
  // r3 is left out because no chain lists it, and r4 and r5 because their chains don't come over.
  // r1 keeps its own 3 attempts although its chain's count starts again at 0.
  EXPECT_THAT(
      peek.Select("data_table",
                  std::vector<std::string>{"guid", "data", "requestType", "attemptCount", "externalGuid", "dataType"},
                  SqlCondition{"1 = 1 ORDER BY guid", {}}),
      ElementsAre(ElementsAre("r1", "{\"a\":\"it's; x\"}", "2", "3", "open", "Json"),
                  ElementsAre("r2", "/data/s.h5", "1", "0", "open", "File")));
  // The single legacy list ";r1;r2" is divided by address: r1 goes to the session list, r2 to the
  // file list.
  EXPECT_THAT(peek.Select("sort_table", std::vector<std::string>{"sessionQueue", "uploadFileQueue"}),
              ElementsAre(ElementsAre(";r1", ";r2")));

  // Ends the first queue before the folder is opened again. A second migration would show as extra
  // chains.
  q.reset();
  q = Open();  // nothing left to migrate
  EXPECT_EQ(Chains().size(), 1u);
}

TEST_F(UploadQueueTest, MigrationLeftUnfinishedByAnOlderBuildIsCompletedOnTheNextOpen) {
  Open().reset();  // the tables
  {
    // What a process killed after the first request left behind.
    SQLiteRepository partial(UploadQueue::kDatabaseName, dir.path());
    // The chain is there with r1 listed, but r2 is missing from both the list and data_table. The
    // four texts at the end are the lists, the session list first.
    partial.Insert("sort_table", {"open", 0, 0, ";r1", "", "", ""});
    partial.Insert("data_table", {"r1", kSession, "{}", CurrentTimestamp{}, 2, 3, "open", "Json"});
  }
  // The legacy file is present next to the partial rows, as it would be when a migration stopped
  // before removing it.
  WriteLegacyDatabase();
  auto q = Open();
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "kestrel_local_db.db"));
  SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
  // Rows are matched by guid: r1, already there, is neither rejected nor doubled, and r2 is added.
  EXPECT_THAT(peek.Select("data_table", std::vector<std::string>{"guid"}, SqlCondition{"1 = 1 ORDER BY guid", {}}),
              ElementsAre(ElementsAre("r1"), ElementsAre("r2")));
  // The existing chain row is completed in place. Its session list must read ";r1" and not
  // ";r1;r1".
  EXPECT_THAT(peek.Select("sort_table", std::vector<std::string>{"guid", "sessionQueue", "uploadFileQueue"}),
              ElementsAre(ElementsAre("open", ";r1", ";r2")));
}

TEST_F(UploadQueueTest, FailedMigrationStoresNothingAndKeepsTheLegacyFile) {
  // The bad value sits in the second listed request, so the migration fails after r1 was readable.
  // Finding no chain afterwards shows that the work is undone as a whole.
  WriteLegacyDatabase("not a number");
  // A bad value in a readable database makes opening fail. This differs from a legacy file that
  // can't be read as a database, which is set aside while the queue opens.
  EXPECT_ANY_THROW(Open());
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "kestrel_local_db.db"));
  EXPECT_TRUE(Chains().empty());
}

// The files beside the queue whose names start with the queue's.
std::vector<std::filesystem::path> SetAside(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> found;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    // The prefix includes the damaged mark, so neither the live queue file nor a legacy file set
    // aside, whose name lacks _v1, is counted.
    if (entry.path().filename().string().starts_with("kestrel_local_db_v1.db.damaged-")) {
      found.push_back(entry.path());
    }
  }
  return found;
}

// Each case puts something unusable at the queue's path, then expects the same outcome: opening
// succeeds, the old entry is renamed once, the log tells why, and an empty queue takes requests.
TEST_F(UploadQueueTest, ADamagedOrForeignQueueFileIsSetAsideAndAnEmptyQueueStarts) {
  const auto path = dir.path() / "kestrel_local_db_v1.db";
  // The stream is a temporary, so it is flushed and closed by the end of the statement and the
  // bytes are in the file before the queue opens it.
  const auto writeBytes = [&](const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; };
  struct Case {
    std::string name;
    std::function<void()> make;
    std::string reason;  // a piece of the logged reason
  } cases[] = {
      {"truncated",
       [&] {
         {
           // 400 requests of 200 characters make at least 80,000 bytes spread over many pages, so
           // cutting the file in half removes pages the rest still refers to. The inner scope
           // closes the queue before the cut.
           auto q = Open();
           q->BeginChain();
           for (int i = 0; i < 400; ++i) {
             q->Enqueue(kSession, std::string(200, 'x'), RequestMethod::Post, UploadDataType::Json);
           }
         }
         std::filesystem::resize_file(path, std::filesystem::file_size(path) / 2);
       },
       "malformed"},
      {"random bytes",
       [&] {
         // The fixed seed gives the same bytes in each run, so a failure can be repeated.
         std::mt19937 random(7);
         std::string bytes(4096, '\0');
         for (auto& b : bytes) {
           b = static_cast<char>(random());
         }
         writeBytes(bytes);
       },
       "not a database"},
      {"header only", [&] { writeBytes(std::string("SQLite format 3\0", 16)); }, ""},
      {"folder", [&] { std::filesystem::create_directory(path); }, "it is a folder"},
      {"foreign layout",
       [&] {
         // Uses the queue's own table name with other columns: a check by table name alone would
         // accept this file.
         SQLiteRepository foreign(UploadQueue::kDatabaseName, dir.path());
         foreign.CreateTable("data_table", {{"id", "INTEGER PRIMARY KEY"}, {"payload", "TEXT"}});
         foreign.Insert("data_table", {1, "theirs"});
       },
       "data_table has the columns id, payload"},
      {"fifo", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, "it is not a regular file"},
      {"link",
       [&] {
         { SQLiteRepository elsewhere("elsewhere", dir.path()); }
         std::filesystem::create_symlink(dir.path() / "elsewhere.db", path);
       },
       "it is a symbolic link"},
      {"another program's database",
       [&] {
         // A sound SQLite database, refused because of the table it holds and not because of
         // damage.
         SQLiteRepository foreign(UploadQueue::kDatabaseName, dir.path());
         foreign.CreateTable("notes", {{"id", "INTEGER PRIMARY KEY"}, {"text", "TEXT"}});
         foreign.Insert("notes", {1, "theirs"});
       },
       "not an upload queue: it holds the table notes"},
      {"another application id",
       [&] {
         {
           // Starts from a genuine queue, so the tables are right and the application id set below
           // is the one thing that speaks against the file.
           auto q = Open();
           q->BeginChain();
         }
         SQLite::Database(path.string(), SQLite::OPEN_READWRITE).exec("PRAGMA application_id = 1234;");
       },
       "not an upload queue: its application id is 1234"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share the fixture's folder. Without clearing it, files set aside by an earlier
    // case would break the count of one.
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    // Runs before the log capture starts, so messages from preparing the case can't satisfy the
    // checks on the log.
    c.make();
    lumaro::test::ScopedDefaultLogCapture log;

    std::unique_ptr<UploadQueue> q;
    ASSERT_NO_THROW(q = Open());
    q->BeginChain();
    q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json);
    // Opening without an exception isn't enough: the replacement must store a request and hand it
    // out.
    EXPECT_EQ(Pick(*q, UploadDataType::Json), kSession);

    const auto aside = SetAside(dir.path());
    ASSERT_EQ(aside.size(), 1u);
    // The message has to name the original path, the place the file went and the reason, since the
    // queue itself starts as if nothing had been there.
    EXPECT_THAT(log.text(), testing::HasSubstr(path.string()));
    EXPECT_THAT(log.text(), testing::HasSubstr(aside[0].string()));
    EXPECT_THAT(log.text(), testing::HasSubstr(c.reason));
    // The queue that starts in its place is the user's alone.
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The first queue is closed before the same file is opened again. The count must stay at one:
    // a replacement that failed its own check would be set aside on each start.
    q.reset();
    EXPECT_TRUE(Open());  // the new queue is used as it is on the next start
    EXPECT_EQ(SetAside(dir.path()).size(), 1u);
  }
}

// A queue of an earlier build carries no application id: taken by its exact
// tables, its requests kept, and marked as a queue from then on.
TEST_F(UploadQueueTest, AQueueOfAnEarlierBuildIsKeptAndMarkedAsAQueue) {
  const auto path = dir.path() / "kestrel_local_db_v1.db";
  {
    auto q = Open();
    q->BeginChain();
    q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json);
  }
  // 0 is what SQLite reports for a database whose application id was never set, so this turns the
  // finished queue into an unmarked one with the exact tables.
  SQLite::Database(path.string(), SQLite::OPEN_READWRITE).exec("PRAGMA application_id = 0;");

  auto q = Open();
  EXPECT_TRUE(SetAside(dir.path()).empty());
  EXPECT_EQ(Chains().size(), 1u);
  // FindUrl takes a piece of an address and returns the whole stored one, which shows that the
  // request outlived the marking.
  EXPECT_EQ(q->FindUrl("sessions/add"), kSession);
  // The test pins just that the id is no longer the unmarked 0, and leaves its value open.
  EXPECT_NE(SQLite::Database(path.string()).execAndGet("PRAGMA application_id;").getInt(), 0);
}

TEST_F(UploadQueueTest, ADamagedLegacyQueueIsSetAsideInsteadOfFailingEveryStart) {
  const auto legacy = dir.path() / "kestrel_local_db.db";
  const std::pair<std::function<void()>, std::string> cases[] = {
      {[&] { std::ofstream(legacy, std::ios::binary) << std::string(2048, '\x5a'); }, "file is not a database"},
      {[&] { ASSERT_EQ(::mkfifo(legacy.c_str(), 0600), 0); }, "it is not a regular file"},
  };
  // Works like the test above but for the legacy path, where the bad file must neither stop the
  // start nor be left to be tried again.
  for (const auto& [make, reason] : cases) {
    SCOPED_TRACE(reason);
    std::filesystem::remove_all(dir.path());
    std::filesystem::create_directories(dir.path());
    make();
    lumaro::test::ScopedDefaultLogCapture log;
    std::unique_ptr<UploadQueue> q;
    ASSERT_NO_THROW(q = Open());
    // symlink_status looks at the directory entry itself, so a link left behind would count as
    // still present even if its target were missing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(legacy)));
    bool setAside = false;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
      setAside = setAside || entry.path().filename().string().starts_with("kestrel_local_db.db.damaged-");
    }
    EXPECT_TRUE(setAside);
    EXPECT_TRUE(log.Contains("Earlier upload queue " + legacy.string() + " cannot be migrated (" + reason + ")"))
        << log.text();
    q->BeginChain();
    q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json);
    EXPECT_EQ(Pick(*q, UploadDataType::Json), kSession);
  }
}

// Another program holds the file under BEGIN EXCLUSIVE past the wait: the
// queue starts closed (never set aside), keeps what it is given in memory and
// stores it, in order, once the holder lets go.
TEST_F(UploadQueueTest, AQueueLockedElsewhereKeepsRequestsUntilItIsFree) {
  // Creates the file with its tables, so the lock below is taken on a valid queue.
  Open().reset();
  // With a manual clock the pause between tries to open passes when the test says so, not with
  // real time.
  event::ManualQueueClock clock;
  event::ScopedQueueClock installed(clock);
  // Held in an optional so that the test can close the connection, and with it the open
  // transaction, at a chosen moment.
  auto other =
      std::make_optional<SQLite::Database>((dir.path() / "kestrel_local_db_v1.db").string(), SQLite::OPEN_READWRITE);
  other->exec("BEGIN EXCLUSIVE");
  lumaro::test::ScopedDefaultLogCapture log;
  std::unique_ptr<UploadQueue> q;
  // The third argument bounds the wait for the lock; 50 ms keeps the test short, as the holder
  // doesn't let go during the constructor.
  ASSERT_NO_THROW(q = std::make_unique<UploadQueue>(dir.path(), false, std::chrono::milliseconds(50)));
  EXPECT_TRUE(SetAside(dir.path()).empty());
  EXPECT_TRUE(log.Contains("is locked by another program; recording goes on and uploads wait")) << log.text();
  EXPECT_FALSE(q->IsOpen());
  q->BeginChain();
  // A guid comes back even though nothing can be written yet: the request is accepted into memory
  // under it.
  EXPECT_FALSE(q->Enqueue(kSession, "{\"a\":1}", RequestMethod::Post, UploadDataType::Json).empty());
  EXPECT_FALSE(q->Enqueue(kFile, "/rec.h5", RequestMethod::Post, UploadDataType::File).empty());
  EXPECT_FALSE(q->GetNext(UploadDataType::Json));
  // A whole chain is refused while the queue is closed and isn't kept in memory. The two rows
  // counted at the end confirm that it doesn't turn up later.
  EXPECT_FALSE(q->EnqueueChain({{kMeta, "{}", RequestMethod::Post, UploadDataType::Json}}));

  other.reset();  // the holder ends its transaction
  // Tries come at most once a second.
  EXPECT_FALSE(q->GetNext(UploadDataType::Json));
  clock.Advance(std::chrono::seconds(1));
  // This pick is itself the new try: it opens the file, stores the kept requests and returns the
  // first of them, all in one call.
  const auto next = q->GetNext(UploadDataType::Json);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->url, kSession);
  EXPECT_EQ(next->data, "{\"a\":1}");
  EXPECT_TRUE(q->IsOpen());
  EXPECT_TRUE(log.Contains("requests kept meanwhile go in now")) << log.text();
  SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
  EXPECT_EQ(peek.Select("data_table", std::vector<std::string>{"guid"}).size(), 2U);
}

// A chain stored whole: its requests listed in a chain of its own, in one
// transaction, and the current chain left as it is.
TEST_F(UploadQueueTest, AChainStoredWholeHasItsOwnChainAndLeavesTheCurrentOne) {
  auto q = Open();
  q->BeginChain();
  q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json);
  // Stores both requests in one call, without a BeginChain for them.
  ASSERT_TRUE(q->EnqueueChain({{kFile, "/a.h5", RequestMethod::Post, UploadDataType::File},
                               {kMeta, "{\"m\":1}", RequestMethod::Post, UploadDataType::Json}}));
  EXPECT_EQ(Chains().size(), 2U);
  // Enqueued after the whole chain on purpose: it must still join the first chain, which shows
  // that the active chain didn't change.
  q->Enqueue(kNfbs, "{}", RequestMethod::Post, UploadDataType::Json);
  SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
  const auto rows = peek.Select("data_table", std::vector<std::string>{"url", "externalGuid"},
                                SqlCondition{"1 = 1 ORDER BY rowid", {}});
  // 1 + 2 + 1 rows in order of storing: rows 0 and 3 belong to the current chain, rows 1 and 2 to
  // the chain stored whole.
  ASSERT_EQ(rows.size(), 4U);
  EXPECT_EQ(rows[0][1], rows[3][1]) << "the current chain goes on";
  EXPECT_EQ(rows[1][1], rows[2][1]);
  EXPECT_NE(rows[0][1], rows[1][1]);
  EXPECT_EQ(q->FindUrl("/upload/abc/meta/"), kMeta);
  EXPECT_FALSE(q->FindUrl("/upload/other/meta/"));
}

TEST_F(UploadQueueTest, AFailureBetweenStoringAndListingARequestLeavesNeither) {
  auto q = Open();
  q->BeginChain();
  {
    SQLite::Database other((dir.path() / "kestrel_local_db_v1.db").string(), SQLite::OPEN_READWRITE);
    // Listing a request is an update of its chain's row, so this trigger lets the insert into
    // data_table through and stops the step after it. It goes in after BeginChain, so Enqueue is
    // the call that meets it.
    other.exec("CREATE TRIGGER fail_listing BEFORE UPDATE ON sort_table BEGIN SELECT RAISE(ABORT, 'forced'); END;");
  }
  EXPECT_THROW(q->Enqueue(kSession, "{}", RequestMethod::Post, UploadDataType::Json),
               detail::DatabaseRepositoryException);
  SQLiteRepository peek(UploadQueue::kDatabaseName, dir.path());
  // The request's row was inserted before the forced failure, so finding none shows that both
  // steps share one transaction. A row without a list entry would never be picked.
  EXPECT_TRUE(peek.Select("data_table", std::vector<std::string>{"guid"}).empty());
  EXPECT_THAT(peek.Select("sort_table", std::vector<std::string>{"sessionQueue"}), ElementsAre(ElementsAre("")));
}

}  // namespace
}  // namespace kestrel::storage
