#pragma once

// The client classes against scripted peers: a fake stand-alone server (REP,
// PUB) and a fake server session (ROUTER), both on loopback TCP behind CURVE.
#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Source/Session/protocol.h"
#include "client/client.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/session.h"
#include "sdk/session/log_capture.h"
#include "server_generated.h"
#include "session_eeg_generated.h"
#include "support/fake_server_peer.h"
#include "support/temp_dir.h"

namespace kestrel::client {

inline constexpr const char* kToken = "token-7f3a9c";

inline std::int32_t TypeOf(const zmq::multipart_t& message) { return *transport::ReadInt32Frame(message[0]); }

class ClientPeers : public ::testing::Test {
 protected:
  ClientPeers() {
    auto& logger = client_.GetImpl()->GetLogger();
    logger.sinks().push_back(log_);
    logger.set_level(spdlog::level::trace);
    client_.GetImpl()->SetExternalBroadcastEndpoint(server_.BroadcastEndpoint());
  }

  // Calls Update until `done` holds, giving the loopback connection up to `limit` of real time.
  bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    do {
      client_.Update();
      if (done()) {
        return true;
      }
      zmq::poll(static_cast<zmq::pollitem_t*>(nullptr), 0, std::chrono::milliseconds(1));
    } while (std::chrono::steady_clock::now() < deadline);
    return false;
  }

  // The next request at the fake server, pumping the client meanwhile (a reply
  // it has not read yet holds its next request back).
  std::optional<zmq::multipart_t> NextRequest() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      client_.Update();
      if (auto request = server_.NextRequest(std::chrono::milliseconds(1))) {
        return request;
      }
    }
    return std::nullopt;
  }

  void ReplyEmpty(KestrelMessageType type) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(transport::CreateEmptyData(builder));
    server_.Reply(type, builder);
  }

  // Connects, answers the handshake and makes sure broadcasts get through.
  void ConnectClient() {
    client_.Connect(server_.RequestEndpoint(), kToken);
    const auto init = NextRequest();
    ASSERT_TRUE(init);
    ASSERT_EQ(TypeOf(*init), 0);
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(transport::server::CreateConnectionInitRepDataDirect(builder, "0.1.0.0", "server-1", "server-1"));
    server_.Reply(KestrelMessageType::ConnectionInit, builder);
    ASSERT_TRUE(PumpUntil([&] { return client_.IsConnected(); }));
    bool refreshed = false;
    client_.GetOnRefreshAccessTokenRequestedEvent() = [&](Client&) { refreshed = true; };
    for (int i = 0; i < 200 && !refreshed; ++i) {
      flatbuffers::FlatBufferBuilder empty;
      empty.Finish(transport::CreateEmptyData(empty));
      server_.Broadcast(KestrelMessageType::RefreshAccessToken, empty);
      PumpUntil([&] { return refreshed; }, std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(refreshed);
    client_.GetOnRefreshAccessTokenRequestedEvent() = nullptr;
  }

  // Connected, with a headband locator and its device "dev-1".
  std::pair<DeviceLocator, Device> ConnectWithDevice() {
    ConnectClient();
    auto locator = client_.ChooseDeviceType(device::DeviceType::Headband);
    EXPECT_TRUE(NextRequest());
    ReplyEmpty(KestrelMessageType::ChooseDeviceType);
    auto device = locator.CreateDevice("dev-1");
    return {std::move(locator), std::move(device)};
  }

  // Starts the session against the session peer and waits until the peer knows the client.
  void StartSession(Session& session, std::int64_t serverId = 42) {
    session.GetOnSessionEEGDataEvent() = [this](Session&, const EEGTimedData&) { ++sessionBlocks_; };
    session.Start();
    const auto start = NextRequest();
    ASSERT_TRUE(start);
    ASSERT_EQ(TypeOf(*start), 1);
    const auto* request = transport::ReadTable<transport::session::StartReqData>(transport::FrameBytes((*start)[1]));
    flatbuffers::FlatBufferBuilder builder;
    const auto heartbeat = transport::session::CreateHeartbeatData(builder, true, 10, 1.0F);
    builder.Finish(transport::session::CreateStartRepDataDirect(builder, serverId, sessionPeer_.Endpoint().c_str(),
                                                                true, heartbeat, "uuid-1", request->requestId()));
    server_.Reply(KestrelMessageType::SessionStart, builder);
    ASSERT_TRUE(PumpUntil([&] { return session.IsActive(); }));
    // The session EEG request is the first message on the channel.
    const auto first = sessionPeer_.NextMessage();
    ASSERT_TRUE(first);
    ASSERT_EQ(first->size(), 3U);
    EXPECT_EQ(*transport::ReadInt32Frame((*first)[0]), 6);
    EXPECT_EQ(*transport::ReadInt32Frame((*first)[1]), 1);
  }

  // Sends a session EEG block and pumps until the client has read it, so
  // everything the peer sent before it has been read too.
  void SyncChannel(std::int64_t serverId = 42) {
    const auto before = sessionBlocks_;
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(transport::session::CreateSessionEEGDataDirect(builder, serverId, nullptr, nullptr));
    ASSERT_TRUE(sessionPeer_.Send(transport::InterfaceID::SessionEEG, 0, builder));
    ASSERT_TRUE(PumpUntil([&] { return sessionBlocks_ > before; }));
  }

  lumaro::test::TempDir data_;
  event::ManualQueueClock clock_{utils::FromTicks(17'000'000'000'000'000)};
  event::ScopedQueueClock queueClock_{clock_};
  utils::ScopedClock timeClock_{clock_};
  lumaro::test::FakeServerPeer server_{data_.path()};
  lumaro::test::FakeSessionPeer sessionPeer_{server_.Context(), server_.Keys()};
  std::shared_ptr<lumaro::test::CaptureSink> log_ = std::make_shared<lumaro::test::CaptureSink>();
  Client client_{data_.path(), "peer-test"};
  int sessionBlocks_ = 0;
};

}  // namespace kestrel::client
