// What a server reads of its data folder each time it is made: the sessions
// folder, for sessions a kill left unfinished, and the upload queue's file,
// which is checked before use. Both run on the thread that makes the server.
// The worlds: 100 and 1000 finished sessions (a description each, the folder
// of a user who records daily and keeps them); an empty queue and one of 5000
// stored requests of 4 KiB (about 20 MB, an offline month). Warm page cache.

#include <benchmark/benchmark.h>

#include <SQLiteCpp/SQLiteCpp.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "Source/Collector/upload_queue.h"
#include "Source/Session/interrupted_sessions.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

spdlog::logger& QuietLogger() {
  static spdlog::logger logger("bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  return logger;
}

// A folder of finished sessions, each with the description its stop writes.
void MakeFinishedSessions(const fs::path& sessions, int count) {
  for (int i = 0; i < count; ++i) {
    const auto folder = sessions / fmt::format("7f1c9a52-0c2e-11f1-8000-{:012}", i);
    fs::create_directories(folder);
    const nlohmann::json description = {
        {"appInfo", {{"clientName", "bench"}, {"clientVersion", "1.2.3"}, {"operatingSystem", "Linux"}}},
        {"deviceInfo",
         {{"deviceType", 0}, {"numChannels", 4}, {"channelNames", {"O1", "O2", "T3", "T4"}}, {"sampleRate", 250}}},
        {"kestrelInfo", {{"version", "1"}}},
        {"sessionInfo",
         {{"kestrelSessionId", folder.filename().string()},
          {"startUTCUnixTimestamp", 1'767'225'600'000'000},
          {"endUTCUnixTimestamp", 1'767'227'400'000'000}}}};
    std::ofstream(folder / "session.dat") << description.dump(1);
  }
}

void BM_InterruptedSessionScanOfFinishedFolders(benchmark::State& state) {
  lumaro::test::TempDir dir;
  MakeFinishedSessions(dir / "Sessions", static_cast<int>(state.range(0)));
  for (auto _ : state) {
    benchmark::DoNotOptimize(kestrel::session::FinalizeInterruptedSessions(dir / "Sessions", QuietLogger(), {}));
  }
}
BENCHMARK(BM_InterruptedSessionScanOfFinishedFolders)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

// The queue's file with `rows` stored requests, written in one transaction.
void FillQueue(const fs::path& folder, int rows) {
  { kestrel::storage::UploadQueue created(folder, false); }
  SQLite::Database database((folder / (std::string(kestrel::storage::UploadQueue::kDatabaseName) + ".db")).string(),
                            SQLite::OPEN_READWRITE);
  SQLite::Transaction fill(database);
  SQLite::Statement insert(database, "INSERT INTO data_table VALUES (?, ?, ?, 0, 1, 0, 'chain', 'Json')");
  const std::string body(4096, 'x');
  for (int i = 0; i < rows; ++i) {
    insert.bind(1, fmt::format("guid-{}", i));
    insert.bind(2, "https://collector.test/upload/session/meta/");
    insert.bind(3, body);
    insert.exec();
    insert.reset();
  }
  fill.commit();
}

void BM_UploadQueueOpen(benchmark::State& state) {
  lumaro::test::TempDir dir;
  FillQueue(dir.path(), static_cast<int>(state.range(0)));
  for (auto _ : state) {
    kestrel::storage::UploadQueue queue(dir.path(), false);
    benchmark::DoNotOptimize(&queue);
  }
}
BENCHMARK(BM_UploadQueueOpen)->Arg(0)->Arg(5000)->Unit(benchmark::kMillisecond);

}  // namespace
