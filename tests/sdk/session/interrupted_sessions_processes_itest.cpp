// Two programs on one data folder: both start, each session a kill ended is
// finished by one of them, once, and queued once; a queue that another program
// holds does not keep a client from starting, and its uploads wait for it.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <fstream>
#include <future>

#include <SQLiteCpp/SQLiteCpp.h>
#include <nlohmann/json.hpp>

#include "Include/Core/queue_clock.h"

#include "Source/Collector/sql_repository.h"
#include "Source/Collector/upload_queue.h"
#include "Source/Session/server.h"
#include "Source/Utils/configs.h"
#include "support/fake_device_manager.h"
#include "support/fake_recorder.h"
#include "support/fake_upload.h"
#include "support/temp_dir.h"

namespace kestrel::session {
namespace {

namespace fs = std::filesystem;
using lumaro::test::ReadFileText;

constexpr int kSessions = 20;
constexpr std::int64_t kStartUs = 1'767'225'600'000'000;

std::string Uuid(int i) { return fmt::format("7f1c9a52-0c2e-11f1-8000-{:012d}", i); }

void WriteKilledSessions(const fs::path& data) {
  for (int i = 0; i < kSessions; ++i) {
    const auto folder = data / "Sessions" / Uuid(i);
    fs::create_directories(folder);
    const nlohmann::json description = {
        {"appInfo", {{"clientName", "tester"}}},
        {"deviceInfo", {{"deviceType", 0}}},
        {"kestrelInfo", {{"version", "1"}}},
        {"sessionInfo",
         {{"kestrelSessionId", Uuid(i)}, {"startUTCUnixTimestamp", kStartUs}, {"endUTCUnixTimestamp", 0}}}};
    std::ofstream(folder / "session.dat") << description.dump(1);
    std::ofstream(folder / "session_upload.json") << nlohmann::json{
        {"platformAddress", "https://collector.test"},
        {"deviceType", 0},
        {"firmware", "1.2"},
        {"serialNumber", "S9"}}.dump();
  }
}

// A child: a server with the library's upload queue on the folder, started as
// a client starts it; 0 when it started and finished the earlier sessions.
int StartServer(const fs::path& data) {
  try {
    ServerServices services;
    services.makeUploader = [](storage::UploadQueueService&, const fs::path&) {
      return std::make_unique<lumaro::test::FakeUploader>();
    };
    services.makeDeviceManager = [](Server&, event::Bus&) {
      return std::make_unique<lumaro::test::FakeDeviceManager>();
    };
    services.makeRecorder = [](const fs::path& folder) { return std::make_unique<lumaro::test::FakeRecorder>(folder); };
    Server server(data, "inproc://kestrel", "inproc://kestrel_device", false, std::make_shared<zmq::context_t>(),
                  std::move(services));
    if (!server.Start()) {
      return 3;
    }
    if (server.InterruptedSessionsFinished().wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
      return 4;
    }
    return 0;
  } catch (...) {
    return 2;
  }
}

TEST(InterruptedSessionsTwoProcesses, EverySessionIsFinishedOnceAndQueuedOnce) {
  // The configuration is made here, not by two children at once.
  auto& configs = utils::Configs::Instance();
  if (!configs.Contains("server")) {
    configs.Create("server", {{"heartbeatEnabled", true},
                              {"heartbeatIntervalSec", 1.0},
                              {"maxLostHeartbeats", 10},
                              {"ignoreClientDeviceType", false}});
  }
  for (int run = 0; run < 20; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    lumaro::test::TempDir data;
    WriteKilledSessions(data.path());
    std::array<int, 2> gate{};
    ASSERT_EQ(pipe(gate.data()), 0);
    std::array<pid_t, 2> children{};
    for (auto& child : children) {
      child = fork();
      if (child == 0) {
        close(gate[1]);
        char byte = 0;
        (void)read(gate[0], &byte, 1);  // both go when the parent closes its end
        std::_Exit(StartServer(data.path()));
      }
    }
    close(gate[0]);
    close(gate[1]);
    for (const pid_t child : children) {
      int status = 0;
      ASSERT_EQ(waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status));
      EXPECT_EQ(WEXITSTATUS(status), 0) << "2: the server could not be made, 3: not started, 4: recovery never ended";
    }

    storage::SQLiteRepository queue(storage::UploadQueue::kDatabaseName, data.path());
    EXPECT_EQ(queue.Select("sort_table", std::vector<std::string>{"guid"}).size(), std::size_t{kSessions})
        << "a chain for each session";
    for (int i = 0; i < kSessions; ++i) {
      const auto count = [&](const std::string& part) {
        return queue
            .Select("data_table", std::vector<std::string>{"guid"}, storage::SqlCondition{"instr(url, ?) > 0", {part}})
            .size();
      };
      EXPECT_EQ(count("/upload/" + Uuid(i) + "/meta/"), 1U) << Uuid(i);
      EXPECT_EQ(count("type=markdown&externalSessionId=" + Uuid(i) + "&"), 1U) << Uuid(i);
      const auto folder = data.path() / "Sessions" / Uuid(i);
      EXPECT_FALSE(fs::exists(folder / "session_upload.json"));
      EXPECT_EQ(nlohmann::json::parse(ReadFileText(folder / "session.dat"))["sessionInfo"]["interrupted"], true);
    }
    if (::testing::Test::HasFailure()) {
      return;
    }
  }
}

// Another program holds the queue under BEGIN EXCLUSIVE: the server is made
// after a bounded wait, starts, keeps what it is given, and stores it (and
// finishes the earlier sessions) once the holder lets go.
TEST(SharedDataFolder, AServerStartsWhileItsQueueIsHeldAndStoresOnceItIsFree) {
  lumaro::test::TempDir data;
  WriteKilledSessions(data.path());
  storage::UploadQueue(data.path(), false);  // the file exists, as another program made it
  auto holder =
      std::make_optional<SQLite::Database>((data.path() / "kestrel_local_db_v1.db").string(), SQLite::OPEN_READWRITE);
  holder->exec("BEGIN EXCLUSIVE");

  event::ManualQueueClock clock;
  event::ScopedQueueClock installed(clock);
  ServerServices services;
  services.makeDeviceManager = [](Server&, event::Bus&) { return std::make_unique<lumaro::test::FakeDeviceManager>(); };
  services.makeRecorder = [](const fs::path& folder) { return std::make_unique<lumaro::test::FakeRecorder>(folder); };
  const auto made = std::chrono::steady_clock::now();
  auto server = std::make_unique<Server>(data.path(), "inproc://kestrel", "inproc://kestrel_device", false,
                                         std::make_shared<zmq::context_t>(), std::move(services));
  EXPECT_LT(std::chrono::steady_clock::now() - made, std::chrono::seconds(20)) << "the wait is bounded";
  ASSERT_TRUE(server->Start());
  // A request of the running client (an address the uploader never sends to).
  server->Upload("http://127.0.0.1:9/sessions/add/", "{\"kept\":1}", network::RequestMethod::Post);

  holder.reset();
  const auto finished = server->InterruptedSessionsFinished();
  for (int step = 0; step < 600 && finished.wait_for(std::chrono::milliseconds(50)) != std::future_status::ready;
       ++step) {
    clock.Advance(std::chrono::seconds(1));  // the recovery tries the queue again
  }
  ASSERT_EQ(finished.wait_for(std::chrono::seconds(0)), std::future_status::ready);
  server.reset();  // the uploader stores what it was handed before it goes

  storage::SQLiteRepository queue(storage::UploadQueue::kDatabaseName, data.path());
  EXPECT_EQ(queue
                .Select("data_table", std::vector<std::string>{"guid"},
                        storage::SqlCondition{"instr(data, ?) > 0", {"\"kept\""}})
                .size(),
            1U)
      << "the client's request was kept and stored";
  EXPECT_EQ(queue
                .Select("data_table", std::vector<std::string>{"guid"},
                        storage::SqlCondition{"instr(url, ?) > 0", {"type=markdown"}})
                .size(),
            std::size_t{kSessions});
}

}  // namespace
}  // namespace kestrel::session
