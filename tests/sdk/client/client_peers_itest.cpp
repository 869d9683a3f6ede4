// The client classes against scripted peers: a fake stand-alone server (REP,
// PUB) and a fake server session (ROUTER), both on loopback TCP behind CURVE.
#include <chrono>
#include <functional>
#include <optional>

#include <gtest/gtest.h>

#include "Include/Core/queue_clock.h"
#include "Source/Session/protocol.h"
#include "client/client.h"
#include "client/client_exceptions.h"
#include "client/client_private.h"
#include "client/device.h"
#include "client/device_locator.h"
#include "client/nfb_calibrator.h"
#include "client/nfb_calibrator_private.h"
#include "client/session.h"
#include "client/session_private.h"
#include "nfb_calibrator_generated.h"
#include "sdk/client/client_peers_fixture.h"
#include "sdk/session/log_capture.h"
#include "session_eeg_generated.h"
#include "support/fake_server_peer.h"
#include "support/temp_dir.h"
#include "support/test_classifier.h"

namespace kestrel::client {
namespace {

using Type = KestrelMessageType;
using transport::InterfaceID;
namespace dev = transport::device;
namespace ses = transport::session;
namespace srv = transport::server;

// One request may be outstanding at a time. The fake server holds back each reply to show what the
// client queues meanwhile, and each reply then releases exactly one waiting request.
TEST_F(ClientPeers, RequestsWaitInLockstepAndTheQueueHoldsAHundred) {
  client_.Connect(server_.RequestEndpoint(), kToken);
  const auto init = NextRequest();
  ASSERT_TRUE(init);
  // Frame 0 of a request is its type code and frame 1 the FlatBuffers table.
  const auto* table = transport::ReadTable<srv::ConnectionInitReqData>(transport::FrameBytes((*init)[1]));
  EXPECT_EQ(table->accessToken()->str(), kToken);
  EXPECT_EQ(table->clientName()->str(), "peer-test");
  EXPECT_EQ(table->appVersion()->str(), "unknown");

  // Two more while the handshake's reply is outstanding: both wait.
  client_.RefreshToken("second");
  client_.RefreshToken("third");
  EXPECT_EQ(client_.GetImpl()->GetQueuedRequestCount(), 2U);
  EXPECT_FALSE(server_.HasRequest(std::chrono::milliseconds(50)));

  // The reply releases the second at once, then Connected fires.
  std::size_t queuedWhenConnected = 99;
  // Reads the queue at the moment of the event: two were waiting and the reply released one, so 1
  // is left. The starting value of 99 makes the check fail if the event never comes.
  client_.GetOnConnectedEvent() = [&](Client& c) { queuedWhenConnected = c.GetImpl()->GetQueuedRequestCount(); };
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(srv::CreateConnectionInitRepDataDirect(builder, "0.1.0.0", "server-1", "server-1"));
  server_.Reply(Type::ConnectionInit, builder);
  ASSERT_TRUE(PumpUntil([&] { return client_.IsConnected(); }));
  EXPECT_EQ(queuedWhenConnected, 1U);
  EXPECT_EQ(client_.GetKestrelVersion(), "server-1");
  auto second = NextRequest();
  ASSERT_TRUE(second);
  EXPECT_EQ(
      transport::ReadTable<srv::RefreshAccessTokenReqData>(transport::FrameBytes((*second)[1]))->accessToken()->str(),
      "second");

  // With a reply outstanding the queue keeps 100; the next is dropped.
  for (int i = 0; i < 100; ++i) {
    // The third token is still queued, so 99 fillers bring the queue to 100 and the last filler is
    // already dropped, like the request after the loop.
    client_.RefreshToken("filler");
  }
  EXPECT_EQ(client_.GetImpl()->GetQueuedRequestCount(), 100U);
  client_.RefreshToken("dropped");
  EXPECT_EQ(client_.GetImpl()->GetQueuedRequestCount(), 100U);
  EXPECT_NE(log_->text().find("Sending queue overflow!!!"), std::string::npos);

  // The third goes out after the next reply.
  ReplyEmpty(Type::RefreshAccessToken);
  // Each pass pumps the client first, since it must read the reply before it can send again.
  auto third = server_.NextRequest(std::chrono::milliseconds(0));
  for (int i = 0; i < 5000 && !third; ++i) {
    client_.Update();
    third = server_.NextRequest(std::chrono::milliseconds(1));
  }
  ASSERT_TRUE(third);
  EXPECT_EQ(
      transport::ReadTable<srv::RefreshAccessTokenReqData>(transport::FrameBytes((*third)[1]))->accessToken()->str(),
      "third");
  // No token in any log line, at any level.
  EXPECT_EQ(log_->text().find(kToken), std::string::npos);
  EXPECT_EQ(log_->text().find("second"), std::string::npos);
}

// The two malformed broadcasts go out before the three valid ones, so once three errors have
// arrived the bad messages have been handled too and the log can be checked.
TEST_F(ClientPeers, BroadcastsReachTheirHandlersAndMalformedOnesAreDropped) {
  ConnectClient();
  std::vector<Error> errors;
  client_.GetOnErrorEvent() = [&](Client&, Error error) { errors.push_back(error); };

  // Wrong frame count, then a table that fails the verifier, then a device error.
  zmq::multipart_t twoFrames;
  // A broadcast has three frames: topic, type code and table. This one ends after the code and is
  // logged with 2 frames; the next has all three but an unreadable table, and is logged with 3.
  twoFrames.addstr("kestrel.device");
  twoFrames.add(transport::MakeInt32Frame(11));
  server_.BroadcastRaw(std::move(twoFrames));
  zmq::multipart_t garbage;
  garbage.addstr("kestrel.device");
  garbage.add(transport::MakeInt32Frame(11));
  garbage.addstr("\x05\x00\x00\x00not a table");
  server_.BroadcastRaw(std::move(garbage));
  flatbuffers::FlatBufferBuilder builder;
  // No kind is given, so the schema's default applies and the handler receives the general
  // DeviceError.
  builder.Finish(dev::CreateDeviceErrorDirect(builder, "battery empty"));
  server_.Broadcast(Type::DeviceError, builder);
  // A queue held elsewhere and a recording that falls behind stop nothing: each
  // has a code of its own.
  for (const auto kind : {dev::DeviceErrorKind::UploadsWait, dev::DeviceErrorKind::RecordingFallsBehind}) {
    flatbuffers::FlatBufferBuilder goesOn;
    goesOn.Finish(dev::CreateDeviceErrorDirect(goesOn, "goes on", kind));
    server_.Broadcast(Type::DeviceError, goesOn);
  }

  ASSERT_TRUE(PumpUntil([&] { return errors.size() == 3; }));
  EXPECT_EQ(errors, (std::vector<Error>{Error::DeviceError, Error::UploadsWait, Error::RecordingFallsBehind}));
  const auto text = log_->text();
  EXPECT_NE(text.find("Dropped a malformed broadcast (2 frames)"), std::string::npos);
  EXPECT_NE(text.find("Dropped a malformed broadcast (3 frames)"), std::string::npos);
  EXPECT_NE(text.find("Device error: battery empty"), std::string::npos);
}

TEST_F(ClientPeers, LocatorKeepsTheLastListAndReportsTheFailReason) {
  ConnectClient();
  auto locator = client_.ChooseDeviceType(device::DeviceType::Headband);
  ASSERT_TRUE(NextRequest());
  ReplyEmpty(Type::ChooseDeviceType);
  // A second choice is refused while the first locator exists, even for the same type.
  EXPECT_THROW(client_.ChooseDeviceType(device::DeviceType::Headband), std::runtime_error);

  std::vector<DeviceListResult> results;
  locator.GetOnDevicesEvent() = [&](DeviceLocator&, const DeviceListResult& result) { results.push_back(result); };
  locator.RequestDevices(0);
  const auto request = NextRequest();
  ASSERT_TRUE(request);
  EXPECT_EQ(TypeOf(*request), 3);
  // 0 seconds: a table without fields.
  const auto* scan = transport::ReadTable<dev::RequestDevicesReqData>(transport::FrameBytes((*request)[1]));
  ASSERT_NE(scan, nullptr);
  // FlatBuffers leaves out a scalar that equals its default. The accessor would return 0 either
  // way, so only CheckField can tell an absent field from a stored one.
  EXPECT_FALSE(
      reinterpret_cast<const flatbuffers::Table*>(scan)->CheckField(dev::RequestDevicesReqData::VT_SCANSECONDS));
  ReplyEmpty(Type::RequestDevices);

  flatbuffers::FlatBufferBuilder builder;
  // Both entries carry the same id on purpose: the list is passed on as it came, in order and
  // without merging duplicates.
  std::vector<flatbuffers::Offset<dev::DeviceInfoData>> entries{
      dev::CreateDeviceInfoDataDirect(builder, "dev-1", "first", dev::DeviceType::Buds),
      dev::CreateDeviceInfoDataDirect(builder, "dev-1", "second", dev::DeviceType::Kelvra)};
  builder.Finish(dev::CreateDeviceListDirect(builder, &entries, 0));
  server_.Broadcast(Type::RequestDevices, builder);
  // No list and fail reason 2: the handler gets the reason as an error in place of a list.
  builder.Finish(dev::CreateDeviceListDirect(builder, nullptr, 2));
  server_.Broadcast(Type::RequestDevices, builder);
  ASSERT_TRUE(PumpUntil([&] { return results.size() == 2; }));
  ASSERT_TRUE(results[0].has_value());
  ASSERT_EQ(results[0]->size(), 2U);
  EXPECT_EQ(results[0]->front().name, "first");
  ASSERT_FALSE(results[1].has_value());
  EXPECT_EQ(static_cast<int>(results[1].error()), 2);

  // The failed scan emptied the list: the device is named after the locator's type.
  auto device = locator.CreateDevice("dev-1");
  EXPECT_EQ(device.GetInfo().name, "Headband");
  // The emptied list cannot be the cause of this refusal, because dev-1 was created from it just
  // before; the difference is that a device now exists.
  EXPECT_THROW(locator.CreateDevice("dev-2"), std::runtime_error);
}

// Installing a data handler is what makes a stream wanted, so the handlers set before Connect
// decide which stream requests follow it and which are undone on Disconnect.
TEST_F(ClientPeers, DeviceRequestsItsWantedStreamsAndReadsItsBroadcasts) {
  ConnectClient();
  auto locator = client_.ChooseDeviceType(device::DeviceType::Headband);
  ASSERT_TRUE(NextRequest());
  ReplyEmpty(Type::ChooseDeviceType);
  auto device = locator.CreateDevice("dev-1");
  EXPECT_THROW((void)device.GetFirmwareVersion(), ClientException);

  std::vector<Resistance> resistances;
  std::vector<DeviceConnectionState> states;
  // An empty handler is enough to request the stream. No PPG handler is set, so no PPG request may
  // appear among the codes.
  device.GetOnEEGDataEvent() = [](Device&, const EEGTimedData&) {};
  device.GetOnMEMSDataEvent() = [](Device&, const mems::MEMSTimedData&) {};
  device.GetOnResistancesEvent() = [&](Device&, const Resistance& r) { resistances.push_back(r); };
  device.GetOnConnectionStateChangedEvent() = [&](Device&, DeviceConnectionState s) { states.push_back(s); };

  // Connect, then the motion and EEG stream requests, one reply at a time.
  device.Connect();
  std::vector<std::int32_t> sent;
  // Answers each request with an empty reply of the same type, which lets the client send its next
  // one. The limit is compared with the total size of sent, not with the number of new requests.
  const auto drain = [&](std::size_t count) {
    while (sent.size() < count) {
      client_.Update();
      if (auto request = server_.NextRequest(std::chrono::milliseconds(1))) {
        sent.push_back(TypeOf(*request));
        ReplyEmpty(static_cast<Type>(sent.back()));
      }
    }
  };
  drain(3);
  // 5 is the connect request, 19 the motion stream and 17 the EEG stream.
  EXPECT_EQ(sent, (std::vector<std::int32_t>{5, 19, 17}));

  flatbuffers::FlatBufferBuilder builder;
  std::vector<std::string> names{"T3", "T4"};
  builder.Finish(dev::CreateConnectionStateDeviceRepDataDirect(builder, "dev-1", 1, nullptr));
  server_.Broadcast(Type::ConnectDevice, builder);
  // Carries another device's id and is there to be ignored: the two states expected below belong
  // to the dev-1 messages before and after it.
  builder.Finish(dev::CreateConnectionStateDeviceRepDataDirect(builder, "other", 2, nullptr));
  server_.Broadcast(Type::DisconnectDevice, builder);
  std::vector<float> values{1000.0F, 2000.0F, 3000.0F};
  // FlatBuffers cannot create strings or vectors while a table is open. Arguments are evaluated
  // before CreateDeviceState opens its table, so creating them inside the call is allowed.
  auto nameOffsets = builder.CreateVectorOfStrings(names);
  builder.Finish(dev::CreateDeviceState(builder, 0, builder.CreateString("dev-1"), 1, 0, builder.CreateString("fw-1"),
                                        0, 0, nameOffsets, builder.CreateVector(values), 80));
  server_.Broadcast(Type::DeviceStateUpdate, builder);
  // Sent last, so that when this state arrives the firmware, battery and resistance values sent
  // before it have been read as well.
  builder.Finish(dev::CreateConnectionStateDeviceRepDataDirect(builder, "dev-1", 2, nullptr));
  server_.Broadcast(Type::DisconnectDevice, builder);
  ASSERT_TRUE(PumpUntil([&] { return states.size() == 2; }));
  EXPECT_EQ(states, (std::vector<DeviceConnectionState>{1, 2}));
  EXPECT_FALSE(device.IsConnected());
  EXPECT_EQ(device.GetFirmwareVersion(), "fw-1");
  EXPECT_EQ(device.GetBatteryCharge(), 80);
  ASSERT_EQ(resistances.size(), 1U);
  // A value beyond the channel names gets an empty name.
  EXPECT_EQ(resistances[0], (Resistance{{"T3", 1000.0F}, {"T4", 2000.0F}, {"", 3000.0F}}));

  // Disconnect: motion off, EEG off, then the disconnect; PPG was never wanted.
  device.Disconnect();
  // sent still holds the three connect codes; without clearing it drain(3) would return at once.
  sent.clear();
  drain(3);
  EXPECT_EQ(sent, (std::vector<std::int32_t>{19, 17, 6}));
}

// Covers both ways a reply can refuse, then a regular stop. Both sessions add to the same errors
// list, so the refused stop is expected as its second entry.
TEST_F(ClientPeers, StartAndStopRepliesDriveTheSession) {
  auto [locator, device] = ConnectWithDevice();

  // A refused start leaves the session stopped after error 1.
  auto refused = client_.CreateSession(device);
  std::vector<SessionError> errors;
  refused.GetOnErrorEvent() = [&](Session& s, SessionError e) {
    errors.push_back(e);
    // Checked inside the handler: the state has already changed when the error is reported.
    EXPECT_EQ(s.GetSessionState(), SessionState::Stopped);
  };
  refused.Start();
  auto start = NextRequest();
  ASSERT_TRUE(start);
  // The table is read in place and request points into the message, so start must stay alive until
  // requestId has been used.
  const auto* request = transport::ReadTable<ses::StartReqData>(transport::FrameBytes((*start)[1]));
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(ses::CreateStartRepDataDirect(builder, 0, "", false, 0, "", request->requestId()));
  server_.Reply(Type::SessionStart, builder);
  ASSERT_TRUE(PumpUntil([&] { return !errors.empty(); }));
  EXPECT_EQ(errors, std::vector<SessionError>{SessionError::StartRefused});

  auto session = client_.CreateSession(device);
  std::vector<int> order;
  std::vector<TimedActivity> report;
  session.GetOnErrorEvent() = [&](Session&, SessionError e) { errors.push_back(e); };
  // The pushed numbers record the order of the two stop events: the report has to come before the
  // plain stopped event.
  session.GetOnSessionStoppedWithReportEvent() = [&](Session&, const std::vector<TimedActivity>& a) {
    report = a;
    order.push_back(1);
  };
  session.GetOnSessionStoppedEvent() = [&](Session&) { order.push_back(2); };
  StartSession(session);
  EXPECT_EQ(session.GetSessionID(), 42);
  EXPECT_EQ(session.GetSessionUUID(), "uuid-1");

  // A refused stop: error 2, still stopping.
  session.Stop();
  auto stop = NextRequest();
  ASSERT_TRUE(stop);
  EXPECT_EQ(TypeOf(*stop), 2);
  // The id matches the running session and false refuses the stop.
  builder.Finish(ses::CreateStopRepData(builder, 42, false));
  server_.Reply(Type::SessionStop, builder);
  ASSERT_TRUE(PumpUntil([&] { return errors.size() == 2; }));
  EXPECT_EQ(errors.back(), SessionError::StopRefused);
  EXPECT_EQ(session.GetSessionState(), SessionState::Stopping);

  // The stop report: three activities in order, then stopped.
  std::vector<flatbuffers::Offset<ses::TimedActivityData>> marks{ses::CreateTimedActivityData(builder, 10, 1),
                                                                 ses::CreateTimedActivityData(builder, 20, 2),
                                                                 ses::CreateTimedActivityData(builder, 30, 3)};
  // This broadcast, not the reply to the stop request, is what completes the stop: after the
  // refused reply the session was still Stopping.
  builder.Finish(ses::CreateUserActivityReportDirect(builder, 42, &marks));
  server_.Broadcast(Type::SessionStop, builder);
  // Waits for the first of the two events only. The check for both still holds because they fire
  // within the same Update.
  ASSERT_TRUE(PumpUntil([&] { return !order.empty(); }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  ASSERT_EQ(report.size(), 3U);
  EXPECT_EQ(report[2].timestamp, 30);
  EXPECT_EQ(static_cast<int>(report[1].activity), 2);
  EXPECT_EQ(session.GetSessionState(), SessionState::Stopped);
  // A stopped session gives up its identity: the id goes from 42 back to -1 and the UUID is
  // cleared.
  EXPECT_EQ(session.GetSessionID(), -1);
  EXPECT_TRUE(session.GetSessionUUID().empty());
}

// Disconnect first stops the running session and waits for the answer. Unlike a plain Stop, where
// a refusal leaves the session Stopping, a refusal here still ends it, so the client cannot hang
// on it.
TEST_F(ClientPeers, DisconnectCompletesWhenAStopIsRefused) {
  auto [locator, device] = ConnectWithDevice();
  auto session = client_.CreateSession(device);
  StartSession(session);

  std::optional<DisconnectReason> reason;
  client_.GetOnDisconnectedEvent() = [&](Client&, DisconnectReason r) { reason = r; };
  client_.Disconnect();
  auto stop = NextRequest();
  ASSERT_TRUE(stop);
  EXPECT_EQ(TypeOf(*stop), 2);
  // Gives a premature disconnect the chance to show itself before the server has answered.
  for (int i = 0; i < 5; ++i) {
    client_.Update();
  }
  EXPECT_FALSE(reason) << "the session is still stopping";
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(ses::CreateStopRepData(builder, 42, false));
  server_.Reply(Type::SessionStop, builder);
  ASSERT_TRUE(PumpUntil([&] { return reason.has_value(); }));
  EXPECT_EQ(*reason, DisconnectReason::Requested);
  EXPECT_EQ(session.GetSessionState(), SessionState::Stopped);
}

// The session's heartbeat limit is measured on the manual clock, so the test can place itself just
// before it and exactly on it without waiting in real time.
TEST_F(ClientPeers, HeartbeatLossOnTheInjectedClockStopsTheSession) {
  auto [locator, device] = ConnectWithDevice();
  auto session = client_.CreateSession(device);
  std::vector<SessionError> errors;
  session.GetOnErrorEvent() = [&](Session&, SessionError e) { errors.push_back(e); };
  StartSession(session);
  // Reads everything the peer has sent at the present clock time, so that no message is left to be
  // read after the clock has moved.
  SyncChannel();

  clock_.Advance(std::chrono::milliseconds(9900));
  client_.Update();
  EXPECT_TRUE(session.IsActive());
  // 9.9 s plus 0.1 s makes 10 s of silence. The limit is inclusive: at 9.9 s the session is still
  // active, at exactly 10 s it is lost. Advancing the clock alone changes nothing here; the
  // following Update does the check.
  clock_.Advance(std::chrono::milliseconds(100));
  client_.Update();
  EXPECT_EQ(errors, std::vector<SessionError>{SessionError::HeartbeatLost});
  EXPECT_EQ(session.GetSessionState(), SessionState::Stopped);
}

// Session EEG blocks reach the handler once each with their own samples, also
// when the handler pumps the client again (the later blocks are then delivered
// from inside it), and a pump with nothing waiting delivers nothing.
TEST_F(ClientPeers, EachSessionEEGBlockIsDeliveredOnceWithItsOwnSamples) {
  auto [locator, device] = ConnectWithDevice();
  auto session = client_.CreateSession(device);
  StartSession(session);
  SyncChannel();

  // Builds one block for session 42, with a list of samples per channel. The channel tables are
  // finished before the block's own table, as FlatBuffers does not allow building one inside
  // another.
  const auto sendBlock = [&](std::vector<std::vector<float>> channels, std::vector<std::int64_t> times) {
    flatbuffers::FlatBufferBuilder builder;
    std::vector<flatbuffers::Offset<dev::ChannelData>> list;
    for (const auto& samples : channels) list.push_back(dev::CreateChannelDataDirect(builder, &samples));
    builder.Finish(ses::CreateSessionEEGDataDirect(builder, 42, &list, &times));
    ASSERT_TRUE(sessionPeer_.Send(InterfaceID::SessionEEG, 0, builder));
  };
  // Turns a block into a string, so that its contents at that moment are kept by value. Channels
  // {40, 41} and {} with times 50 and 51 become "[40 41 ][] 50 51"; an empty channel stays visible
  // as [].
  const auto text = [](const EEGTimedData& data) {
    std::string all;
    for (const auto& channel : data.samples) {
      all += "[";
      for (const float v : channel) all += std::to_string(static_cast<int>(v)) + " ";
      all += "]";
    }
    for (const auto t : data.timePoints) all += " " + std::to_string(t);
    return all;
  };
  std::vector<std::string> seen;
  std::vector<std::string> seenAfterPump;
  bool pumped = false;
  // Replaces the counting handler installed by StartSession. SyncChannel waits for that count, so
  // it cannot be used from here on.
  session.GetOnSessionEEGDataEvent() = [&](Session&, const EEGTimedData& data) {
    seen.push_back(text(data));
    // Only the first call pumps again. The flag is set before the loop, so the nested calls return
    // without pumping themselves.
    if (!pumped) {
      pumped = true;
      // The other blocks arrive while this one is still being handled.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
      // Ends when this block and the two nested ones have been seen. The deadline runs in real
      // time, because the manual clock stands still; if it passes, the comparisons fail instead of
      // the test hanging.
      while (seen.size() < 3 && std::chrono::steady_clock::now() < deadline) {
        client_.Update();
        zmq::poll(static_cast<zmq::pollitem_t*>(nullptr), 0, std::chrono::milliseconds(1));
      }
    }
    // The nested calls get here first and the outer one last, which gives the order second, third,
    // first. Reading data again after the pump shows whether a later block overwrote it.
    seenAfterPump.push_back(text(data));
  };
  sendBlock({{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {10, 11, 12});
  sendBlock({{20}}, {30});
  sendBlock({{40, 41}, {}}, {50, 51});
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 3; }));
  const std::vector<std::string> blocks = {"[1 2 3 ][4 5 6 ][7 8 9 ] 10 11 12", "[20 ] 30", "[40 41 ][] 50 51"};
  EXPECT_EQ(seen, blocks);
  // The first block's handler still read its own block after the others came in.
  EXPECT_EQ(seenAfterPump, (std::vector<std::string>{blocks[1], blocks[2], blocks[0]}));

  // With nothing waiting, repeated pumps must not deliver the last block again.
  for (int i = 0; i < 20; ++i) client_.Update();
  EXPECT_EQ(seen.size(), 3U);
  sendBlock({{60}}, {70});
  ASSERT_TRUE(PumpUntil([&] { return seen.size() >= 4; }));
  for (int i = 0; i < 20; ++i) client_.Update();
  EXPECT_EQ(seen, (std::vector<std::string>{blocks[0], blocks[1], blocks[2], "[60 ] 70"}));
}

// Routing goes by interface id, and the first registered classifier with that id receives the
// message. Several classifiers share one session here to show this, also after one has been
// removed.
TEST_F(ClientPeers, ChannelMessagesGoToTheirClassifier) {
  auto [locator, device] = ConnectWithDevice();
  auto session = client_.CreateSession(device);
  lumaro::test::TestClassification first(session, InterfaceID::Productivity);
  // Not active yet: refused, and nothing is kept for later.
  EXPECT_FALSE(first.Send(5));
  StartSession(session);
  auto second = std::make_unique<lumaro::test::TestClassification>(session, InterfaceID::Productivity);
  lumaro::test::TestClassification cardio(session, InterfaceID::Cardio);

  EXPECT_TRUE(first.Send(5));
  const auto sent = sessionPeer_.NextMessage();
  ASSERT_TRUE(sent);
  ASSERT_EQ(sent->size(), 3U);
  EXPECT_EQ(*transport::ReadInt32Frame((*sent)[0]), 1);
  EXPECT_EQ(*transport::ReadInt32Frame((*sent)[1]), 5);
  // A message without content still carries a third frame with an empty table.
  EXPECT_NE(transport::ReadTable<transport::EmptyData>(transport::FrameBytes((*sent)[2])), nullptr);

  flatbuffers::FlatBufferBuilder builder;
  const auto send = [&](InterfaceID id, std::int32_t code) {
    builder.Finish(transport::CreateEmptyData(builder));
    ASSERT_TRUE(sessionPeer_.Send(id, code, builder));
  };
  send(InterfaceID::Productivity, 2);
  send(InterfaceID::Cardio, 3);
  send(InterfaceID::NFBCalibrator, 4);  // no calibrator, no classifier 3
  // The peer's EEG block is sent last, so after this the three messages have been read, and an
  // empty list for the second classifier really means that nothing was delivered.
  SyncChannel();
  EXPECT_EQ(first.Codes(), std::vector<std::int32_t>{2});
  EXPECT_TRUE(second->Codes().empty());
  EXPECT_EQ(cardio.Codes(), std::vector<std::int32_t>{3});
  EXPECT_NE(log_->text().find("Non existent Classification"), std::string::npos);

  // Removing the first moves the last into its place: the cardio classifier now
  // comes before the second productivity one, which now receives.
  { auto gone = std::move(first); }
  // The inner scope moves the classifier into gone and destroys it there; first is left as an
  // invalid handle.
  EXPECT_FALSE(first.IsValid());
  // The order was first, second, cardio and is now cardio, second. Cardio has another id, so code
  // 7 passes it and reaches the second.
  send(InterfaceID::Productivity, 7);
  SyncChannel();
  EXPECT_EQ(second->Codes(), std::vector<std::int32_t>{7});

  // A destroyed session detaches its classifiers.
  { auto gone = std::move(session); }
  EXPECT_FALSE(cardio.IsValid());
  try {
    // Detached differs from inactive: before the session started Send returned false, here it
    // throws.
    cardio.Send(1);
    FAIL() << "a detached classifier must throw";
  } catch (const InvalidApiException& e) {
    EXPECT_STREQ(e.what(), "Client exception: Classification has been detached\nInvalid source: Classification");
  }
}

// Handles made from the same session share one calibrator state. The test switches between the two
// handles to show that readiness, the running stage and a failure apply to both.
TEST_F(ClientPeers, CalibratorStageRules) {
  auto [locator, device] = ConnectWithDevice();
  auto session = client_.CreateSession(device);
  // A calibrator needs an active session; before the start its constructor throws.
  EXPECT_THROW({ NFBCalibrator early(session); }, std::runtime_error);
  StartSession(session);

  NFBCalibrator calibrator(session);
  // Constructing the first calibrator sends this request by itself: interface 3, code 0.
  const auto request = sessionPeer_.NextMessage();
  ASSERT_TRUE(request);
  EXPECT_EQ(*transport::ReadInt32Frame((*request)[0]), 3);
  EXPECT_EQ(*transport::ReadInt32Frame((*request)[1]), 0);
  NFBCalibrator copy(session);  // shares the first one's state, sends nothing

  // Compares the whole text of a std::runtime_error. A call that does not throw is recorded as a
  // failure and the test goes on; an exception of another type would leave the lambda.
  const auto expectError = [](const std::function<void()>& call, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "expected " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  // Refused before the server is ready; the stage does not count as started.
  expectError([&] { calibrator.CalibrateIndividualNFB(NFBCalibrator::Stage::Stage0); },
              "Calibrator is not ready to calibrate");
  expectError([&] { calibrator.CalibrateIndividualNFBQuick(); }, "Calibrator is not ready to calibrate");

  bool ready = false;
  // Set on the copy although the other handle sent the request; the event reaches it through the
  // shared state.
  copy.GetOnCalibratorReadyEvent() = [&](NFBCalibrator&) { ready = true; };
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(transport::CreateEmptyData(builder));
  ASSERT_TRUE(sessionPeer_.Send(InterfaceID::NFBCalibrator, 4, builder));
  ASSERT_TRUE(PumpUntil([&] { return ready; }));

  calibrator.CalibrateIndividualNFB(NFBCalibrator::Stage::Stage0);
  // As the next message on the channel, this also shows that neither the copy nor the refused
  // calls sent anything.
  const auto stage = sessionPeer_.NextMessage();
  ASSERT_TRUE(stage);
  const auto* table = transport::ReadTable<transport::nfb::IndividualNFBStage>(transport::FrameBytes((*stage)[2]));
  ASSERT_NE(table, nullptr);
  // Stage0 is translated into a concrete request: type 1, duration 20, two ranges of which the
  // second starts at 13, and not marked as the last stage.
  EXPECT_EQ(table->type(), 1);
  EXPECT_DOUBLE_EQ(table->duration(), 20.0);
  ASSERT_EQ(table->ranges()->size(), 2U);
  EXPECT_FLOAT_EQ(table->ranges()->Get(1)->start(), 13.0F);
  EXPECT_FALSE(table->isLast());
  expectError([&] { calibrator.CalibrateIndividualNFB(NFBCalibrator::Stage::Stage0); },
              "Calibration has already been started");
  // Stage0 is still running, so a later stage is out of turn. The next call passes its own stage
  // description and is refused because a calibration by named stages is under way.
  expectError([&] { copy.CalibrateIndividualNFB(NFBCalibrator::Stage::Stage2); }, "Invalid calibration stage");
  expectError([&] { copy.CalibrateIndividualNFB(nfb::IndividualNFBStageInfo{}); },
              "Calibrator is being calibrated via easy API");

  std::optional<NFBCalibrator::Result> result;
  calibrator.GetOnIndividualNFBCalibratedEvent() = [&](NFBCalibrator&, const NFBCalibrator::Result& r) { result = r; };
  // Reason 1 with no other values: the result then holds a fail reason and not calibrated data.
  builder.Finish(transport::nfb::CreateIndividualNFB(builder, 1));
  ASSERT_TRUE(sessionPeer_.Send(InterfaceID::NFBCalibrator, 3, builder));
  ASSERT_TRUE(PumpUntil([&] { return result.has_value(); }));
  // std::get throws if the result holds the other alternative, so a wrong kind of result cannot
  // slip through.
  EXPECT_EQ(std::get<nfb::CalibrationFailReason>(*result), nfb::CalibrationFailReason::TooManyArtifacts);
  EXPECT_FALSE(copy.IsCalibrated());
  EXPECT_TRUE(calibrator.GetImpl()->HasCalibrationFailed());

  // Every copy reads as detached once the session's calibrator is gone.
  { auto gone = std::move(session); }
  EXPECT_FALSE(calibrator.IsValid());
  EXPECT_FALSE(copy.IsValid());
  expectError([&] { (void)copy.IsCalibrated(); }, "NFB Calibrator has been detached");
}

// The handlers destroy the very object whose event is running. The objects are held by unique_ptr
// so that reset can do this from inside the handler.
TEST_F(ClientPeers, ObjectsDestroyedInsideAnEventHandlerGoAtTheEndOfUpdate) {
  ConnectClient();
  auto locator = std::make_unique<DeviceLocator>(client_.ChooseDeviceType(device::DeviceType::Headband));
  ASSERT_TRUE(NextRequest());
  ReplyEmpty(Type::ChooseDeviceType);
  auto device = locator->CreateDevice("dev-1");

  auto session = std::make_unique<Session>(client_.CreateSession(device));
  bool started = false;
  session->GetOnSessionStartedEvent() = [&](Session&) {
    started = true;
    session.reset();  // the session is still in use by the pump right now
  };
  session->Start();
  const auto start = NextRequest();
  ASSERT_TRUE(start);
  const auto* request = transport::ReadTable<ses::StartReqData>(transport::FrameBytes((*start)[1]));
  {
    flatbuffers::FlatBufferBuilder reply;
    // The 0 leaves out the heartbeat table, which the fixture's StartSession does send.
    reply.Finish(ses::CreateStartRepDataDirect(reply, 42, sessionPeer_.Endpoint().c_str(), true, 0, "uuid-1",
                                               request->requestId()));
    server_.Reply(Type::SessionStart, reply);
  }
  ASSERT_TRUE(PumpUntil([&] { return started; }));
  EXPECT_EQ(session, nullptr);
  // PumpUntil tests its condition after Update has returned, so the deferred removal has already
  // taken place here.
  EXPECT_TRUE(client_.GetImpl()->GetSessions().empty());

  bool listed = false;
  // The same for the locator, this time from a broadcast instead of a reply.
  locator->GetOnDevicesEvent() = [&](DeviceLocator&, const DeviceListResult&) {
    listed = true;
    locator.reset();
  };
  flatbuffers::FlatBufferBuilder builder;
  builder.Finish(dev::CreateDeviceListDirect(builder, nullptr, 0));
  server_.Broadcast(Type::RequestDevices, builder);
  ASSERT_TRUE(PumpUntil([&] { return listed; }));
  EXPECT_EQ(client_.GetImpl()->GetDeviceLocator(), nullptr);
  // Another type can be chosen once the locator and the device are gone.
  { auto gone = std::move(device); }
  EXPECT_NO_THROW(client_.ChooseDeviceType(device::DeviceType::Buds));
}

TEST_F(ClientPeers, MoveAssignmentReleasesTheTargetsObject) {
  auto [locator, device] = ConnectWithDevice();
  auto a = client_.CreateSession(device);
  auto b = client_.CreateSession(device);
  // The session a held is released and b's takes its place, so of two sessions one remains.
  a = std::move(b);
  ASSERT_EQ(client_.GetImpl()->GetSessions().size(), 1U);
  // The surviving session's back pointer must name the new handle, since events pass that handle
  // to their handlers.
  EXPECT_EQ(client_.GetImpl()->GetSessions().front()->GetHandle(), &a);
  EXPECT_FALSE(b.IsValid());
}

// The stranger uses the same endpoints and token as a regular client but its own data directory,
// which holds no keys. Connect therefore fails locally, before anything is sent.
TEST_F(ClientPeers, AClientWithoutTheKeysIsKeptOut) {
  lumaro::test::TempDir elsewhere;
  Client stranger(elsewhere.path(), "stranger");
  auto sink = std::make_shared<lumaro::test::CaptureSink>();
  stranger.GetImpl()->GetLogger().sinks().push_back(sink);
  stranger.GetImpl()->SetExternalBroadcastEndpoint(server_.BroadcastEndpoint());
  std::vector<Error> errors;
  stranger.GetOnErrorEvent() = [&](Client&, Error e) { errors.push_back(e); };
  stranger.Connect(server_.RequestEndpoint(), kToken);
  // No Update has run yet: the error is reported from within Connect itself.
  EXPECT_EQ(errors, std::vector<Error>{Error::SocketConnectFailed});
  EXPECT_FALSE(stranger.IsConnecting());
  EXPECT_FALSE(server_.HasRequest(std::chrono::milliseconds(100)));
  // The failed attempt must not leave the token in the stranger's own log either.
  EXPECT_EQ(sink->text().find(kToken), std::string::npos);
}

}  // namespace
}  // namespace kestrel::client
