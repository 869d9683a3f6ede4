// End to end in process: a raw client (REQ, SUB and a DEALER on the session
// channel) drives the server while a fake device publishes EEG on the bus.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "Source/Session/curve_keys.h"
#include "Source/Utils/environment.h"
#include "sdk/collector/h5_file_reader.h"
#include "sdk/session/server_fixture.h"
#include "support/free_endpoints.h"

namespace kestrel::session {
namespace {

using lumaro::test::ServerFixture;
using Type = KestrelMessageType;
namespace ses = transport::session;
namespace dev = transport::device;

class ServerEndToEnd : public ServerFixture {
 protected:
  // The fake device: one EEG block of `samples` frames on four channels.
  void PublishEeg(int samples) {
    event::EEGTimeData block;
    block.deviceId = "1000005";
    for (int i = 0; i < samples; ++i) {
      block.samples.push_back({0.1F * i, 0.2F * i, 0.3F * i, 0.4F * i});
      block.timestamps.push_back(utils::ToMicroseconds(clock_.Now()) + i * 4000);
    }
    server_->GetBus().FireEvent<event::Event::EEGData>(std::make_shared<const event::EEGTimeData>(std::move(block)));
  }

  // What the server and the session logged, for a failure's message.
  std::string SessionLogs(const std::string& uuid) {
    std::string text = "--- server ---\n" + log_.text();
    const auto logs = utils::GetLibraryDataDirectory() / "Sessions" / uuid / "Logs";
    for (const char* name : {"ServerSession.log", "SessionConnection.log"}) {
      text += fmt::format("--- {} ---\n{}", name, lumaro::test::ReadFileText(logs / name));
    }
    return text;
  }

  // The child of the full-disk road: exits 0 when everything went as it should,
  // with another code naming the step that did not.
  [[noreturn]] void RecordOnAFillingDisk(const std::filesystem::path& uuidFile) {
    const rlimit limit{300'000, 300'000};
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, SIG_IGN);
    MakeServer();
    StartServer();
    WarmUpBroadcasts();
    ConnectionInit("token", "", "e2e-client", "1.2.3");
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateStreamReqData(builder, true));
    Request(Type::EEGRequest, builder);
    const auto start = StartSession(11);
    const auto* started = ReplyTable<ses::StartRepData>(start);
    if (started == nullptr || !started->success()) {
      std::exit(2);
    }
    std::ofstream(uuidFile) << started->sessionUuid()->str();
    int errors = 0;
    std::string text;
    for (int block = 0; block < 600 && errors == 0; ++block) {  // at most 60 s at 250 Hz
      PublishEeg(25);
      Advance(20);
      while (auto message = NextBroadcast(2)) {
        if (TypeOf(*message) == static_cast<std::int32_t>(Type::DeviceError)) {
          ++errors;
          text = ReplyTable<dev::DeviceError>(*message)->message()->str();
        }
      }
    }
    if (errors != 1 || text != "Recording stopped: not enough disk space") {
      std::exit(3);
    }
    PublishEeg(25);
    if (!NextBroadcastOf(Type::EEGDataUpdate)) {
      std::exit(4);
    }
    StopSession(started->sessionId());
    if (!NextBroadcastOf(Type::SessionStop)) {
      std::exit(5);
    }
    req_.reset();
    sub_.reset();
    server_.reset();
    std::exit(0);
  }

  // The client's end of the session channel (a DEALER).
  std::optional<zmq::socket_t> channel_;
};

TEST_F(ServerEndToEnd, SessionRunsFromConnectionToItsFiles) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();

  const auto init = ConnectionInit("token", "", "e2e-client", "1.2.3");
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(init), nullptr);
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateStreamReqData(builder, true));
  ASSERT_EQ(TypeOf(Request(Type::EEGRequest, builder)), 17);

  const auto start = StartSession(11);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  const auto uuid = started->sessionUuid()->str();
  const auto folder = data_ / "Sessions" / uuid;

  auto& channel = channel_.emplace(*context_, zmq::socket_type::dealer);
  channel.set(zmq::sockopt::linger, 0);
  channel.connect(started->socketAddress()->str());
  // The client sends its heartbeat once a second of the clock, as a real one
  // does, also while the test waits for replies and broadcasts.
  onClockStep_ = [this, last = clock_.Now()]() mutable {
    if (clock_.Now() - last >= std::chrono::seconds(1)) {
      channel_->send(zmq::str_buffer("heartbeat"), zmq::send_flags::dontwait);
      last = clock_.Now();
    }
  };

  // Once the session's recording has subscribed, the device streams; the
  // session records and the client sees the broadcasts.
  ASSERT_TRUE(WaitUntil([&] {
    PublishEeg(1);
    while (NextBroadcast(1)) {
    }
    return Recorders().size() == 1 && Recorders()[0]->EegSamples() > 0;
  }));
  const auto recordedBefore = Recorders()[0]->EegSamples();
  for (int block = 0; block < 5; ++block) {
    PublishEeg(25);
    auto eeg = NextBroadcastOf(Type::EEGDataUpdate);
    ASSERT_TRUE(eeg);
    EXPECT_EQ(ReplyTable<dev::EEGTimedData>(*eeg)->channels()->size(), 4U);
    channel.send(zmq::str_buffer("heartbeat"));
  }

  ASSERT_TRUE(WaitUntil([&] { return Recorders()[0]->EegSamples() >= recordedBefore + 125U; }));

  // The session sends heartbeats once an interval has passed.
  bool heartbeat = false;
  const auto heartbeatLimit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!heartbeat && std::chrono::steady_clock::now() < heartbeatLimit) {
    Advance(40);
    zmq::pollitem_t item{channel.handle(), 0, ZMQ_POLLIN, 0};
    zmq::poll(&item, 1, std::chrono::milliseconds(5));
    zmq::multipart_t message;
    while (message.recv(channel, static_cast<int>(zmq::recv_flags::dontwait))) {
      heartbeat = heartbeat || (message.size() == 1 && message[0].to_string() == "heartbeat");
    }
  }
  EXPECT_TRUE(heartbeat);

  // The client's calibrator asks for spectra on the channel; the session's
  // spectral source answers "ready" at its first spectrum step.
  auto addConsumer = transport::MakeSessionData(transport::InterfaceID::NFBCalibrator, 0, zmq::message_t());
  ASSERT_TRUE(addConsumer.send(channel));
  for (int step = 0; step < 60; ++step) {  // 6 s of EEG, more than one analysis window
    PublishEeg(25);                        // 0.1 s at 250 Hz
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(100);
  }
  while (NextBroadcast(1)) {
  }
  // The first spectrum step also plans its transforms, which takes real time.
  bool ready = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready && std::chrono::steady_clock::now() < limit) {
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(50);
    zmq::pollitem_t item{channel.handle(), 0, ZMQ_POLLIN, 0};
    zmq::poll(&item, 1, std::chrono::milliseconds(5));
    zmq::multipart_t message;
    while (message.recv(channel, static_cast<int>(zmq::recv_flags::dontwait))) {
      const auto read = transport::ReadSessionData(message);
      ready = ready || (read && read->id == transport::InterfaceID::NFBCalibrator && read->command == 4);
    }
  }
  EXPECT_TRUE(ready);

  builder.Finish(ses::CreateUserActivityReqData(builder, started->sessionId(), 2));
  ASSERT_EQ(TypeOf(Request(Type::UserActivity, builder)), 12);
  // The mark goes through the session's queue, which the device data keeps busy: on a
  // loaded machine under a sanitizer that takes more real time than a plain reply.
  auto mark = NextBroadcastOf(Type::UserActivity, std::chrono::seconds(30));
  ASSERT_TRUE(mark) << SessionLogs(uuid);
  EXPECT_EQ(ReplyTable<ses::MarkerRepData>(*mark)->activity(), 2);

  const auto stop = StopSession(started->sessionId());
  EXPECT_TRUE(ReplyTable<ses::StopRepData>(stop)->stopped()) << SessionLogs(uuid);
  auto report = NextBroadcastOf(Type::SessionStop);
  ASSERT_TRUE(report);
  const auto* activities = ReplyTable<ses::UserActivityReport>(*report)->activities();
  ASSERT_EQ(activities->size(), 3U);
  EXPECT_EQ(activities->Get(1)->activity(), 2);

  ASSERT_EQ(Recorders().size(), 1U);
  EXPECT_GE(Recorders()[0]->EegSamples(), recordedBefore + 125U);
  ASSERT_TRUE(std::filesystem::exists(folder / "session.dat"));
  ASSERT_TRUE(std::filesystem::exists(folder / "user_activity.json"));
  std::ifstream description(folder / "session.dat");
  EXPECT_EQ(nlohmann::json::parse(description)["appInfo"]["clientName"], "e2e-client");
  std::ifstream activity(folder / "user_activity.json");
  EXPECT_EQ(nlohmann::json::parse(activity)[0]["activity"], "2");

  // A second stop of the same session is answered, not stopped.
  EXPECT_FALSE(ReplyTable<ses::StopRepData>(StopSession(started->sessionId()))->stopped());
}

// The disk fills during a session: the recorder stops on its failed write,
// the client is told once why, and the session's live data go on.
TEST_F(ServerEndToEnd, ARecordingThatStopsIsReportedOnceAndTheSessionGoesOn) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "", "e2e-client", "1.2.3");
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateStreamReqData(builder, true));
  ASSERT_EQ(TypeOf(Request(Type::EEGRequest, builder)), 17);
  const auto start = StartSession(11);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  ASSERT_TRUE(WaitUntil([&] {
    PublishEeg(1);
    while (NextBroadcast(1)) {
    }
    return Recorders().size() == 1 && Recorders()[0]->EegSamples() > 0;
  }));

  Recorders()[0]->FailWith("Recording stopped: not enough disk space");
  int errors = 0;
  int eegBlocks = 0;
  for (int block = 0; block < 10; ++block) {
    PublishEeg(25);
    while (auto message = NextBroadcast(2)) {
      if (TypeOf(*message) == static_cast<std::int32_t>(Type::DeviceError)) {
        ++errors;
        const auto* error = ReplyTable<dev::DeviceError>(*message);
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->message()->str(), "Recording stopped: not enough disk space");
      } else if (TypeOf(*message) == static_cast<std::int32_t>(Type::EEGDataUpdate)) {
        ++eegBlocks;
      }
    }
  }
  EXPECT_EQ(errors, 1);
  EXPECT_GE(eegBlocks, 10) << "the live data go on";
  StopSession(started->sessionId());
  EXPECT_TRUE(NextBroadcastOf(Type::SessionStop));
}

// No room for the recording at the start: the session goes on without it
// (live values, its processors), the client is told once, and no upload is
// queued for a file that was never made.
TEST_F(ServerEndToEnd, ARecordingThatCannotBeMadeLeavesTheSessionRunningAndQueuesNoUploadForIt) {
  recorderOpenFailure_ = "Recording stopped: not enough disk space";
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "e2e-client", "1.2.3");
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateStreamReqData(builder, true));
  ASSERT_EQ(TypeOf(Request(Type::EEGRequest, builder)), 17);
  const auto start = StartSession(11);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());

  int errors = 0;
  int eegBlocks = 0;
  bool stopped = false;
  for (int block = 0; block < 20; ++block) {
    PublishEeg(25);
    Advance(20);
    while (auto message = NextBroadcast(2)) {
      const auto type = TypeOf(*message);
      if (type == static_cast<std::int32_t>(Type::DeviceError)) {
        ++errors;
        EXPECT_EQ(ReplyTable<dev::DeviceError>(*message)->message()->str(), "Recording stopped: not enough disk space");
      } else if (type == static_cast<std::int32_t>(Type::EEGDataUpdate)) {
        ++eegBlocks;
      } else if (type == static_cast<std::int32_t>(Type::SessionStop)) {
        stopped = true;
      }
    }
  }
  // The notice goes from the session's queue through the server's: under load it may
  // come after the blocks above, never twice.
  std::vector<std::int32_t> skipped;
  if (errors == 0 && NextBroadcastOf(Type::DeviceError, std::chrono::seconds(10), &skipped)) ++errors;
  stopped = stopped || std::ranges::count(skipped, static_cast<std::int32_t>(Type::SessionStop)) > 0;
  EXPECT_EQ(errors, 1);
  EXPECT_GE(eegBlocks, 10) << "the live data go on";
  EXPECT_FALSE(stopped) << "the session goes on without its recording";
  StopSession(started->sessionId());
  EXPECT_TRUE(NextBroadcastOf(Type::SessionStop));

  const auto files = uploader_->Files();
  EXPECT_TRUE(std::none_of(files.begin(), files.end(),
                           [](const auto& upload) { return upload.url.find("type=eeg") != std::string::npos; }));
  EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                          [](const auto& upload) { return upload.url.find("type=markdown") != std::string::npos; }));
}

// The disk fills during a session (here a file size limit whose signal is
// ignored, so that writes fail as on a full disk), in a process of its own:
// the client is told once, the live data go on, the session stops with its
// files, and the program ends normally. The recording keeps what was written.
TEST_F(ServerEndToEnd, ADiskThatFillsStopsTheRecordingAndTheProgramStillEndsNormally) {
  useLibraryRecorder_ = true;
  const auto uuidFile = data_ / "uuid.txt";
  EXPECT_EXIT(RecordOnAFillingDisk(uuidFile), ::testing::ExitedWithCode(0), "");

  const auto folder = data_ / "Sessions" / lumaro::test::ReadFileText(uuidFile);
  lumaro::test::H5FileReader recording(folder / "session_eeg.h5");
  ASSERT_TRUE(recording.IsOpen());
  EXPECT_GT(recording.RecordCount("eeg4_datasetName"), 0U);
  EXPECT_TRUE(nlohmann::json::parse(lumaro::test::ReadFileText(folder / "user_activity.json")).is_array());
  const auto description = nlohmann::json::parse(lumaro::test::ReadFileText(folder / "session.dat"));
  EXPECT_GT(description["sessionInfo"]["endUTCUnixTimestamp"].get<std::int64_t>(), 0);
  EXPECT_FALSE(description["sessionInfo"].contains("interrupted"));
}

TEST_F(ServerEndToEnd, StandAloneServerServesOnlyTheUsersClient) {
  const lumaro::test::ReservedEndpoints ports;
  const auto& request = ports.Request();
  const auto& publish = ports.Publish();
  MakeServer(request, publish);
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  ASSERT_EQ(server_->GetState(), Server::ServerState::Running);

  // A client without the keys never gets an answer.
  zmq::socket_t stranger(*context_, zmq::socket_type::req);
  stranger.set(zmq::sockopt::linger, 0);
  stranger.connect(request);
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::server::CreateConnectionInitReqDataDirect(builder, "", "", "stranger", ""));
  stranger.send(transport::MakeTableFrame(builder), zmq::send_flags::dontwait);  // queued, never delivered
  builder.Clear();

  // The user's client with the keys from the data directory is served.
  const auto keys = LoadOrCreateCurveKeys(data_.path());
  req_.emplace(*context_, zmq::socket_type::req);
  req_->set(zmq::sockopt::linger, 0);
  ApplyCurveClient(*req_, keys);
  req_->connect(request);
  const auto reply = ConnectionInit("", "", "owner", "");
  EXPECT_EQ(TypeOf(reply), 0);
  EXPECT_EQ(server_->GetClientName(), "owner");

  // The session channel over TCP carries the port the system chose.
  const auto start = StartSession(1);
  const auto address = ReplyTable<ses::StartRepData>(start)->socketAddress()->str();
  EXPECT_TRUE(address.starts_with("tcp://127.0.0.1:"));
  EXPECT_EQ(address.find('*'), std::string::npos);

  // The session channel speaks only with the user's client as well.
  zmq::socket_t channel(*context_, zmq::socket_type::dealer);
  channel.set(zmq::sockopt::linger, 0);
  ApplyCurveClient(channel, keys);
  channel.connect(address);
  zmq::socket_t intruder(*context_, zmq::socket_type::dealer);
  intruder.set(zmq::sockopt::linger, 0);
  intruder.connect(address);
  bool heard = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!heard && std::chrono::steady_clock::now() < limit) {  // the handshake takes real time
    Advance(40);
    zmq::pollitem_t item{channel.handle(), 0, ZMQ_POLLIN, 0};
    zmq::poll(&item, 1, std::chrono::milliseconds(1));
    zmq::message_t message;
    heard = channel.recv(message, zmq::recv_flags::dontwait).has_value();
  }
  EXPECT_TRUE(heard);
  zmq::message_t nothing;
  EXPECT_FALSE(intruder.recv(nothing, zmq::recv_flags::dontwait).has_value());
  server_->Stop(true);
}

TEST_F(ServerEndToEnd, StandAloneServerRestartsAtOnceOnItsPorts) {
  const lumaro::test::ReservedEndpoints ports;
  const auto& request = ports.Request();
  const auto& publish = ports.Publish();
  MakeServer(request, publish);
  const auto keys = LoadOrCreateCurveKeys(data_.path());
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    ASSERT_TRUE(server_->Start());
    ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
    const auto text = log_.text();
    const auto error = text.find("Kestrel internal error");
    ASSERT_EQ(error, std::string::npos) << "the ports or the authenticator's address were still taken: "
                                        << text.substr(error, text.find('\n', error) - error) << "\n--- log ---\n"
                                        << text;

    // The user's client gets through this round's authenticator and REP socket.
    req_.emplace(*context_, zmq::socket_type::req);
    req_->set(zmq::sockopt::linger, 0);
    ApplyCurveClient(*req_, keys);
    req_->connect(request);
    EXPECT_EQ(TypeOf(ConnectionInit("", "", "round", "")), 0);
    req_.reset();

    server_->Stop(true);
    ASSERT_EQ(server_->GetState(), Server::ServerState::Initialized);
  }
}

}  // namespace
}  // namespace kestrel::session
