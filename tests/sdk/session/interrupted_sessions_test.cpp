// Sessions that a killed process left unfinished are finished when the next
// server is made.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <H5Cpp.h>
#include <gtest/gtest.h>

#include <fstream>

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
  // Its uploads, as its stop would have queued them.
  const auto files = uploader_->Files();
  ASSERT_EQ(files.size(), 2U);
  EXPECT_NE(
      files[0].url.find("type=eeg&externalSessionId=" + killed + "&externalDeviceId=0&firmware=1.2&serialNumber=S9"),
      std::string::npos)
      << files[0].url;
  EXPECT_EQ(files[0].file, Folder(killed) / "session_eeg.h5");
  EXPECT_EQ(files[1].file, Folder(killed) / "user_activity.json");
  const auto json = uploader_->Json();
  ASSERT_EQ(json.size(), 1U);
  EXPECT_EQ(json[0].url, "https://collector.test/upload/" + killed + "/meta/");
  EXPECT_EQ(nlohmann::json::parse(json[0].body)["sessionInfo"]["interrupted"], true);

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
  const auto later = uploader_->Files();
  ASSERT_EQ(later.size(), 1U);
  EXPECT_EQ(later[0].file, Folder(running) / "user_activity.json");
  EXPECT_EQ(uploader_->Json().size(), 1U);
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
