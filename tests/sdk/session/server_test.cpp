/*
 * Drives a session server from outside: requests go in over in-process ZeroMQ sockets or events
 * are fired on its bus, and the tests check the replies, broadcasts, log lines and the calls
 * recorded by fake device and upload objects. Each test builds the server with MakeServer; most
 * then call StartServer before they send a request. The server works on its own queue, so a test
 * that calls Start or a deferred Stop directly flushes that queue before it looks at the result.
 * Time comes from a test clock moved by Advance, apart from the raw-socket helpers, which wait in
 * real time.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <thread>
#include <vector>

#include "Source/Utils/configs.h"
#include "sdk/session/server_fixture.h"

namespace kestrel::session {
namespace {

using lumaro::test::ScopedServerConfig;
using lumaro::test::ServerFixture;
using State = Server::ServerState;
using Type = KestrelMessageType;
namespace srv = transport::server;
namespace ses = transport::session;
namespace dev = transport::device;

// GoogleTest makes a new fixture object for each test, so the server, log and fakes held as
// members do not carry over from one test to the next.
class ServerTest : public ServerFixture {};

TEST_F(ServerTest, EmptyEndpointsKeepTheTcpDefaults) {
  MakeServer("", "");
  // Start is not called in this test, so the endpoints, the Initialized state and the Sessions
  // directory all have to be in place once MakeServer returns.
  EXPECT_EQ(server_->GetRequestEndpoint(), "tcp://127.0.0.1:5666");
  EXPECT_EQ(server_->GetPublishEndpoint(), "tcp://127.0.0.1:5667");
  EXPECT_EQ(server_->GetState(), State::Initialized);
  EXPECT_TRUE(std::filesystem::is_directory(data_ / "Sessions"));
}

TEST_F(ServerTest, StartStopAndStartAgain) {
  MakeServer();
  // Stopping before the first start is harmless: it leaves a warning in the log, and the server
  // can still be started below.
  server_->Stop(false);
  EXPECT_TRUE(log_.Contains("warning Kestrel is not running, nothing to stop"));

  StartServer();
  EXPECT_FALSE(server_->Start());
  EXPECT_TRUE(log_.Contains("warning Start is ignored, Kestrel is running"));
  // The whole vector is compared, so order and number both count. The token provider is set before
  // the first upload, and the refused second Start adds no calls.
  EXPECT_EQ(uploader_->Calls(), (std::vector<std::string>{"SetTokenProvider", "UploadPendingJson", "UploadPendingFiles",
                                                          "SchedulePeriodic"}));
  ASSERT_EQ(uploader_->PeriodicJobs().size(), 1U);
  // 7200 seconds puts the clean-up of outdated sessions at once every two hours.
  EXPECT_FLOAT_EQ(uploader_->PeriodicJobs()[0].periodSec, 7200.0F);
  uploader_->PeriodicJobs()[0].job();  // as the uploader's context runs it
  EXPECT_TRUE(log_.Contains("info Removing outdated sessions"));

  // A session is left running on purpose, so that the stop below has something to end.
  EXPECT_EQ(TypeOf(StartSession(1)), 1);
  // With true the stop is complete on return: the state and the queue are checked right after it,
  // with no Update in between. The deferred test below shows the other path.
  server_->Stop(true);
  EXPECT_EQ(server_->GetState(), State::Initialized);
  EXPECT_FALSE(server_->GetServerQueue());
  EXPECT_EQ(server_->GetServerThreadId(), 0U);  // jobs for the stopped queue go nowhere
  EXPECT_TRUE(log_.Contains("debug Close EEG device"));
  EXPECT_TRUE(log_.Contains("info Server is now stopped"));
  // Calls are kept in order, so this also proves that nothing is asked of the device manager after
  // the release.
  EXPECT_EQ(devices_->Calls().back(), "ReleaseCurrentDevice");

  // New queue, new sockets.
  StartServer();
  const auto reply = ConnectionInit("", "", "again", "");
  EXPECT_EQ(TypeOf(reply), 0);
}

TEST_F(ServerTest, DestroyingAStartingServerStopsItsQueue) {
  MakeServer();
  // Blocks the start step inside its upload of pending JSON, which gives the test a fixed point at
  // which the server is neither stopped nor fully started.
  uploader_->HoldPendingJson();
  ASSERT_TRUE(server_->Start());
  uploader_->WaitUntilHeld();  // the start step is half-way
  // The reset gets a thread of its own because it may have to wait for the held start step, and
  // this thread must stay free to call Release. Whether the reset or the release comes first is
  // left open; both orders must end with the server gone.
  std::thread destroy([this] { server_.reset(); });
  uploader_->Release();
  destroy.join();
  EXPECT_FALSE(server_);
  EXPECT_TRUE(log_.Contains("info Server is now stopped"));
}

TEST_F(ServerTest, ADeferredStopEndsTheSessionsAtOnceAndTheQueueAtTheNextUpdate) {
  MakeServer();
  StartServer();
  StartSession(1);
  server_->Stop(false);
  // The clock stands still: nothing but the stop request moves the server on.
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  // Stopped is the state between the two halves of a deferred stop: the queue has done its part,
  // but the owner has not yet collected it. Update takes the server from here to Initialized and
  // drops the queue.
  EXPECT_EQ(server_->GetState(), State::Stopped);
  EXPECT_TRUE(server_->GetServerQueue());  // the worker is alive until Update
  server_->Update();
  EXPECT_EQ(server_->GetState(), State::Initialized);
  EXPECT_FALSE(server_->GetServerQueue());
}

// A client of its own in process that sends a connection request at once.
zmq::socket_t SendConnectionInit(zmq::context_t& context, const char* name) {
  // The socket is handed back with its request sent and its reply unread. It belongs to the
  // context passed in, so it has to be closed before that context can end.
  zmq::socket_t client(context, zmq::socket_type::req);
  // Without this, a request that was never delivered could keep the context from terminating, and
  // a failed test would hang instead of reporting.
  client.set(zmq::sockopt::linger, 0);
  // An inproc connect may come before the bind: ZeroMQ keeps the message until the address is
  // bound. The early-request test depends on this.
  client.connect("inproc://kestrel");
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(srv::CreateConnectionInitReqDataDirect(builder, "", "", name, ""));
  auto request = transport::MakeRequest(Type::ConnectionInit, transport::MakeTableFrame(builder));
  // An ASSERT macro returns without a value and so cannot be used in a function that returns the
  // socket.
  EXPECT_TRUE(request.send(client));
  return client;
}

// The client's reply type, read in real time only (the test's clock does not move).
std::int32_t ReplyTypeWithoutAClockStep(zmq::socket_t& client) {
  zmq::pollitem_t item{client.handle(), 0, ZMQ_POLLIN, 0};
  // The poll returns the number of ready sockets, so 1 means a reply is there and 0 means the ten
  // seconds ran out. The -1 returned on failure equals none of the expected reply types, so the
  // caller's check fails as well.
  if (zmq::poll(&item, 1, std::chrono::seconds(10)) != 1) {
    ADD_FAILURE() << "a request waits for a clock step";
    return -1;
  }
  zmq::multipart_t reply;
  if (!reply.recv(client) || reply.size() < 2) {
    ADD_FAILURE() << "no whole reply";
    return -1;
  }
  // The type is the frame before the last, counted from the end so that leading frames do not
  // matter: with two frames it is index 0, with three it is index 1. A frame that holds no valid
  // integer also gives -1.
  return transport::ReadInt32Frame(reply[reply.size() - 2]).value_or(-1);
}

TEST_F(ServerTest, RequestsAreAnsweredWhenTheyComeWithTheClockStandingStill) {
  MakeServer();
  StartServer();
  // Several clients at once: the reply to one may take in the news of the
  // next request, which must be answered all the same.
  for (int round = 0; round < 3; ++round) {
    std::vector<zmq::socket_t> clients;
    for (int i = 0; i < 4; ++i) {
      // All four requests are out before the first reply is read, so they can pile up at the
      // server. Over three rounds that makes twelve requests, and losing the wake-up for one of
      // them leaves its client waiting.
      clients.push_back(SendConnectionInit(*context_, "still"));
    }
    for (auto& client : clients) {
      EXPECT_EQ(ReplyTypeWithoutAClockStep(client), 0);
    }
  }
}

TEST_F(ServerTest, ARequestSentBeforeTheServerBoundIsAnswered) {
  MakeServer();
  // In process the client connects and sends as soon as Start returns, while
  // the start step may still be on its way to the bind.
  uploader_->HoldPendingJson();
  ASSERT_TRUE(server_->Start());
  uploader_->WaitUntilHeld();
  // The start step is still held here, so this request is on its way before the server has bound
  // its address.
  auto early = SendConnectionInit(*context_, "early");
  uploader_->Release();
  // The flush waits for the released start step to get through, so the reply is read from a server
  // that is up.
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  EXPECT_EQ(ReplyTypeWithoutAClockStep(early), 0);
}

TEST_F(ServerTest, TheServersQueueSleepsUntilARequestComes) {
  MakeServer();
  StartServer();
  const auto& queue = server_->GetServerQueue();
  // The count is taken after the start, so the jobs of the start itself stay out of the
  // difference.
  const std::uint64_t before = queue->GetRunCount();
  for (int step = 0; step < 10; ++step) {
    Advance(100);  // a second; each step's flush runs one marker job
  }
  // One marker job a step, and a wake or two for the request socket's own edges after
  // its bind, which the watch's thread may hand on late on a busy machine; a queue that
  // ticked every 40 ms ran about 20 in this second.
  EXPECT_LE(queue->GetRunCount() - before, 13u);
  // And it still answers.
  EXPECT_EQ(TypeOf(ConnectionInit("", "", "awake", "")), 0);
}

TEST_F(ServerTest, ConnectionInitKeepsTheFirstNameAndTheLastToken) {
  MakeServer();
  StartServer();
  // The arguments are token, platform address, client name and app version, in that order.
  const auto reply = ConnectionInit("token-1", "https://collector.example", "first", "2.0");
  ASSERT_EQ(TypeOf(reply), 0);
  const auto* table = ReplyTable<srv::ConnectionInitRepData>(reply);
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->protocolVersion()->str(), "0.1.0.0");
  EXPECT_EQ(table->kestrelVersion()->str(), table->serverVersion()->str());
  EXPECT_TRUE(table->kestrelVersion()->str().starts_with("v1.5.0-"));

  // Another name, an empty token and an empty version: the name and the version of the first
  // request stay, while the token is replaced even by an empty one.
  ConnectionInit("", "https://collector.example", "second", "");
  Advance(40);
  EXPECT_EQ(server_->GetClientName(), "first");
  EXPECT_EQ(server_->GetAppVersion(), "2.0");
  EXPECT_EQ(uploader_->Token(), "");
  EXPECT_EQ(server_->GetPlatformAddress(), "https://collector.example");
  // The token is a credential and has to stay out of the log.
  EXPECT_FALSE(log_.Contains("token-1"));

  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(srv::CreateRefreshAccessTokenReqDataDirect(builder, "token-2"));
  EXPECT_EQ(TypeOf(Request(Type::RefreshAccessToken, builder)), 7);
  // The new token is already with the uploader when the reply arrives; no clock step is needed.
  EXPECT_EQ(uploader_->Token(), "token-2");
}

TEST_F(ServerTest, PlainHttpPlatformAddressIsRefused) {
  MakeServer();
  StartServer();
  ConnectionInit("secret", "http://collector.example", "app", "1");
  // The refused address is not stored at all, so the getter has no value to give.
  EXPECT_FALSE(server_->GetPlatformAddress());
  EXPECT_TRUE(log_.Contains("Platform address refused"));
}

TEST_F(ServerTest, SessionStartRepliesWithIdsEndpointAndHeartbeat) {
  MakeServer();
  StartServer();
  // Both replies are kept in variables because a FlatBuffers table is read in place: the pointers
  // a and b are good only while the message bytes live.
  const auto first = StartSession(7);
  const auto second = StartSession(8);
  const auto* a = ReplyTable<ses::StartRepData>(first);
  const auto* b = ReplyTable<ses::StartRepData>(second);
  ASSERT_TRUE(a && b);
  // Session ids are given out by the server from 0 upwards, while the request id is the client's
  // own number sent back, so that it can match replies to requests.
  EXPECT_EQ(a->sessionId(), 0);
  EXPECT_EQ(b->sessionId(), 1);
  EXPECT_EQ(a->requestId(), 7);
  EXPECT_EQ(b->requestId(), 8);
  EXPECT_TRUE(a->success());
  // Each session has an address of its own, with the session id at the end.
  EXPECT_EQ(a->socketAddress()->str(), "inproc://kestrel_session_0");
  EXPECT_NE(a->sessionUuid()->str(), b->sessionUuid()->str());
  // The text form of a UUID has 32 hex digits and 4 hyphens.
  EXPECT_EQ(a->sessionUuid()->str().size(), 36U);
  ASSERT_NE(a->heartbeat(), nullptr);
  EXPECT_TRUE(a->heartbeat()->enabled());
  EXPECT_EQ(a->heartbeat()->maxLostHeartbeats(), 10U);
  EXPECT_FLOAT_EQ(a->heartbeat()->intervalSec(), 1.0F);
  // One upload chain for each of the two sessions.
  EXPECT_EQ(uploadQueue_->Chains(), 2);
  EXPECT_EQ(server_->GetClientProcessId(), 4242);
  EXPECT_EQ(server_->GetClientVersion(), "client-1.0");
}

TEST_F(ServerTest, SessionStartWithoutDeviceIsRefused) {
  MakeServer();
  StartServer();
  devices_->SetCurrentDevice(std::nullopt);
  const auto reply = StartSession(3);
  const auto* table = ReplyTable<ses::StartRepData>(reply);
  ASSERT_NE(table, nullptr);
  // A refusal is still a complete reply: it carries the request id, so the client knows which
  // start failed, and no upload chain is opened for it.
  EXPECT_FALSE(table->success());
  EXPECT_EQ(table->requestId(), 3);
  EXPECT_EQ(uploadQueue_->Chains(), 0);
  // The next session still gets id 0.
  devices_->SetCurrentDevice(lumaro::test::FakeDeviceManager::SineDevice());
  // A refused start does not use up an id. The temporary reply lives until the end of this
  // statement, long enough to read the id from it.
  EXPECT_EQ(ReplyTable<ses::StartRepData>(StartSession(4))->sessionId(), 0);
}

TEST_F(ServerTest, SessionStopOfUnknownSessionRepliesNotStopped) {
  MakeServer();
  StartServer();
  const auto reply = StopSession(5);
  const auto* table = ReplyTable<ses::StopRepData>(reply);
  ASSERT_NE(table, nullptr);
  // The id asked for comes back even though no such session exists, and the attempt counts as a
  // warning, not an error.
  EXPECT_EQ(table->sessionId(), 5);
  EXPECT_FALSE(table->stopped());
  EXPECT_TRUE(log_.Contains("warning Session is not running, nothing to stop"));
}

TEST_F(ServerTest, DeviceRequestsReachTheDeviceManager) {
  MakeServer();
  StartServer();
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateRequestDevicesReqData(builder, 5));
  EXPECT_EQ(TypeOf(Request(Type::RequestDevices, builder)), 3);
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::SinWave));
  EXPECT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
  builder.Finish(dev::CreateConnectDeviceReqDataDirect(builder, "1000005"));
  EXPECT_EQ(TypeOf(Request(Type::ConnectDevice, builder)), 5);
  builder.Finish(dev::CreateDisconnectDeviceReqDataDirect(builder, "1000005"));
  EXPECT_EQ(TypeOf(Request(Type::DisconnectDevice, builder)), 6);
  // Four requests make five calls: choosing a type first releases the current device and then
  // initializes the new one.
  EXPECT_EQ(devices_->Calls(), (std::vector<std::string>{"ScanForDevices 5", "ReleaseCurrentDevice", "Initialize 100",
                                                         "ConnectDevice 1000005", "DisconnectDevice 1000005"}));
  EXPECT_TRUE(log_.Contains("info Initializing EEG Device: SineWave"));
}

TEST_F(ServerTest, IgnoredDeviceTypeChoiceIsOnlyAcknowledged) {
  // The settings are in place before the server is made and stay until the test ends.
  ScopedServerConfig config({{"heartbeatEnabled", true},
                             {"heartbeatIntervalSec", 1.0},
                             {"maxLostHeartbeats", 10},
                             {"ignoreClientDeviceType", true}});
  MakeServer();
  StartServer();
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, dev::DeviceType::Noise));
  EXPECT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
  // Not even the release of the current device may happen when the choice is ignored.
  EXPECT_TRUE(devices_->Calls().empty());
}

TEST_F(ServerTest, SocketFailureAtStartStopsTheServerCleanly) {
  MakeServer();
  zmq::socket_t squatter(*context_, zmq::socket_type::rep);
  squatter.set(zmq::sockopt::linger, 0);
  // Takes the server's own in-process address, so the bind in the start step must fail.
  squatter.bind("inproc://kestrel");
  // Start still returns true, because the bind happens later on the queue. The failure shows only
  // in the log and in the state.
  ASSERT_TRUE(server_->Start());
  ASSERT_TRUE(lumaro::test::Flush(*server_->GetServerQueue()));
  EXPECT_TRUE(log_.Contains("error Kestrel internal error: "));
  // The log says which address was taken.
  EXPECT_TRUE(log_.Contains("error Cannot bind inproc://kestrel: Address already in use"));
  // The server ends itself after the failure, but as with a deferred stop it takes Update to bring
  // it back to Initialized, so the wait calls it each time round.
  EXPECT_TRUE(WaitUntil([&] {
    server_->Update();
    return server_->GetState() == State::Initialized;
  }));
  EXPECT_FALSE(server_->GetServerQueue());
  // The address must be free before the next start, or that bind would fail like the first.
  kestrel::session::UnbindAndClose(squatter);
  StartServer();  // and it can start again
  EXPECT_EQ(TypeOf(ConnectionInit("", "", "x", "")), 0);
}

TEST_F(ServerTest, UnknownDeviceTypeLeavesTheDeviceAlone) {
  MakeServer();
  StartServer();
  flatbuffers::FlatBufferBuilder builder;
  // The value is cast because it matches no device type the server knows. The request is
  // acknowledged as usual, but the current device is not released.
  builder.Finish(dev::CreateChooseDeviceTypeReqData(builder, static_cast<dev::DeviceType>(5)));
  EXPECT_EQ(TypeOf(Request(Type::ChooseDeviceType, builder)), 4);
  EXPECT_TRUE(devices_->Calls().empty());
  EXPECT_TRUE(log_.Contains("Unknown device type matching"));
}

TEST_F(ServerTest, ChangeDeviceModeMapsEveryWireMode) {
  MakeServer();
  StartServer();
  flatbuffers::FlatBufferBuilder builder;
  for (std::uint8_t mode = 0; mode <= 9; ++mode) {
    builder.Finish(dev::CreateChangeDeviceModeReqDataDirect(builder, "ignored", mode));
    EXPECT_EQ(TypeOf(Request(Type::ChangeDeviceMode, builder)), 8);
  }
  std::vector<std::string> expected;
  // Listed by wire mode from 0 to 8: wire 0 sets 1, wire 3 sets 2, wire 4 sets 64 and wire 8 sets
  // 3. Ten requests are sent and nine calls expected.
  for (const int mode : {1, 4, 8, 2, 64, 128, 16, 32, 3}) {
    expected.push_back("SetOperationMode " + std::to_string(mode));
  }
  EXPECT_EQ(devices_->Calls(), expected);  // mode 9 changes nothing
}

TEST_F(ServerTest, EveryRequestGetsAReply) {
  MakeServer();
  StartServer();
  // Unknown type, wrong frame count, a table that does not verify, and
  // requests for a session that does not exist.
  flatbuffers::FlatBufferBuilder builder;
  // A ZeroMQ req socket may not send again until its reply is in, so a request left unanswered
  // would block its client. This first case uses a type that the server itself broadcasts but does
  // not accept as a request.
  builder.Finish(transport::CreateEmptyData(builder));
  EXPECT_EQ(TypeOf(Request(Type::DeviceStateUpdate, builder)), 10);
  EXPECT_TRUE(log_.Contains("critical Kestrel server received unknown request!"));

  zmq::multipart_t threeFrames;
  threeFrames.addstr("a");
  threeFrames.addstr("b");
  threeFrames.addstr("c");
  EXPECT_EQ(RequestRaw(std::move(threeFrames)).size(), 2U);
  EXPECT_TRUE(log_.Contains("critical Kestrel internal error: received message is not valid!"));

  zmq::multipart_t garbage;
  garbage.add(transport::MakeInt32Frame(1));
  garbage.addstr("\x10\x00\x00\x00garbage");
  const auto refused = RequestRaw(std::move(garbage));
  ASSERT_NE(ReplyTable<ses::StartRepData>(refused), nullptr);
  // The refusal comes as a proper start reply with success false, so a client can read it the same
  // way as any other.
  EXPECT_FALSE(ReplyTable<ses::StartRepData>(refused)->success());

  builder.Finish(ses::CreateExtraReqDataDirect(builder, 99, "{}"));
  EXPECT_EQ(TypeOf(Request(Type::SessionExtra, builder)), 9);
  builder.Finish(ses::CreateUserActivityReqData(builder, 99, 1));
  EXPECT_EQ(TypeOf(Request(Type::UserActivity, builder)), 12);
  builder.Finish(ses::CreateConfigReqData(builder, 99, true, true));
  EXPECT_EQ(TypeOf(Request(Type::SessionConfig, builder)), 13);
  // One error for each of the three requests above, though all three were answered with their
  // normal reply type.
  EXPECT_EQ(log_.Count("error Kestrel error: No session with id 99"), 3U);
  // And the channel is still usable.
  EXPECT_EQ(TypeOf(ConnectionInit("", "", "x", "")), 0);
}

TEST_F(ServerTest, DeviceEventsBecomeBroadcasts) {
  MakeServer();
  StartServer();
  // A pub socket drops messages for which no subscription has reached it yet, so broadcasts must
  // be known to arrive before the first event is fired.
  WarmUpBroadcasts();
  auto& bus = server_->GetBus();

  bus.FireEvent<event::Event::DeviceModeChanged>(
      std::make_shared<const device::DeviceModeEvent>(device::DeviceModeEvent{"1000005", 64}));
  auto mode = NextBroadcastOf(Type::ChangeDeviceMode);
  ASSERT_TRUE(mode);
  // The first frame is the topic, by which subscribers filter; type and table follow it.
  EXPECT_EQ((*mode)[0].to_string(), "kestrel.device");
  EXPECT_EQ(ReplyTable<dev::ChangeDeviceModeRepData>(*mode)->mode(), 0);
  // This is not simply the request mapping reversed: wire mode 4 asks for 64, yet 64 alone is
  // reported as 0. In 66, which is 64 + 2, the 2 decides, so it gives 3 just as 2 does.
  for (const auto& [op, wire] : std::vector<std::pair<int, int>>{{3, 8}, {4, 1}, {8, 2}, {2, 3}, {66, 3}, {1, 0}}) {
    bus.FireEvent<event::Event::DeviceModeChanged>(
        std::make_shared<const device::DeviceModeEvent>(device::DeviceModeEvent{"1000005", op}));
    auto next = NextBroadcastOf(Type::ChangeDeviceMode);
    ASSERT_TRUE(next);
    EXPECT_EQ(ReplyTable<dev::ChangeDeviceModeRepData>(*next)->mode(), wire) << op;
  }

  bus.FireEvent<event::Event::ConnectionStateChanged>(
      std::make_shared<const device::DeviceConnectionState>(device::DeviceConnectionState{"1000005", 1}));
  auto connected = NextBroadcastOf(Type::ConnectDevice);
  ASSERT_TRUE(connected);
  const auto* connectedTable = ReplyTable<dev::ConnectionStateDeviceRepData>(*connected);
  EXPECT_EQ(connectedTable->state(), 1);
  // The event holds just an id and a state, so the server has to add the channel names itself.
  ASSERT_EQ(connectedTable->channelNames()->size(), 4U);
  EXPECT_EQ(connectedTable->channelNames()->Get(0)->str(), "O1");

  // The state picks the message type: 1 went out as ConnectDevice, 2 goes out as DisconnectDevice
  // with the state kept in the table.
  bus.FireEvent<event::Event::ConnectionStateChanged>(
      std::make_shared<const device::DeviceConnectionState>(device::DeviceConnectionState{"1000005", 2}));
  auto failed = NextBroadcastOf(Type::DisconnectDevice);
  ASSERT_TRUE(failed);
  const auto* failedTable = ReplyTable<dev::ConnectionStateDeviceRepData>(*failed);
  EXPECT_EQ(failedTable->state(), 2);
  // A vector left out of a FlatBuffers table reads back as null. An empty one is sent instead, so
  // clients can loop over it without a null check.
  ASSERT_NE(failedTable->channelNames(), nullptr);
  EXPECT_EQ(failedTable->channelNames()->size(), 0U);

  bus.FireEvent<event::Event::DeviceListReady>(std::make_shared<const device::DeviceListResult>(
      std::vector<device::DeviceInfo>{{"1000005", "sin-wave device", device::DeviceType::SinWave}}));
  auto list = NextBroadcastOf(Type::RequestDevices);
  ASSERT_TRUE(list);
  const auto* listTable = ReplyTable<dev::DeviceList>(*list);
  ASSERT_EQ(listTable->devices()->size(), 1U);
  EXPECT_EQ(listTable->devices()->Get(0)->type(), dev::DeviceType::SinWave);
  EXPECT_EQ(listTable->failReason(), 0);

  // A failed scan uses the same message type as a good one; a fail reason other than 0 tells them
  // apart, and the device list is present but empty.
  bus.FireEvent<event::Event::DeviceListReady>(std::make_shared<const device::DeviceListResult>(
      std::unexpected(static_cast<device::DeviceLocatorFailReason>(2))));
  auto failure = NextBroadcastOf(Type::RequestDevices);
  ASSERT_TRUE(failure);
  EXPECT_EQ(ReplyTable<dev::DeviceList>(*failure)->failReason(), 2);
  ASSERT_NE(ReplyTable<dev::DeviceList>(*failure)->devices(), nullptr);
  EXPECT_EQ(ReplyTable<dev::DeviceList>(*failure)->devices()->size(), 0U);
}

TEST_F(ServerTest, DeviceStateBroadcastLeavesResistancesOutForStatusTwo) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  const auto fire = [&] {
    // The same event is built on each call, with two resistances and no battery charge, so a
    // difference between two broadcasts can come only from the current device.
    server_->GetBus().FireEvent<event::Event::DeviceStateChanged>(std::make_shared<const device::DeviceStateData>(
        "1000005", true, "0000", "sine", 0, 4, std::vector<std::string>{"O1", "O2"},
        std::vector<float>{200000.0F, 200000.0F}, std::optional<std::uint8_t>{}));
    return NextBroadcastOf(Type::DeviceStateUpdate);
  };
  auto state = fire();
  ASSERT_TRUE(state);
  const auto* table = ReplyTable<dev::DeviceState>(*state);
  EXPECT_EQ(table->deviceId()->str(), "1000005");
  EXPECT_EQ(table->firmwareVersion()->str(), "sine");
  EXPECT_EQ(table->serialNumber()->str(), "0000");
  EXPECT_EQ(table->connectionState(), 1);
  EXPECT_EQ(table->mode(), 4);
  EXPECT_EQ(table->resistances()->size(), 2U);
  // The event has no charge, and the table carries that as 0.
  EXPECT_EQ(table->batteryCharge(), 0);

  auto device = lumaro::test::FakeDeviceManager::SineDevice();
  device.status = 2;
  devices_->SetCurrentDevice(device);
  auto withoutResistances = fire();
  ASSERT_TRUE(withoutResistances);
  // The event still holds two resistances; it is the device's status of 2 that keeps them out.
  EXPECT_EQ(ReplyTable<dev::DeviceState>(*withoutResistances)->resistances()->size(), 0U);
}

TEST_F(ServerTest, StreamsAreBroadcastOnlyWhileSwitchedOn) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  auto& bus = server_->GetBus();
  const auto switchStream = [&](Type type, bool enable) {
    flatbuffers::FlatBufferBuilder builder;
    builder.Finish(dev::CreateStreamReqData(builder, enable));
    EXPECT_EQ(TypeOf(Request(type, builder)), static_cast<int>(type));
  };
  // Three samples of two channels each, with one time point per sample.
  const auto eeg = std::make_shared<const event::EEGTimeData>(
      event::EEGTimeData{"1000005", {{1.0F, 2.0F}, {3.0F, 4.0F}, {5.0F, 6.0F}}, {10, 20, 30}});

  // Nobody has switched the stream on yet, so this block must be lost. If it got out,
  // NextBroadcast below would take it and the wanted block would turn up as an extra one.
  bus.FireEvent<event::Event::EEGData>(eeg);
  switchStream(Type::EEGRequest, true);
  switchStream(Type::EEGRequest, true);  // one subscription only
  bus.FireEvent<event::Event::EEGData>(eeg);
  auto block = NextBroadcast();
  ASSERT_TRUE(block);
  ASSERT_EQ(TypeOf(*block), 14);
  const auto* table = ReplyTable<dev::EEGTimedData>(*block);
  ASSERT_EQ(table->channels()->size(), 2U);
  // The broadcast is turned round to one list per channel: channel 1, sample 2 is the second value
  // of the third sample, 6.0.
  EXPECT_EQ(table->channels()->Get(1)->samples()->Get(2), 6.0F);
  EXPECT_EQ(table->timePoints()->Get(2), 30);
  EXPECT_EQ(BroadcastTypesBeforeSentinel(), std::vector<std::int32_t>{});  // broadcast once, not twice

  switchStream(Type::EEGRequest, false);
  bus.FireEvent<event::Event::EEGData>(eeg);
  EXPECT_EQ(BroadcastTypesBeforeSentinel(), std::vector<std::int32_t>{});

  switchStream(Type::PPGRequest, true);
  bus.FireEvent<event::Event::PPGData>(eeg);
  auto ppg = NextBroadcastOf(Type::PPGDataUpdate);
  ASSERT_TRUE(ppg);
  // PPG events use the same data type, but the broadcast has a single row of values taken from the
  // first channel: value 1 is the 3.0 of the sample {3, 4}.
  EXPECT_EQ(ReplyTable<transport::cardio::PPGTimedData>(*ppg)->values()->Get(1), 3.0F);

  switchStream(Type::MEMSRequest, true);
  bus.FireEvent<event::Event::MotionData>(std::make_shared<const event::MEMSTimeData>(
      event::MEMSTimeData{{mems::MEMSData{{1, 2, 3}, {4, 5, 6}}}, {12345}}));
  auto motion = NextBroadcastOf(Type::MEMSDataUpdate);
  ASSERT_TRUE(motion);
  const auto* motionTable = ReplyTable<transport::MEMS::MEMSTimedData>(*motion);
  // Motion time points go out divided by ten with the remainder dropped, 12345 becoming 1234,
  // whereas the EEG time point 30 above went out unchanged.
  EXPECT_EQ(motionTable->timePoints()->Get(0), 1234);
  EXPECT_EQ(motionTable->samples()->Get(0)->gyroscope()->z(), 6.0F);
}

TEST_F(ServerTest, RefusedTokensAskTheClientOnce) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  ConnectionInit("token", "https://collector.example", "app", "1");
  // The test takes the callback given to the uploader and calls it itself, playing an upload that
  // the platform turned down.
  const auto refuse = uploader_->PendingJsonCallback();
  refuse(std::unexpected(std::make_exception_ptr(concurrency::detail::InvalidTokenError())));
  refuse(std::unexpected(std::make_exception_ptr(concurrency::detail::InvalidTokenError())));
  // The first refusal clears the token and broadcasts one request for a new one. The second finds
  // that request still open and leaves only the warning.
  EXPECT_EQ(BroadcastTypesBeforeSentinel(),
            std::vector<std::int32_t>{static_cast<std::int32_t>(Type::RefreshAccessToken)});
  EXPECT_EQ(log_.Count("warning Refresh access token request ignored"), 1U);
  EXPECT_EQ(uploader_->Token(), "");
}

TEST_F(ServerTest, ClientMarksAreBroadcastOnChangeOnly) {
  MakeServer();
  StartServer();
  WarmUpBroadcasts();
  // The id is copied out at once, since the reply it is read from is gone after this statement.
  const auto id = ReplyTable<ses::StartRepData>(StartSession(1))->sessionId();
  flatbuffers::FlatBufferBuilder builder;
  // The last mark, a change, comes back after whatever the ones before it caused.
  for (const std::uint8_t activity : {3, 3, 0, 5}) {
    builder.Finish(ses::CreateUserActivityReqData(builder, id, activity));
    // A repeated mark is acknowledged like any other; only its broadcast is left out.
    EXPECT_EQ(TypeOf(Request(Type::UserActivity, builder)), 12);
  }
  std::vector<int> marks;
  // The empty check comes first because back() on an empty vector is undefined. Reading on until
  // the 5 collects any surplus broadcast of the second 3 too, which the comparison below would
  // then show.
  while (marks.empty() || marks.back() != 5) {
    const auto mark = NextBroadcastOf(Type::UserActivity);
    ASSERT_TRUE(mark);
    marks.push_back(ReplyTable<ses::MarkerRepData>(*mark)->activity());
  }
  // 3, 3, 0, 5 becomes 3, 0, 5: the first mark counts as a change, and so does going back to 0.
  EXPECT_EQ(marks, (std::vector<int>{3, 0, 5}));
}

}  // namespace
}  // namespace kestrel::session
