/*
 * Checks how SessionConnection sends, receives and judges whether its peer is alive, over
 * in-process channels and a clock that moves only when a test advances it. Most tests use the
 * fixture's connected server and client. A receiving connection absorbs heartbeats, so tests that
 * count them use Observed, whose peer is a bare socket. Time since the last send decides when a
 * heartbeat is due, and time since the last receive decides IsAlive, so tests can stop just short
 * of a limit and then step onto it.
 */
#include "Source/Session/session_connection.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Session/protocol.h"
#include "Source/Utils/environment.h"
#include "sdk/session/session_channel_fixture.h"

namespace kestrel::session {
namespace {

using transport::InterfaceID;
using transport::MakeSessionData;

// Builds the three-frame data form: interface ID, command, payload. The frame count matters, as a
// single frame would be taken for a heartbeat.
zmq::multipart_t Data(std::int32_t command) {
  return MakeSessionData(InterfaceID::NFB, command, zmq::message_t(std::string("payload")));
}

zmq::multipart_t OneFrame(const std::string& text) {
  zmq::multipart_t message;
  message.addstr(text);
  return message;
}

class SessionConnectionTest : public test::SessionChannelTest {
 protected:
  // A bound connection whose peer is a bare socket, to see exactly what it sends.
  struct Observed {
    explicit Observed(const std::shared_ptr<zmq::context_t>& context)
        : connection(context, kUuid), peer(*context, zmq::socket_type::dealer) {
      static int next = 0;
      // Numbered so that several instances can share one context without their endpoints clashing.
      const std::string endpoint = "inproc://session_connection_test_observed_" + std::to_string(next++);
      connection.Bind(endpoint);
      peer.set(zmq::sockopt::linger, 0);
      peer.connect(endpoint);
    }

    // The heartbeats waiting at the peer; fails on anything else.
    int TakeHeartbeats() {
      int heartbeats = 0;
      zmq::multipart_t message;
      // No waiting is needed: in-process messages are already queued at the peer when the send
      // returns, so an empty queue means nothing more was sent.
      while (message.recv(peer, ZMQ_DONTWAIT)) {
        EXPECT_EQ(message.size(), 1U);
        EXPECT_EQ(message[0].to_string(), "heartbeat");
        ++heartbeats;
        message.clear();
      }
      return heartbeats;
    }

    SessionConnection connection;
    zmq::socket_t peer;
  };
};

TEST_F(SessionConnectionTest, DataMessagesTravelBothWaysWithAllFrames) {
  auto outgoing = Data(5);
  ASSERT_TRUE(client_.SendMultipart(outgoing));
  // A successful send takes the frames out of the message; a failed one leaves them in place.
  EXPECT_TRUE(outgoing.empty());

  zmq::multipart_t received;
  ASSERT_TRUE(server_.ReceiveMultipart(received));
  ASSERT_EQ(received.size(), 3U);
  EXPECT_EQ(transport::ReadInt32Frame(received[1]), 5);
  EXPECT_EQ(received[2].to_string(), "payload");
  EXPECT_FALSE(server_.ReceiveMultipart(received));

  auto reply = Data(6);
  ASSERT_TRUE(server_.SendMultipart(reply));
  ASSERT_TRUE(client_.ReceiveMultipart(received));
  EXPECT_EQ(transport::ReadInt32Frame(received[1]), 6);
}

TEST_F(SessionConnectionTest, OneFrameMessagesAreSwallowedAsHeartbeats) {
  // The frame count alone decides, not the text: even "not a heartbeat" and an empty frame are
  // dropped. The single ReceiveMultipart below skips all four and returns the data message behind
  // them.
  for (const char* text : {"heartbeat", "heartbeat", "not a heartbeat", ""}) {
    auto message = OneFrame(text);
    ASSERT_TRUE(client_.SendMultipart(message));
  }
  auto data = Data(1);
  ASSERT_TRUE(client_.SendMultipart(data));

  zmq::multipart_t received;
  ASSERT_TRUE(server_.ReceiveMultipart(received));
  EXPECT_EQ(received.size(), 3U);
  EXPECT_FALSE(server_.ReceiveMultipart(received));
  // A receive that finds nothing also clears the frames left from the previous message.
  EXPECT_TRUE(received.empty());
}

TEST_F(SessionConnectionTest, OnlyHeartbeatsWaitingMeansNoDataButTheReceiveCounts) {
  EXPECT_FALSE(server_.HasReceived());
  auto heartbeat = transport::MakeHeartbeat();
  ASSERT_TRUE(client_.SendMultipart(heartbeat));
  zmq::multipart_t received;
  EXPECT_FALSE(server_.ReceiveMultipart(received));
  // The call above returned false, yet the absorbed heartbeat still counts as a sign of life.
  EXPECT_TRUE(server_.HasReceived());
}

TEST_F(SessionConnectionTest, HeartbeatGoesOutOncePerInterval) {
  Observed observed(context_);
  observed.connection.SendHeartbeat();  // no time has passed since Bind
  Advance(0.999);
  observed.connection.SendHeartbeat();
  EXPECT_EQ(observed.TakeHeartbeats(), 0);

  // 0.999 s plus 0.001 s makes exactly the default interval of 1 s, at which a heartbeat is
  // already due.
  Advance(0.001);
  observed.connection.SendHeartbeat();
  observed.connection.SendHeartbeat();  // the interval starts again
  EXPECT_EQ(observed.TakeHeartbeats(), 1);

  // Two full intervals fit into 2.5 s, but only one heartbeat is sent and the timing restarts from
  // now.
  Advance(2.5);
  observed.connection.SendHeartbeat();  // late calls do not catch up
  EXPECT_EQ(observed.TakeHeartbeats(), 1);
}

TEST_F(SessionConnectionTest, DataPostponesTheNextHeartbeat) {
  Observed observed(context_);
  Advance(1.0);
  observed.connection.SendHeartbeat();
  EXPECT_EQ(observed.TakeHeartbeats(), 1);

  Advance(0.5);
  auto data = Data(1);
  ASSERT_TRUE(observed.connection.SendMultipart(data));
  // Takes the data message off the peer's queue, because TakeHeartbeats fails on anything but
  // heartbeats.
  zmq::multipart_t received;
  ASSERT_TRUE(received.recv(observed.peer, ZMQ_DONTWAIT));

  // The data went out at 1.5 s, so the next heartbeat is due at 2.5 s. At 2.49 s nothing is sent,
  // although the last heartbeat was 1.49 s ago.
  Advance(0.99);
  observed.connection.SendHeartbeat();
  EXPECT_EQ(observed.TakeHeartbeats(), 0);
  Advance(0.01);
  observed.connection.SendHeartbeat();
  EXPECT_EQ(observed.TakeHeartbeats(), 1);
}

TEST_F(SessionConnectionTest, PeerCountsAsLostAfterMaxLostIntervalsOfSilence) {
  // Four intervals of 0.5 s give a limit of 2 s: the peer is alive at 1.999 s and lost at exactly
  // 2 s.
  server_.SetHeartbeatSettings({true, 0.5F, 4});
  Advance(1.999);
  EXPECT_TRUE(server_.IsAlive());
  Advance(0.001);
  EXPECT_FALSE(server_.IsAlive());

  // Any message brings the peer back.
  auto data = Data(1);
  ASSERT_TRUE(client_.SendMultipart(data));
  zmq::multipart_t received;
  ASSERT_TRUE(server_.ReceiveMultipart(received));
  EXPECT_TRUE(server_.IsAlive());
}

TEST_F(SessionConnectionTest, PeerSendingOnlyDataOrOnlyHeartbeatsStaysAlive) {
  // With its heartbeats off, the client's data messages alone must keep it alive in the server's
  // eyes.
  client_.SetHeartbeatSettings({false, 1.0F, 10});
  zmq::multipart_t received;
  for (int second = 0; second < 60; ++second) {
    Advance(1.0);
    auto data = Data(second);
    ASSERT_TRUE(client_.SendMultipart(data));
    ASSERT_TRUE(server_.ReceiveMultipart(received));
    ASSERT_TRUE(server_.IsAlive()) << second;
  }
  // Default settings turn heartbeats back on, and each one-second step makes exactly one due.
  client_.SetHeartbeatSettings({});
  for (int second = 0; second < 60; ++second) {
    Advance(1.0);
    client_.SendHeartbeat();
    // The result is ignored because a lone heartbeat yields false; the call is needed to record
    // the receive.
    server_.ReceiveMultipart(received);
    ASSERT_TRUE(server_.IsAlive()) << second;
  }
}

TEST_F(SessionConnectionTest, DisabledHeartbeatsNeverSendAndNeverLoseThePeer) {
  Observed observed(context_);
  observed.connection.SetHeartbeatSettings({false, 1.0F, 10});
  Advance(3600.0);
  observed.connection.SendHeartbeat();
  EXPECT_EQ(observed.TakeHeartbeats(), 0);
  EXPECT_TRUE(observed.connection.IsAlive());
  observed.connection.Close();
  // With heartbeats disabled even a closed connection reports alive, unlike the default case in
  // the next test.
  EXPECT_TRUE(observed.connection.IsAlive());
}

TEST_F(SessionConnectionTest, ClosedConnectionFailsEverything) {
  client_.Close();
  // Closing twice must be harmless.
  client_.Close();
  EXPECT_FALSE(client_.IsAlive());
  auto data = Data(1);
  EXPECT_FALSE(client_.SendMultipart(data));
  EXPECT_EQ(data.size(), 3U);
  zmq::multipart_t received;
  EXPECT_FALSE(client_.ReceiveMultipart(received));
  // Moves past the heartbeat interval so that SendHeartbeat really attempts a send on the closed
  // connection.
  Advance(5.0);
  client_.SendHeartbeat();  // logged, not thrown
  EXPECT_THROW(client_.GetLastEndpoint(), zmq::error_t);
}

TEST_F(SessionConnectionTest, FailuresAreWrittenToTheSessionsConnectionLog) {
  constexpr std::string_view kLogUuid = "00000000-0000-0000-0000-00000000010g";
  {
    SessionConnection connection(context_, kLogUuid);
    connection.Bind("inproc://session_connection_test_log");
    auto data = Data(1);
    EXPECT_FALSE(connection.SendMultipart(data));  // no peer
    // The first send failed for lack of a peer and kept its frames, so `data` can be reused to
    // provoke the different "not connected" message.
    connection.Close();
    EXPECT_FALSE(connection.SendMultipart(data));
    zmq::multipart_t received;
    EXPECT_FALSE(connection.ReceiveMultipart(received));
  }  // the log file is flushed and closed here
  // The path contains the session's UUID; this test uses one of its own, which keeps its log apart
  // from that of the fixture's connections.
  std::ifstream file(utils::GetLibraryDataDirectory() / "Sessions" / std::string(kLogUuid) / "Logs" /
                     "SessionConnection.log");
  std::stringstream log;
  log << file.rdbuf();
  for (const char* text : {"Failed to send multipart!", "Failed to send multipart - not connected",
                           "Failed to recv multipart - not connected"}) {
    EXPECT_NE(log.str().find(text), std::string::npos) << text << " in:\n" << log.str();
  }
}

TEST_F(SessionConnectionTest, SendWithoutPeerFailsAndKeepsTheFrames) {
  SessionConnection lonely(context_, kUuid);
  lonely.Bind("inproc://session_connection_test_lonely");
  auto data = Data(1);
  EXPECT_FALSE(lonely.SendMultipart(data));
  EXPECT_EQ(data.size(), 3U);
  // A heartbeat that cannot be queued is dropped and counts as sent.
  Advance(1.0);
  lonely.SendHeartbeat();
}

TEST_F(SessionConnectionTest, ReportsTheBoundEndpoint) {
  SessionConnection bound(context_, kUuid);
  bound.Bind("inproc://kestrel_session_42");
  EXPECT_EQ(bound.GetLastEndpoint(), "inproc://kestrel_session_42");
}

TEST_F(SessionConnectionTest, BindAndConnectResetTheClock) {
  Advance(100.0);
  EXPECT_FALSE(server_.IsAlive());
  SessionConnection late(context_, kUuid);
  Advance(100.0);
  // The connection is already 100 s old here, a silence that made server_ count as lost above.
  // Connect restarts the count, so it is alive although nothing has bound that endpoint.
  late.Connect("inproc://session_connection_test_late");
  EXPECT_TRUE(late.IsAlive());
}

}  // namespace
}  // namespace kestrel::session
