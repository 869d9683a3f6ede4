// Sessions that a killed process left unfinished are finished when the next
// server is made.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"
#include "Source/Collector/session_recorder.h"
#include "sdk/collector/h5_file_reader.h"
#include "sdk/session/server_fixture.h"

namespace kestrel::session {
namespace {

using lumaro::test::ReadFileText;
using lumaro::test::ServerFixture;

constexpr std::int64_t kKilledStartUs = 1'767'225'600'000'000;

class InterruptedSessions : public ServerFixture {
 protected:
  std::filesystem::path Folder(const std::string& uuid) { return data_ / "Sessions" / uuid; }

  // A description as the session's start writes it: no end time yet.
  void WriteStartedDescription(const std::string& uuid, std::int64_t end = 0) {
    std::filesystem::create_directories(Folder(uuid));
    const nlohmann::json description = {
        {"appInfo", {{"clientName", "tester"}}},
        {"deviceInfo", {{"deviceType", 0}}},
        {"kestrelInfo", {{"version", "1"}}},
        {"sessionInfo",
         {{"kestrelSessionId", uuid}, {"startUTCUnixTimestamp", kKilledStartUs}, {"endUTCUnixTimestamp", end}}},
        {"extra", {{"course", 7}}}};
    std::ofstream(Folder(uuid) / "session.dat") << description.dump(1);
  }

  void WriteMarker(const std::string& uuid, const std::string& address) {
    std::ofstream(Folder(uuid) / "session_upload.json") << nlohmann::json{
        {"platformAddress", address},
        {"deviceType", 0},
        {"firmware", "1.2"},
        {"serialNumber", "S9"}}.dump();
  }

  // A process records 12 s and ends without closing anything, as a kill leaves it.
  void RecordAndVanish(const std::string& uuid) {
    const pid_t pid = fork();
    if (pid == 0) {
      utils::ManualClock clock(utils::FromMicroseconds(kKilledStartUs));
      utils::ScopedClock installed(clock);
      utils::SessionRecorder recorder(data_ / "Sessions");
      recorder.Open(Folder(uuid), {"O1", "O2", "T3", "T4"}, 0);
      for (int block = 0; block < 12; ++block) {
        std::vector<std::vector<float>> samples(250, std::vector<float>{1, 2, 3, 4});
        std::vector<std::int64_t> times;
        for (int i = 0; i < 250; ++i) {
          times.push_back(kKilledStartUs + (block * 250 + i) * 4000);
        }
        clock.Advance(utils::SecondsToTicks(1.0));
        recorder.WriteEEG(samples, times);
      }
      std::_Exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
  }
};

TEST_F(InterruptedSessions, AKilledSessionIsFinishedAndItsUploadsQueuedAtTheNextStart) {
  const std::string killed = "7f1c9a52-0c2e-11f1-8000-000000000001";
  WriteStartedDescription(killed);
  WriteMarker(killed, "https://collector.test");
  RecordAndVanish(killed);
  // From an earlier version: the 96 bytes a kill left of a file that was never flushed.
  const std::string unreadable = "7f1c9a52-0c2e-11f1-8000-000000000002";
  WriteStartedDescription(unreadable);
  std::ofstream(Folder(unreadable) / "session_eeg.h5") << std::string(96, '\x89');
  // A file that a kill left before its EEG dataset was made: it opens, but is no recording.
  const std::string noDataset = "7f1c9a52-0c2e-11f1-8000-000000000005";
  WriteStartedDescription(noDataset);
  H5::H5File((Folder(noDataset) / "session_eeg.h5").string(), H5F_ACC_TRUNC).close();
  // A finished session, and one that another process still runs (its marker locked).
  const std::string finished = "7f1c9a52-0c2e-11f1-8000-000000000003";
  WriteStartedDescription(finished, kKilledStartUs + 60'000'000);
  const auto finishedText = ReadFileText(Folder(finished) / "session.dat");
  const std::string running = "7f1c9a52-0c2e-11f1-8000-000000000004";
  WriteStartedDescription(running);
  WriteMarker(running, "https://collector.test");
  const int lock = open((Folder(running) / "session_upload.json").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_EQ(flock(lock, LOCK_EX), 0);

  MakeServer();
  server_->Start();
  server_->InterruptedSessionsFinished().wait();

  // The killed session: its records kept, an end time, marked, its activity file.
  {
    lumaro::test::H5FileReader recording(Folder(killed) / "session_eeg.h5");
    ASSERT_TRUE(recording.IsOpen());
    EXPECT_GE(recording.RecordCount("eeg4_datasetName"), 9U * 250U) << "at most 3 s lost";
  }
  const auto description = nlohmann::json::parse(ReadFileText(Folder(killed) / "session.dat"));
  EXPECT_GT(description["sessionInfo"]["endUTCUnixTimestamp"].get<std::int64_t>(), 0);
  EXPECT_EQ(description["sessionInfo"]["interrupted"], true);
  EXPECT_EQ(description["extra"]["course"], 7) << "every section stays";
  EXPECT_TRUE(nlohmann::json::parse(ReadFileText(Folder(killed) / "user_activity.json")).is_array());
  EXPECT_FALSE(std::filesystem::exists(Folder(killed) / "session_upload.json"));
  // Its uploads, as its stop would have queued them, in one chain of its own.
  const auto chains = uploadQueue_->StoredChains();
  ASSERT_EQ(chains.size(), 1U);
  const auto& requests = chains[0];
  ASSERT_EQ(requests.size(), 3U);
  EXPECT_NE(
      requests[0].url.find("type=eeg&externalSessionId=" + killed + "&externalDeviceId=0&firmware=1.2&serialNumber=S9"),
      std::string::npos)
      << requests[0].url;
  EXPECT_EQ(requests[0].data, (Folder(killed) / "session_eeg.h5").string());
  EXPECT_EQ(requests[0].dataType, storage::UploadDataType::File);
  EXPECT_EQ(requests[1].url, "https://collector.test/upload/" + killed + "/meta/");
  EXPECT_EQ(nlohmann::json::parse(requests[1].data)["sessionInfo"]["interrupted"], true);
  EXPECT_EQ(requests[2].data, (Folder(killed) / "user_activity.json").string());
  EXPECT_TRUE(uploader_->Files().empty() && uploader_->Json().empty()) << "stored with the chain, not one by one";

  // The unreadable recording is set aside; the rest is finished, nothing is uploaded.
  EXPECT_FALSE(std::filesystem::exists(Folder(unreadable) / "session_eeg.h5"));
  EXPECT_TRUE(std::filesystem::exists(Folder(unreadable) / "session_eeg.h5.unreadable"));
  EXPECT_TRUE(std::filesystem::exists(Folder(unreadable) / "user_activity.json"));
  EXPECT_EQ(nlohmann::json::parse(ReadFileText(Folder(unreadable) / "session.dat"))["sessionInfo"]["interrupted"],
            true);

  EXPECT_FALSE(std::filesystem::exists(Folder(noDataset) / "session_eeg.h5"));
  EXPECT_TRUE(std::filesystem::exists(Folder(noDataset) / "session_eeg.h5.unreadable"));

  // The finished and the running sessions are left as they are.
  EXPECT_EQ(ReadFileText(Folder(finished) / "session.dat"), finishedText);
  EXPECT_FALSE(std::filesystem::exists(Folder(finished) / "user_activity.json"));
  EXPECT_TRUE(std::filesystem::exists(Folder(running) / "session_upload.json"));
  EXPECT_FALSE(std::filesystem::exists(Folder(running) / "user_activity.json"));
  close(lock);

  // The next start finishes the session whose owner has gone meanwhile, and
  // nothing of the others again.
  server_.reset();
  MakeServer();
  server_->Start();
  server_->InterruptedSessionsFinished().wait();
  const auto later = uploadQueue_->StoredChains();
  ASSERT_EQ(later.size(), 1U);
  ASSERT_EQ(later[0].size(), 2U);
  EXPECT_EQ(later[0][0].url, "https://collector.test/upload/" + running + "/meta/");
  EXPECT_EQ(later[0][1].data, (Folder(running) / "user_activity.json").string());
}

// A queue that cannot take the uploads now (locked elsewhere) leaves the
// marker, so that a later start queues them; the session is finished once.
TEST_F(InterruptedSessions, UploadsThatCannotBeStoredWaitForTheNextStart) {
  const std::string killed = "7f1c9a52-0c2e-11f1-8000-000000000005";
  WriteStartedDescription(killed);
  WriteMarker(killed, "https://collector.test");
  onUploadQueue_ = [](lumaro::test::FakeUploadQueue& queue) { queue.SetStoreChains(false); };
  MakeServer();
  server_->Start();
  server_->InterruptedSessionsFinished().wait();
  EXPECT_TRUE(std::filesystem::exists(Folder(killed) / "session_upload.json"));
  const auto finished = ReadFileText(Folder(killed) / "session.dat");
  EXPECT_EQ(nlohmann::json::parse(finished)["sessionInfo"]["interrupted"], true);

  server_.reset();
  onUploadQueue_ = nullptr;
  MakeServer();
  server_->Start();
  server_->InterruptedSessionsFinished().wait();
  const auto chains = uploadQueue_->StoredChains();
  ASSERT_EQ(chains.size(), 1U);
  EXPECT_EQ(chains[0].size(), 2U);  // the description and the activity file
  EXPECT_EQ(ReadFileText(Folder(killed) / "session.dat"), finished) << "its end time is not moved again";
  EXPECT_FALSE(std::filesystem::exists(Folder(killed) / "session_upload.json"));
}

// The recovery runs on a thread of the server's own: a FIFO where a session's
// description should be holds neither the caller nor the recovery.
TEST_F(InterruptedSessions, AFifoInASessionFolderHoldsNeitherTheCallerNorTheRecovery) {
  const std::string killed = "7f1c9a52-0c2e-11f1-8000-000000000006";
  std::filesystem::create_directories(Folder(killed));
  ASSERT_EQ(mkfifo((Folder(killed) / "session.dat").c_str(), 0600), 0);
  WriteMarker(killed, "https://collector.test");
  MakeServer();
  server_->Start();
  ASSERT_EQ(server_->InterruptedSessionsFinished().wait_for(std::chrono::seconds(60)), std::future_status::ready);
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(Folder(killed) / "session.dat")));
  ASSERT_EQ(uploadQueue_->StoredChains().size(), 1U);
  EXPECT_EQ(uploadQueue_->StoredChains()[0].size(), 1U);  // the activity file; no description to send
}

// A queue that another program holds: the connecting client is told, the
// server serves it, and the earlier sessions are finished once the queue is free.
TEST_F(InterruptedSessions, AQueueHeldElsewhereIsToldToTheClientAndTheSessionsWaitForIt) {
  const std::string killed = "7f1c9a52-0c2e-11f1-8000-000000000007";
  WriteStartedDescription(killed);
  WriteMarker(killed, "https://collector.test");
  onUploadQueue_ = [](lumaro::test::FakeUploadQueue& queue) { queue.SetOpen(false); };
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_TRUE(log_.WaitFor("The upload queue is locked by another program", std::chrono::seconds(20)));
  ConnectionInit("token", "https://collector.test", "tester", "");
  const auto error = NextBroadcastOf(KestrelMessageType::DeviceError);
  ASSERT_TRUE(error);
  EXPECT_EQ(ReplyTable<transport::device::DeviceError>(*error)->message()->str(),
            "Upload queue is locked by another program: uploads wait");
  EXPECT_EQ(ReplyTable<transport::device::DeviceError>(*error)->kind(),
            transport::device::DeviceErrorKind::UploadsWait);
  EXPECT_TRUE(std::filesystem::exists(Folder(killed) / "session_upload.json"));
  EXPECT_TRUE(uploadQueue_->StoredChains().empty());

  uploadQueue_->SetOpen(true);
  const auto finished = server_->InterruptedSessionsFinished();
  ASSERT_TRUE(WaitUntil([&] { return finished.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
  EXPECT_EQ(uploadQueue_->StoredChains().size(), 1U);
  EXPECT_FALSE(std::filesystem::exists(Folder(killed) / "session_upload.json"));
  EXPECT_TRUE(log_.Contains("The upload queue is free again"));
}

// A session that ends while another program holds the upload queue stays
// findable: its marker stays, and the start that finds the queue free queues
// its uploads, once.
TEST_F(InterruptedSessions, ASessionEndedWhileTheQueueIsHeldIsQueuedOnceAtTheNextStart) {
  onUploadQueue_ = [](lumaro::test::FakeUploadQueue& queue) { queue.SetOpen(false); };
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.test", "tester", "");
  const auto reply = StartSession(1);
  const auto* started = ReplyTable<transport::session::StartRepData>(reply);
  ASSERT_TRUE(started && started->success());
  const auto uuid = started->sessionUuid()->str();
  const auto marker = Folder(uuid) / "session_upload.json";
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(marker); }));
  StopSession(started->sessionId());
  ASSERT_TRUE(NextBroadcastOf(KestrelMessageType::SessionStop));
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_TRUE(uploader_->Files().empty()) << "handed over, they would only be kept in memory";

  req_.reset();
  sub_.reset();
  server_.reset();
  onUploadQueue_ = nullptr;
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "the next start" : "the start after");
    MakeServer();
    server_->Start();
    server_->InterruptedSessionsFinished().wait();
    const auto chains = uploadQueue_->StoredChains();
    ASSERT_EQ(chains.size(), start == 0 ? 1U : 0U);
    if (start == 0) {
      ASSERT_EQ(chains[0].size(), 2U);  // the description and the activity file
      EXPECT_EQ(chains[0][0].url, "https://collector.test/upload/" + uuid + "/meta/");
      EXPECT_EQ(chains[0][1].data, (Folder(uuid) / "user_activity.json").string());
    }
    EXPECT_FALSE(std::filesystem::exists(marker));
    server_.reset();
  }
}

// A recording that a kill left without a record stays in its folder and is
// not queued; the description says so.
TEST_F(InterruptedSessions, AKilledSessionsRecordingWithoutRecordsStaysLocal) {
  const std::string killed = "7f1c9a52-0c2e-11f1-8000-000000000008";
  WriteStartedDescription(killed);
  WriteMarker(killed, "https://collector.test");
  {
    utils::SessionRecorder recorder(data_ / "Sessions");
    recorder.Open(Folder(killed), {"O1", "O2", "T3", "T4"}, 0);
  }
  MakeServer();
  server_->Start();
  server_->InterruptedSessionsFinished().wait();
  const auto chains = uploadQueue_->StoredChains();
  ASSERT_EQ(chains.size(), 1U);
  ASSERT_EQ(chains[0].size(), 2U);  // the description and the activity file
  EXPECT_EQ(chains[0][0].url, "https://collector.test/upload/" + killed + "/meta/");
  EXPECT_TRUE(std::filesystem::exists(Folder(killed) / "session_eeg.h5"));
  const auto description = nlohmann::json::parse(ReadFileText(Folder(killed) / "session.dat"));
  EXPECT_EQ(description["sessionInfo"]["emptyRecording"], true);
  EXPECT_EQ(description["sessionInfo"]["interrupted"], true);
}

// A session's own stop removes its marker: a finished folder holds exactly
// the files it held before.
TEST_F(InterruptedSessions, AStoppedSessionLeavesNoMarker) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "", "tester", "");
  const auto reply = StartSession(1);
  const auto* started = ReplyTable<transport::session::StartRepData>(reply);
  ASSERT_TRUE(started && started->success());
  const auto folder = Folder(started->sessionUuid()->str());
  ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(folder / "session_upload.json"); }));
  StopSession(started->sessionId());
  ASSERT_TRUE(NextBroadcastOf(KestrelMessageType::SessionStop));
  EXPECT_FALSE(std::filesystem::exists(folder / "session_upload.json"));
  EXPECT_TRUE(std::filesystem::exists(folder / "user_activity.json"));
}

}  // namespace
}  // namespace kestrel::session
