// A sine-wave session whose uploads reach a data collector: the server in
// process with the library's device manager, recorder, upload queue and
// uploader, a raw client, and a TLS collector on 127.0.0.1.
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sdk/session/server_fixture.h"
#include "support/fake_collector.h"

namespace kestrel::session {
namespace {

using Type = KestrelMessageType;
namespace dev = transport::device;
namespace ses = transport::session;
using lumaro::test::FakeCollector;

constexpr const char* kToken = "collector-t0ken-93b1";
constexpr const char* kNewToken = "collector-t0ken-new-4c2e";

class CollectorUpload : public lumaro::test::ServerFixture {
 protected:
  CollectorUpload() {
    useLibraryDeviceManager_ = true;
    useLibraryRecorder_ = true;
    collectorCaFile_ = collector_.CaFile();
  }
  ~CollectorUpload() override {
    req_.reset();
    sub_.reset();
    server_.reset();  // before the collector goes
  }

  // Chooses the sine-wave type, connects its one device and switches it to signal.
  void ConnectSineDevice() {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::SinWave));
    ASSERT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
    builder.Finish(dev::CreateRequestDevicesReqData(builder, 1));
    ASSERT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
    const auto list = NextBroadcastOf(Type::RequestDevices);
    ASSERT_TRUE(list);
    const std::string id = ReplyTable<dev::DeviceList>(*list)->devices()->Get(0)->id()->str();
    builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, id.c_str()));
    ASSERT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
    ASSERT_TRUE(NextBroadcastOf(Type::ConnectDevice));
    builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, id.c_str(), 3));
    ASSERT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
    ASSERT_TRUE(NextBroadcastOf(Type::ChangeDeviceMode));
  }

  FakeCollector collector_;
};

TEST_F(CollectorUpload, SessionDescriptionRecordingAndActivityReachTheCollector) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ASSERT_NE(ReplyTable<transport::server::ConnectionInitRepData>(
                ConnectionInit(kToken, collector_.BaseUrl(), "upload-client", "1.0")),
            nullptr);
  ConnectSineDevice();

  const auto start = StartSession(1);
  const auto* started = ReplyTable<ses::StartRepData>(start);
  ASSERT_TRUE(started && started->success());
  const auto uuid = started->sessionUuid()->str();
  zmq::socket_t channel(*context_, zmq::socket_type::dealer);
  channel.set(zmq::sockopt::linger, 0);
  channel.connect(started->socketAddress()->str());
  // The session records the device's blocks once its start step has run; the
  // recording file is made on the writer's thread and may exist before that.
  const auto sessionQueue = QueueOf(started->sessionId(), Thread::Session);
  ASSERT_TRUE(sessionQueue && lumaro::test::Flush(*sessionQueue));
  // Every block this thread is handed from now on reaches the session's writer as
  // well. The device makes its blocks on its own thread, which may lag behind the
  // clock: each step waits until the device has caught up with it, so that the
  // session records its 3 s of device time before the stop.
  auto& bus = server_->GetBus();
  std::int64_t deviceUntilUs = 0;
  bus.Subscribe<event::Event::EEGData>(bus.GetOwnerThreadId(), this, [&deviceUntilUs](auto block) {
    if (!block->timestamps.empty()) {
      deviceUntilUs = block->timestamps.back();
    }
  });
  bool caughtUp = true;
  for (int step = 0; step < 75 && caughtUp; ++step) {
    channel.send(zmq::str_buffer("heartbeat"));
    Advance(40);
    const std::int64_t nowUs = utils::ToMicroseconds(clock_.Now());
    caughtUp = lumaro::test::RunPendingUntil(*bus.GetPendingQueue(), [&] { return deviceUntilUs > nowUs - 100'000; });
  }
  bus.Unsubscribe<event::Event::EEGData>(bus.GetOwnerThreadId(), this);
  ASSERT_TRUE(caughtUp) << "the device's blocks stopped coming";

  // The collector refuses the token once: the server asks its client for a new one, and
  // the uploads wait for it.
  collector_.Script({{401, R"({"code": 401})"}});
  ASSERT_TRUE(ReplyTable<ses::StopRepData>(StopSession(started->sessionId()))->stopped());

  const auto activityArrived = [&] {
    const auto requests = collector_.Requests();
    return std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
      return r.target.starts_with("/storage/upload/" + uuid + "?type=markdown");
    });
  };
  // Clock time drives the uploader's waits; its transfers take real time. The uploads
  // wait for the new token, which the client sends when asked.
  bool refreshAsked = false;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!(refreshAsked && activityArrived()) && std::chrono::steady_clock::now() < limit) {
    Advance(1000);
    while (auto message = NextBroadcast(1)) {
      if (refreshAsked || TypeOf(*message) != static_cast<std::int32_t>(Type::RefreshAccessToken)) continue;
      refreshAsked = true;
      flatbuffers::FlatBufferBuilder builder;
      builder.Finish(transport::server::CreateRefreshAccessTokenReqDataDirect(builder, kNewToken));
      ASSERT_EQ(TypeOf(Request(Type::RefreshAccessToken, builder)), 7);
    }
    collector_.WaitForRequests(collector_.Requests().size() + 1, std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(refreshAsked);

  const auto requests = collector_.Requests();
  ASSERT_GE(requests.size(), 4U);
  EXPECT_EQ(requests[0].Header("Token"), kToken);
  // Never without a token: after the refusal every request carries the new one.
  for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(requests[i].Header("Token"), kNewToken) << i;
  const FakeCollector::Request* description = nullptr;
  const FakeCollector::Request* recording = nullptr;
  const FakeCollector::Request* activity = nullptr;
  for (const auto& r : requests) {
    if (r.target == "/upload/" + uuid + "/meta/") {
      description = &r;  // the last one is the delivered one
    } else if (r.target.starts_with("/storage/upload/" + uuid + "?type=eeg")) {
      recording = &r;
    } else if (r.target.starts_with("/storage/upload/" + uuid + "?type=markdown")) {
      activity = &r;
    }
  }
  ASSERT_TRUE(description && recording && activity) << [&] {
    std::string targets;
    for (const auto& r : requests) {
      targets += r.method + " " + r.target + "\n";
    }
    return targets;
  }();
  EXPECT_EQ(description->Header("Content-Type"), "application/json");
  EXPECT_EQ(nlohmann::json::parse(description->body)["appInfo"]["clientName"], "upload-client");
  ASSERT_EQ(recording->parts.size(), 1U);
  EXPECT_EQ(recording->parts[0].name, "file");
  EXPECT_EQ(recording->parts[0].fileName, "session_eeg.h5");
  EXPECT_EQ(recording->parts[0].content.substr(0, 4), "\x89HDF");
  EXPECT_EQ(activity->Header("Token"), kNewToken);
  ASSERT_EQ(activity->parts.size(), 1U);
  EXPECT_EQ(activity->parts[0].fileName, "user_activity.json");
  EXPECT_TRUE(nlohmann::json::parse(activity->parts[0].content).is_array());
}

}  // namespace
}  // namespace kestrel::session
