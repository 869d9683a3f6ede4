#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <future>

#include <nlohmann/json.hpp>

#include "Source/Session/server_session.h"
#include "Source/Session/session_writer.h"
#include "Source/Utils/configs.h"
#include "Source/Utils/environment.h"
#include "sdk/session/server_fixture.h"
#include "support/temp_dir.h"

namespace kestrel::session {
namespace {

using lumaro::test::ReadFileText;

using lumaro::test::FakeDeviceManager;
using lumaro::test::ScopedServerConfig;
using lumaro::test::ServerFixture;
using Type = KestrelMessageType;
namespace ses = transport::session;

class ServerSessionTest : public ServerFixture {
 protected:
  struct Started {
    std::int64_t id;
    std::string uuid;
    std::string endpoint;
  };

  Started Start(std::int64_t requestId = 1) {
    const auto reply = StartSession(requestId);
    const auto* table = ReplyTable<ses::StartRepData>(reply);
    EXPECT_TRUE(table && table->success());
    Started session{table->sessionId(), table->sessionUuid()->str(), table->socketAddress()->str()};
    // The session's queue writes the first description when it starts.
    EXPECT_TRUE(WaitUntil([&] {
      return nlohmann::json::parse(ReadFileText(Folder(session) / "session.dat"), nullptr, false).is_object();
    }));
    return session;
  }

  // Waits until every job posted to the session before now has run: a mark
  // change is broadcast only after the session's queue has handled it.
  void SyncWithSession(const Started& session, std::uint8_t mark) {
    Mark(session, mark);
    ASSERT_TRUE(NextBroadcastOf(Type::UserActivity));
  }

  static std::string SessionLog(const Started& session) {
    return ReadFileText(utils::GetLibraryDataDirectory() / "Sessions" / session.uuid / "Logs" / "ServerSession.log");
  }

  std::filesystem::path Folder(const Started& session) { return data_ / "Sessions" / session.uuid; }

  // Stops the session and returns its end-of-session report.
  std::vector<std::pair<std::int64_t, int>> StopAndReport(const Started& session) {
    const auto reply = StopSession(session.id);
    EXPECT_TRUE(ReplyTable<ses::StopRepData>(reply)->stopped());
    auto report = NextBroadcastOf(Type::SessionStop);
    std::vector<std::pair<std::int64_t, int>> marks;
    if (!report) {
      ADD_FAILURE() << "no end-of-session report";
      return marks;
    }
    const auto* table = ReplyTable<ses::UserActivityReport>(*report);
    EXPECT_EQ(table->sessionId(), session.id);
    for (const auto* mark : *table->activities()) {
      marks.emplace_back(mark->timePoint(), mark->activity());
    }
    return marks;
  }

  void Mark(const Started& session, std::uint8_t activity) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(ses::CreateUserActivityReqData(builder, session.id, activity));
    Request(Type::UserActivity, builder);
  }

  zmq::multipart_t Extra(const Started& session, const std::string& extra) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(ses::CreateExtraReqDataDirect(builder, session.id, extra.c_str()));
    return Request(Type::SessionExtra, builder);
  }

  nlohmann::json Description(const Started& session) {
    return nlohmann::json::parse(ReadFileText(Folder(session) / "session.dat"));
  }

  std::int64_t NowMicroseconds() { return utils::ToMicroseconds(clock_.Now()); }

  // An EEG block of the session's device: two frames from `at` (microseconds).
  static std::shared_ptr<const event::EEGTimeData> Block(std::int64_t at) {
    return std::make_shared<const event::EEGTimeData>(
        event::EEGTimeData{"1000005", {{1.0F, 2.0F, 3.0F, 4.0F}, {5.0F, 6.0F, 7.0F, 8.0F}}, {at, at + 4000}});
  }

  // Waits (real time, with a limit) for what other threads do while the
  // test's own thread may not drive the clock.
  static bool PollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) {
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
  }

  // The index of the first recorder call that starts with `prefix`; the call count when none does.
  static std::size_t IndexOf(const std::vector<std::string>& calls, std::string_view prefix) {
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].starts_with(prefix)) {
        return i;
      }
    }
    return calls.size();
  }

  // A client's end of the session's channel, connected.
  zmq::socket_t ChannelTo(const Started& session) {
    zmq::socket_t channel(*context_, zmq::socket_type::dealer);
    channel.set(zmq::sockopt::linger, 0);
    channel.connect(session.endpoint);
    return channel;
  }

  // A server with a signed-in client and its first session, whose start step (the
  // recording's subscription among it) has run.
  Started StartedSession() {
    MakeServer();
    StartServer();
    WarmUpBroadcasts();
    ConnectionInit("token", "", "tester", "");
    const auto session = Start();
    SyncWithSession(session, 1);
    return session;
  }

  // The first session's recorder, once the writer has opened it.
  std::shared_ptr<lumaro::test::RecorderLog> OpenedRecorder() {
    EXPECT_TRUE(WaitUntil([&] { return !Recorders().empty() && !Recorders()[0]->Calls().empty(); }));
    return Recorders().at(0);
  }

  // Lets a held recorder go, whatever the test's outcome.
  struct ReleaseWrites {
    lumaro::test::RecorderLog& log;
    ~ReleaseWrites() { log.ReleaseWrites(); }
  };
};

TEST_F(ServerSessionTest, StopWritesTheFilesAndReportsTheMarks) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "", "tester", "");
  const auto session = Start();
  const auto start = NowMicroseconds();
  EXPECT_EQ(Description(session)["sessionInfo"]["endUTCUnixTimestamp"], 0);

  const auto t1 = clock_.Now();
  Mark(session, 3);
  Mark(session, 3);
  const auto t3 = clock_.Now();
  Mark(session, 0);
  Mark(session, 5);              // still running at the stop
  for (int i = 0; i < 3; ++i) {  // 3, 0, 5: the session has taken them all
    ASSERT_TRUE(NextBroadcastOf(Type::UserActivity));
  }
  const auto marks = StopAndReport(session);
  const auto end = NowMicroseconds();

  ASSERT_EQ(marks.size(), 5U);
  EXPECT_EQ(marks.front(), (std::pair<std::int64_t, int>{0, 0}));
  EXPECT_EQ(marks[1].second, 3);
  EXPECT_GE(marks[1].first, utils::ToTicks(t1));
  EXPECT_EQ(marks[2].second, 0);
  EXPECT_GE(marks[2].first, utils::ToTicks(t3));
  EXPECT_EQ(marks[3].second, 5);
  EXPECT_EQ(marks.back().second, 0);

  const auto text = ReadFileText(Folder(session) / "session.dat");
  EXPECT_NE(text.back(), '\n');
  const auto description = nlohmann::json::parse(text);
  EXPECT_EQ(description["appInfo"]["clientName"], "tester");
  EXPECT_EQ(description["appInfo"]["clientVersion"], "client-1.0");
  EXPECT_EQ(description["appInfo"]["processId"], 4242);
  EXPECT_EQ(description["appInfo"]["operatingSystem"], "Linux");
  EXPECT_EQ(description["sessionInfo"]["kestrelSessionId"], session.uuid);
  EXPECT_GE(description["sessionInfo"]["startUTCUnixTimestamp"].get<std::int64_t>(), start - 1'000'000);
  EXPECT_LE(description["sessionInfo"]["endUTCUnixTimestamp"].get<std::int64_t>(), end);
  EXPECT_GT(description["sessionInfo"]["endUTCUnixTimestamp"].get<std::int64_t>(), start);
  EXPECT_EQ(description["deviceInfo"]["deviceType"], 100);
  EXPECT_EQ(description["deviceInfo"]["numChannels"], 4);
  EXPECT_EQ(description["deviceInfo"]["sampleRate"], 250.0);
  EXPECT_FALSE(description.contains("extra"));

  const auto activity = nlohmann::json::parse(ReadFileText(Folder(session) / "user_activity.json"));
  ASSERT_EQ(activity.size(), 2U);
  EXPECT_EQ(activity[0]["activity"], "3");
  EXPECT_EQ(activity[0]["times"][0]["start_time"], marks[1].first / 10);
  EXPECT_EQ(activity[0]["times"][0]["end_time"], marks[2].first / 10);
  EXPECT_EQ(activity[1]["activity"], "5");

  const auto recorders = Recorders();
  ASSERT_EQ(recorders.size(), 1U);
  const auto calls = recorders[0]->Calls();
  ASSERT_GE(calls.size(), 3U);
  EXPECT_EQ(calls.front(), "Open 100");
  EXPECT_EQ(calls[calls.size() - 2], "SetDeviceInfo 100  ");
  EXPECT_EQ(calls.back(), "Flush");
  EXPECT_EQ(recorders[0]->ChannelNames(), (std::vector<std::string>{"O1", "T3", "T4", "O2"}));

  // No platform address: nothing uploaded, one line says so.
  EXPECT_TRUE(uploader_->Json().empty());
  EXPECT_TRUE(uploader_->Files().empty());
  EXPECT_EQ(log_.Count("uploads are skipped"), 1U);
  EXPECT_TRUE(log_.Contains("info Session " + session.uuid + " has ended"));
}

// The device is identified after the session's start wrote its marker: a kill
// from then on must still leave the texts that the uploads carry.
TEST_F(ServerSessionTest, TheMarkerGetsTheDeviceTextsOnceTheDeviceIsIdentified) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "tester", "3.1");
  const auto session = Start();
  const auto marker = Folder(session) / "session_upload.json";
  const auto read = [&] { return nlohmann::json::parse(ReadFileText(marker), nullptr, false); };
  ASSERT_TRUE(WaitUntil([&] { return read().is_object(); }));
  EXPECT_EQ(read()["serialNumber"], "");

  server_->GetBus().FireEvent<event::Event::DeviceStateChanged>(std::make_shared<const device::DeviceStateData>(
      "1000005", true, "SN 1", "fw/2", 0, 4, std::vector<std::string>{}, std::nullopt, std::nullopt));
  ASSERT_TRUE(WaitUntil([&] { return read().value("serialNumber", "") == "SN 1"; })) << ReadFileText(marker);
  const auto written = read();
  EXPECT_EQ(written["firmware"], "fw/2");
  EXPECT_EQ(written["platformAddress"], "https://collector.example");
  // Still locked by the running session: a start elsewhere leaves it alone.
  const int fd = open(marker.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  EXPECT_NE(flock(fd, LOCK_SH | LOCK_NB), 0);
  close(fd);
  StopAndReport(session);
  EXPECT_FALSE(std::filesystem::exists(marker));
}

// A write that waits for the disk keeps neither the session's thread nor the
// blocks behind it waiting: the session answers while a recording write hangs,
// and the stop still writes every block.
TEST_F(ServerSessionTest, ARecordingWriteThatHangsDoesNotHoldTheSessionsThread) {
  const auto session = StartedSession();
  const auto recorder = OpenedRecorder();
  recorder->HoldWrites();
  const ReleaseWrites release{*recorder};
  server_->GetBus().FireEvent<event::Event::EEGData>(Block(10));
  ASSERT_TRUE(WaitUntil([&] { return recorder->WaitForHeldWrite(std::chrono::milliseconds(0)); }));
  server_->GetBus().FireEvent<event::Event::EEGData>(Block(8010));
  SyncWithSession(session, 2);
  recorder->ReleaseWrites();
  StopAndReport(session);
  EXPECT_EQ(recorder->EegSamples(), 4U);
}

// The recording's file is made on the writer's thread: a disk that keeps its
// creation waiting keeps the session's answers waiting no more than its blocks.
TEST_F(ServerSessionTest, TheRecordingIsMadeOffTheSessionsThread) {
  holdRecorders_ = true;
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "", "tester", "");
  const auto session = Start();
  ASSERT_TRUE(WaitUntil([&] { return Recorders().size() == 1; }));
  const auto recorder = Recorders()[0];
  const ReleaseWrites release{*recorder};
  ASSERT_TRUE(WaitUntil([&] { return recorder->WaitForHeldWrite(std::chrono::milliseconds(0)); }));
  SyncWithSession(session, 1);
  recorder->ReleaseWrites();
  StopAndReport(session);
  EXPECT_EQ(recorder->Calls().front(), "Open 100");
}

// The stop writes the device texts only once the writer has ended its
// running write and the blocks behind it: the recorder is never used from two
// threads at once.
TEST_F(ServerSessionTest, TheDeviceTextsAreWrittenAfterTheLastRecordingWrite) {
  const auto session = StartedSession();
  const auto writer = QueueOf(session.id, Thread::Writer);
  ASSERT_TRUE(writer);
  const auto recorder = OpenedRecorder();
  recorder->HoldWrites();
  const ReleaseWrites release{*recorder};
  server_->GetBus().FireEvent<event::Event::EEGData>(Block(10));
  ASSERT_TRUE(WaitUntil([&] { return recorder->WaitForHeldWrite(std::chrono::milliseconds(0)); }));

  auto stopped = std::async(std::launch::async, [&] { return StopSession(session.id); });
  // The stop has reached the writer while its write still waits for the disk.
  ASSERT_TRUE(PollUntil([&] { return writer->IsStopRequested(); }));
  clock_.Advance(std::chrono::milliseconds(1500));
  recorder->ReleaseWrites();
  stopped.get();
  ASSERT_TRUE(NextBroadcastOf(Type::SessionStop));
  const auto calls = recorder->Calls();
  ASSERT_LT(IndexOf(calls, "SetDeviceInfo"), calls.size());
  EXPECT_LT(IndexOf(calls, "WriteEEG"), IndexOf(calls, "SetDeviceInfo"));
  EXPECT_EQ(calls.back(), "Flush");
}

// Blocks that reached the session before the stop are recorded, also when the
// session's thread was too busy to take them before it.
TEST_F(ServerSessionTest, BlocksWaitingForABusySessionAtTheStopAreRecorded) {
  const auto session = StartedSession();
  const auto sessionQueue = QueueOf(session.id, Thread::Session);
  ASSERT_TRUE(sessionQueue);
  struct Latch {
    std::promise<void> promise;
    std::shared_future<void> future = promise.get_future().share();
    ~Latch() { Open(); }
    void Open() {
      if (!opened.exchange(true)) promise.set_value();
    }
    std::atomic<bool> opened{false};
  } latch;
  std::atomic<bool> busy{false};
  sessionQueue->Post([&busy, future = latch.future] {
    busy = true;
    future.wait();
  });
  ASSERT_TRUE(PollUntil([&] { return busy.load(); }));
  for (int block = 0; block < 3; ++block) {
    server_->GetBus().FireEvent<event::Event::EEGData>(Block(10 + block * 8000));
  }
  auto stopped = std::async(std::launch::async, [&] { return StopSession(session.id); });
  ASSERT_TRUE(PollUntil([&] { return sessionQueue->IsStopRequested(); }));
  latch.Open();
  stopped.get();
  ASSERT_TRUE(NextBroadcastOf(Type::SessionStop));
  EXPECT_EQ(Recorders().at(0)->EegSamples(), 6U);
}

// The writer does not wake for every block: what collected between two of
// its wake-ups is written in one, in order.
TEST_F(ServerSessionTest, TheWriterTakesWhatCollectedInOneWakeUp) {
  const auto session = StartedSession();
  const auto writer = QueueOf(session.id, Thread::Writer);
  ASSERT_TRUE(writer && lumaro::test::Flush(*writer));
  const auto recorder = OpenedRecorder();
  for (int block = 0; block < 3; ++block) {
    server_->GetBus().FireEvent<event::Event::EEGData>(Block(10 + block * 8000));
  }
  ASSERT_TRUE(lumaro::test::Flush(*writer));
  EXPECT_EQ(recorder->EegSamples(), 0U) << "a wake-up per block";
  clock_.Advance(SessionWriter::kWakePeriod);
  ASSERT_TRUE(lumaro::test::Flush(*writer));
  EXPECT_EQ(recorder->EegSamples(), 6U);
  StopAndReport(session);
}

// Behind a disk slower than the device, no more than 5 s of the session wait
// in memory: the blocks beyond are not recorded, and the client is told once.
TEST_F(ServerSessionTest, ABacklogBeyondFiveSecondsIsNotRecordedAndTheClientIsToldOnce) {
  const auto session = StartedSession();
  const auto recorder = OpenedRecorder();
  recorder->HoldWrites();
  const ReleaseWrites release{*recorder};
  server_->GetBus().FireEvent<event::Event::EEGData>(Block(0));
  ASSERT_TRUE(WaitUntil([&] { return recorder->WaitForHeldWrite(std::chrono::milliseconds(0)); }));
  // Seven blocks a second apart wait behind the held write: the one of 6 s
  // ends 5.004 s after the first waiting one begins.
  for (int second = 1; second <= 7; ++second) {
    server_->GetBus().FireEvent<event::Event::EEGData>(Block(second * 1'000'000));
  }
  recorder->ReleaseWrites();
  const auto error = NextBroadcastOf(Type::DeviceError);
  ASSERT_TRUE(error);
  EXPECT_EQ(ReplyTable<transport::device::DeviceError>(*error)->message()->str(),
            "Recording falls behind: the disk cannot keep up, some samples are not recorded");
  // The recording goes on: the client can tell this from a stopped one.
  EXPECT_EQ(ReplyTable<transport::device::DeviceError>(*error)->kind(),
            transport::device::DeviceErrorKind::RecordingFallsBehind);
  StopAndReport(session);
  EXPECT_EQ(recorder->EegSamples(), 2U * 6U);
  EXPECT_EQ(log_.Count("Recording falls behind"), 1U);
}

// The bound is on what waits behind the disk: one block that spans more than
// the bound by itself (a device thread that stalled hands on all it owes at
// once) is recorded when nothing waits before it, and nothing is said.
TEST_F(ServerSessionTest, ALongBlockWithNothingWaitingIsRecordedWhole) {
  const auto session = StartedSession();
  const auto recorder = OpenedRecorder();
  server_->GetBus().FireEvent<event::Event::EEGData>(std::make_shared<const event::EEGTimeData>(
      event::EEGTimeData{"1000005", {{1.0F, 2.0F, 3.0F, 4.0F}, {5.0F, 6.0F, 7.0F, 8.0F}}, {0, 6'000'000}}));
  StopAndReport(session);
  EXPECT_EQ(recorder->EegSamples(), 2U);
  EXPECT_EQ(log_.Count("Recording falls behind"), 0U);
}

// A session stopped before its first block reached the file keeps the
// recording in its folder, uploads it not, and its description says so.
TEST_F(ServerSessionTest, ARecordingWithoutRecordsStaysLocalAndTheDescriptionSaysSo) {
  useLibraryRecorder_ = true;
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "tester", "3.1");
  const auto session = Start();
  SyncWithSession(session, 1);
  StopAndReport(session);
  EXPECT_TRUE(std::filesystem::exists(Folder(session) / "session_eeg.h5"));
  const auto files = uploader_->Files();
  ASSERT_EQ(files.size(), 1U);
  EXPECT_EQ(files[0].file.filename(), "user_activity.json");
  EXPECT_EQ(Description(session)["sessionInfo"]["emptyRecording"], true);
}

// A session that is killed keeps its activities: while it runs, the activity
// file follows the marks within a few seconds, a running mark closed at the
// time of the write, and is never found half written.
TEST_F(ServerSessionTest, TheActivityFileFollowsTheMarksWhileTheSessionRuns) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "", "tester", "");
  const auto session = Start();
  const auto file = Folder(session) / "user_activity.json";
  const auto activities = [&] { return nlohmann::json::parse(ReadFileText(file), nullptr, false); };

  const auto started = NowMicroseconds();
  SyncWithSession(session, 3);
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = activities();
    return now.is_array() && now.size() == 1 && now[0]["activity"] == "3";
  })) << ReadFileText(file);
  const auto first = activities();
  EXPECT_GE(first[0]["times"][0]["start_time"].get<std::int64_t>(), started);
  EXPECT_GE(first[0]["times"][0]["end_time"], first[0]["times"][0]["start_time"]);

  // A mark still running: its interval grows with the writes.
  const auto firstEnd = first[0]["times"][0]["end_time"].get<std::int64_t>();
  ASSERT_TRUE(WaitUntil(
      [&] {
        const auto now = activities();
        return now.is_array() && now.size() == 1 && now[0]["times"][0]["end_time"].get<std::int64_t>() > firstEnd;
      },
      10000));
  EXPECT_LE(activities()[0]["times"][0]["end_time"].get<std::int64_t>() - firstEnd, 4'000'000);

  SyncWithSession(session, 5);
  ASSERT_TRUE(WaitUntil([&] {
    const auto now = activities();
    return now.is_array() && now.size() == 2 && now[1]["activity"] == "5";
  })) << ReadFileText(file);
  EXPECT_FALSE(std::filesystem::exists(file.string() + ".new"));
  StopAndReport(session);
  EXPECT_EQ(activities().size(), 2U);
}

TEST_F(ServerSessionTest, UploadsGoToTheCollectorWithTheDeviceTexts) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "tester", "3.1");
  const auto session = Start();
  server_->GetBus().FireEvent<event::Event::DeviceStateChanged>(std::make_shared<const device::DeviceStateData>(
      "1000005", true, "SN 1", "fw/2", 0, 4, std::vector<std::string>{}, std::nullopt, std::nullopt));
  ASSERT_TRUE(NextBroadcastOf(Type::DeviceStateUpdate));
  StopAndReport(session);

  const auto files = uploader_->Files();
  ASSERT_EQ(files.size(), 2U);
  const auto base = "https://collector.example/storage/upload/" + session.uuid;
  EXPECT_EQ(files[0].url, base + "?type=eeg&externalSessionId=" + session.uuid +
                              "&externalDeviceId=100&firmware=fw%2F2&serialNumber=SN%201");
  EXPECT_EQ(files[0].file, Folder(session) / "session_eeg.h5");
  EXPECT_EQ(files[1].url, base + "?type=markdown&externalSessionId=" + session.uuid +
                              "&externalDeviceId=100&firmware=fw%2F2&serialNumber=SN%201");
  EXPECT_EQ(files[1].file, Folder(session) / "user_activity.json");

  const auto json = uploader_->Json();
  ASSERT_EQ(json.size(), 2U);  // the first description and the final one
  for (const auto& upload : json) {
    EXPECT_EQ(upload.url, "https://collector.example/upload/" + session.uuid + "/meta/");
    EXPECT_EQ(upload.type, network::RequestMethod::Post);
  }
  const auto final = nlohmann::json::parse(json[1].body);
  EXPECT_EQ(final["appInfo"]["clientVersion"], "3.1");
  EXPECT_NE(final["sessionInfo"]["endUTCUnixTimestamp"], 0);
  const auto calls = Recorders()[0]->Calls();
  EXPECT_EQ(calls[calls.size() - 2], "SetDeviceInfo 100 fw/2 SN 1");
}

TEST_F(ServerSessionTest, TextsThatAreNotUtf8AreRecordedWithReplacementCharacters) {
  MakeServer();
  auto device = FakeDeviceManager::SineDevice();
  device.description = {{"Actual name", "Kopfh\xF6rer"}};
  devices_->SetCurrentDevice(device);
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "Caf\xE9", "3.\xFF");
  const auto session = Start();
  const auto marks = StopAndReport(session);
  EXPECT_FALSE(marks.empty());

  const auto description = Description(session);
  EXPECT_EQ(description["appInfo"]["clientName"], "Caf\uFFFD");
  EXPECT_EQ(description["appInfo"]["clientVersion"], "3.\uFFFD");
  EXPECT_EQ(description["deviceInfo"]["description"]["Actual name"], "Kopfh\uFFFDrer");
  EXPECT_TRUE(nlohmann::json::parse(ReadFileText(Folder(session) / "user_activity.json")).is_array());
  const auto json = uploader_->Json();
  ASSERT_EQ(json.size(), 2U);
  EXPECT_EQ(nlohmann::json::parse(json[1].body)["appInfo"]["clientName"], "Caf\uFFFD");
  EXPECT_EQ(uploader_->Files().size(), 2U);
}

TEST_F(ServerSessionTest, ExtraIsParsedStrictlyAndRewritesTheDescription) {
  MakeServer();
  StartServer();
  const auto session = Start();
  WarmUpBroadcasts();
  Extra(session, "");
  Extra(session, R"({"protocol": "alpha", "trial": 2})");
  SyncWithSession(session, 1);
  EXPECT_EQ(Description(session)["extra"]["trial"], 2);

  Extra(session, "{not json");
  SyncWithSession(session, 2);
  EXPECT_EQ(Description(session)["extra"]["trial"], 2);  // the old extra stays
  Extra(session, "[]");
  SyncWithSession(session, 3);
  EXPECT_FALSE(Description(session).contains("extra"));
  StopAndReport(session);
  EXPECT_NE(SessionLog(session).find("Failed to parse session extra"), std::string::npos);
}

TEST_F(ServerSessionTest, ExtraBeyondTheLimitsGetsTheFailureReplyAndChangesNothing) {
  MakeServer();
  StartServer();
  Start(1);
  const auto session = Start(2);  // id 1: the failure reply carries no id
  WarmUpBroadcasts();
  EXPECT_EQ(ReplyTable<ses::ExtraRepData>(Extra(session, R"({"protocol": "alpha"})"))->sessionId(), 1);
  SyncWithSession(session, 1);
  const auto before = ReadFileText(Folder(session) / "session.dat");

  struct Case {
    std::string extra;
    const char* why;
  };
  const Case cases[] = {
      {std::string(200'000, '[') + std::string(200'000, ']'), "400000 bytes, more than the 65536 allowed"},
      {std::string(10'000, '[') + std::string(10'000, ']'), "nested deeper than 32 levels"},
      {"{\"a\": " + std::string(33, '[') + std::string(33, ']') + "}", "nested deeper than 32 levels"},
  };
  for (const auto& c : cases) {
    const auto line = std::string("error Session extra of session 1 refused: ") + c.why;
    const auto logged = log_.Count(line);
    const auto reply = Extra(session, c.extra);
    ASSERT_EQ(TypeOf(reply), 9);
    EXPECT_EQ(ReplyTable<ses::ExtraRepData>(reply)->sessionId(), 0);
    EXPECT_EQ(log_.Count(line), logged + 1) << line;
  }
  SyncWithSession(session, 2);
  EXPECT_EQ(ReadFileText(Folder(session) / "session.dat"), before);

  // Real content within the limits is taken as before.
  const std::string deepButFine = std::string(31, '[') + std::string(31, ']');
  EXPECT_EQ(ReplyTable<ses::ExtraRepData>(Extra(session, deepButFine))->sessionId(), 1);
  SyncWithSession(session, 3);
  EXPECT_EQ(Description(session)["extra"].dump(), deepButFine);
  StopAndReport(session);
}

TEST_F(ServerSessionTest, SamplingRateTooLowForTheFilterGivesNoSpectraAndTheSessionRuns) {
  MakeServer();
  auto device = lumaro::test::FakeDeviceManager::SineDevice();
  device.sampleRate = 100.0;
  devices_->SetCurrentDevice(device);
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();
  SyncWithSession(session, 1);
  EXPECT_FALSE(log_.Contains("failed to start"));
  EXPECT_NE(SessionLog(session).find("EEG sampling rate 100 Hz is too low for the EEG filter"), std::string::npos)
      << SessionLog(session);
  const auto marks = StopAndReport(session);
  ASSERT_EQ(marks.size(), 3U);  // (0, 0), the mark, and its end at the stop
  EXPECT_EQ(marks[1].second, 1);
}

TEST_F(ServerSessionTest, ProcessorServicesRecordFunctionsAndPostOnlyToHttps) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();
  // What a processor does on the session's queue.
  server_->PostToServerQueue([this, id = session.id] {
    auto& target = *server_->GetSessions().at(id);
    target.GetQueue()->Post([&target] {
      for (const auto& ignored : {nlohmann::json(), nlohmann::json::object(), nlohmann::json::array()}) {
        target.AddNFBFunction(ignored);
      }
      target.AddNFBFunction({{"alpha", "alpha / (theta + beta)"}});
      target.PostToPlatform("", "{}", "sessions/add/", network::RequestMethod::Post, "Productivity");
      target.PostToPlatform("http://collector.example", "{}", "sessions/add/", network::RequestMethod::Post,
                            "Productivity");
      target.PostToPlatform("https://collector.example", R"({"a":1})", "sessions-states/add/",
                            network::RequestMethod::Put, "Emotions");
    });
  });
  // The job above has reached the session's queue before the mark does.
  ASSERT_TRUE(lumaro::test::FlushThroughBus(server_->GetBus(), server_->GetServerThreadId()));
  SyncWithSession(session, 1);

  EXPECT_EQ(Description(session)["sessionInfo"]["nfbFunctions"]["alpha"], "alpha / (theta + beta)");
  const auto json = uploader_->Json();
  ASSERT_EQ(json.size(), 1U);  // the session itself has no platform address
  EXPECT_EQ(json[0].url, "https://collector.example/sessions-states/add/");
  EXPECT_EQ(json[0].body, R"({"a":1})");
  EXPECT_EQ(json[0].type, network::RequestMethod::Put);
  EXPECT_TRUE(log_.Contains("warning Productivity request refused"));
  EXPECT_TRUE(log_.Contains("debug Emotions request: https://collector.example/sessions-states/add/"));
}

TEST_F(ServerSessionTest, CorruptDescriptionIsReplacedAtTheStop) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();
  std::ofstream(Folder(session) / "session.dat", std::ios::trunc) << "{broken";
  StopAndReport(session);
  const auto description = Description(session);
  EXPECT_NE(description["sessionInfo"]["endUTCUnixTimestamp"], 0);
}

TEST_F(ServerSessionTest, SilentClientIsLostOnceAndTheSessionStopsItself) {
  ScopedServerConfig config({{"heartbeatEnabled", true},
                             {"heartbeatIntervalSec", 0.1},
                             {"maxLostHeartbeats", 2},
                             {"ignoreClientDeviceType", false}});
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();

  zmq::socket_t channel = ChannelTo(session);
  // Before the client has said anything, silence does not count. The session
  // runs a tick that sees the silence before the mark, and a stop that tick
  // asked for would reach the server before the mark's broadcast.
  for (int i = 0; i < 20; ++i) {
    Advance(40);
  }
  SyncWithSession(session, 1);
  EXPECT_FALSE(log_.Contains("Stop session requested."));

  channel.send(zmq::str_buffer("heartbeat"));
  auto report = NextBroadcastOf(Type::SessionStop);
  ASSERT_TRUE(report);
  EXPECT_EQ(ReplyTable<ses::UserActivityReport>(*report)->sessionId(), session.id);
  EXPECT_TRUE(std::filesystem::exists(Folder(session) / "user_activity.json"));
  const auto log = SessionLog(session);
  const auto first = log.find("Lost connection to a client, stopping session");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(log.find("Lost connection to a client, stopping session", first + 1), std::string::npos);
  EXPECT_TRUE(log_.Contains("the client sent nothing for 2 heartbeat intervals of 0.1 s")) << log_.text();
}

TEST_F(ServerSessionTest, ClientHeardWhileTheSessionFellBehindTheClockIsNotLost) {
  ScopedServerConfig config({{"heartbeatEnabled", true},
                             {"heartbeatIntervalSec", 1.0},
                             {"maxLostHeartbeats", 10},
                             {"ignoreClientDeviceType", false}});
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();

  zmq::socket_t channel = ChannelTo(session);
  channel.send(zmq::str_buffer("heartbeat"));
  // The session's ticks run while the marks go through its queue: it has heard the client.
  SyncWithSession(session, 1);
  SyncWithSession(session, 2);

  // The session's thread is held (a starved machine) while the client keeps
  // talking and more than the allowed silence passes on the clock.
  std::shared_ptr<event::Queue> queue;
  server_->GetServerQueue()->Post([&] { queue = server_->GetSessions().at(session.id)->GetQueue(); });
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  ASSERT_TRUE(queue);
  std::promise<void> release;
  std::promise<void> holding;
  queue->Post([&holding, held = release.get_future()] {
    holding.set_value();
    held.wait();
  });
  ASSERT_EQ(holding.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
  for (int second = 0; second < 12; ++second) {
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(1000);
  }
  release.set_value();
  queue.reset();

  // The heartbeats waiting in its socket count: the session goes on.
  SyncWithSession(session, 3);
  const auto marks = StopAndReport(session);
  ASSERT_GE(marks.size(), 2U);
  EXPECT_EQ(marks[marks.size() - 2].second, 3);
  EXPECT_EQ(SessionLog(session).find("Lost connection to a client"), std::string::npos) << SessionLog(session);
}

// The session's thread sleeps until the client speaks or a job of its own is
// due: no step every few milliseconds while nothing happens, and a message of
// the client is read at once, the clock standing still.
TEST_F(ServerSessionTest, TheSessionsThreadSleepsUntilTheClientSpeaksOrAJobIsDue) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto session = Start();
  zmq::socket_t channel = ChannelTo(session);
  SyncWithSession(session, 1);

  ServerSession* running = nullptr;
  server_->GetServerQueue()->Post([&] { running = server_->GetSessions().at(session.id).get(); });
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  ASSERT_NE(running, nullptr);
  const auto queue = running->GetQueue();
  struct Receiver final : SessionDataReceiver {
    void OnInterfaceDataReceived(transport::InterfaceID, const zmq::multipart_t&) override {
      if (!got) {
        got = true;
        heard.set_value();
      }
    }
    bool got = false;
    std::promise<void> heard;
  } receiver;
  auto heard = receiver.heard.get_future();
  constexpr auto kId = static_cast<transport::InterfaceID>(99);
  queue->Post([&] { running->GetDataProvider()->Register(&receiver, kId); });
  ASSERT_TRUE(lumaro::test::Flush(*queue));

  const std::uint64_t before = queue->GetRunCount();
  for (int step = 0; step < 66; ++step) {
    Advance(15);  // a second in steps of the old tick
  }
  ASSERT_TRUE(lumaro::test::Flush(*queue));
  // Two periodic steps (half the heartbeat interval of 1 s) and the flush's marker.
  EXPECT_LE(queue->GetRunCount() - before, 4u);

  auto message = transport::MakeSessionData(kId, 7, zmq::message_t(std::string_view("x")));
  ASSERT_TRUE(message.send(channel));
  EXPECT_EQ(heard.wait_for(std::chrono::seconds(10)), std::future_status::ready)
      << "the session did not read the client's message";
  queue->Post([&] { running->GetDataProvider()->Unregister(&receiver, kId); });
  ASSERT_TRUE(lumaro::test::Flush(*queue));
  StopAndReport(session);
}

TEST_F(ServerSessionTest, ServerStopEndsEverySession) {
  MakeServer();
  StartServer();
  const auto a = Start(1);
  const auto b = Start(2);
  server_->Stop(true);
  for (const auto& session : {a, b}) {
    EXPECT_TRUE(std::filesystem::exists(Folder(session) / "user_activity.json"));
    EXPECT_NE(Description(session)["sessionInfo"]["endUTCUnixTimestamp"], 0);
  }
}

}  // namespace
}  // namespace kestrel::session
