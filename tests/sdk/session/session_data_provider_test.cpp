/*
 * Runs a SessionDataProvider on the server end of a channel while the test plays the client. The
 * client helpers only queue messages; Update() then reads the queue and hands each well-formed
 * message to the receivers registered for its id. A recording receiver keeps what arrives, so a
 * test can check content, order and count afterwards. The last two tests go the other way and
 * check what SendData does with the caller's message when the connection is open and when it is
 * closed.
 */
#include "Source/Session/session_data_provider.h"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Session/protocol.h"
#include "sdk/session/session_channel_fixture.h"

namespace kestrel::session {
namespace {

using transport::InterfaceID;

// Keeps what it was handed: the id and the command of each message.
class RecordingReceiver : public SessionDataReceiver {
 public:
  // The defaulted comparison lets a test check a whole vector of deliveries, order included, with
  // one EXPECT_EQ.
  struct Received {
    InterfaceID id;
    std::int32_t command;
    std::string payload;
    bool operator==(const Received&) const = default;
  };

  // The id arrives as an argument, so the message holds just two frames: the command at 0 and the
  // payload at 1.
  void OnInterfaceDataReceived(InterfaceID id, const zmq::multipart_t& message) override {
    EXPECT_EQ(message.size(), 2U);
    // The command is dereferenced without a check. This relies on the provider having dropped
    // messages whose command frame has the wrong size.
    received.push_back({id, *transport::ReadInt32Frame(message[0]), message[1].to_string()});
    // The message is recorded before the throw, so a delivery that fails still counts in received.
    if (throwOnCommand && *throwOnCommand == received.back().command) {
      throw std::runtime_error("receiver failed");
    }
  }

  std::vector<Received> received;
  // Empty means the receiver never throws.
  std::optional<std::int32_t> throwOnCommand;
};

class SessionDataProviderTest : public test::SessionChannelTest {
 protected:
  // The provider works on the fixture's own connection, so closing server_ in a test also closes
  // it for provider_.
  SessionDataProviderTest() : provider_(server_, kUuid) {}

  // The payload is "p" throughout; tests tell messages apart by id and command.
  void ClientSends(InterfaceID id, std::int32_t command) {
    auto message = transport::MakeSessionData(id, command, zmq::message_t(std::string("p")));
    // A failed ASSERT leaves this helper only; the calling test runs on with the failure recorded.
    ASSERT_TRUE(client_.SendMultipart(message));
  }

  // Turns each string into one frame and skips MakeSessionData, so a test can send shapes that
  // function would not build.
  void ClientSendsRaw(std::vector<std::string> frames) {
    zmq::multipart_t message;
    for (auto& frame : frames) {
      message.addstr(frame);
    }
    ASSERT_TRUE(client_.SendMultipart(message));
  }

  SessionDataProvider provider_;
};

TEST_F(SessionDataProviderTest, DispatchesEveryWaitingMessageToTheReceiversOfItsId) {
  RecordingReceiver nfb;
  RecordingReceiver spectral;
  RecordingReceiver alsoNfb;
  provider_.Register(&nfb, InterfaceID::NFB);
  provider_.Register(&nfb, InterfaceID::NFB);  // kept once
  provider_.Register(&alsoNfb, InterfaceID::NFB);
  provider_.Register(&spectral, InterfaceID::NFBCalibrator);
  provider_.Register(&spectral, InterfaceID::SessionEEG);

  ClientSends(InterfaceID::NFB, 1);
  ClientSends(InterfaceID::Cardio, 2);  // nobody listens: dropped
  ClientSends(InterfaceID::SessionEEG, 3);
  ClientSends(static_cast<InterfaceID>(99), 4);  // not a listed id: dropped
  ClientSends(InterfaceID::NFBCalibrator, 5);
  // One call takes in all five messages, including the two that nobody receives.
  provider_.Update();

  using R = RecordingReceiver::Received;
  EXPECT_EQ(nfb.received, (std::vector<R>{{InterfaceID::NFB, 1, "p"}}));
  EXPECT_EQ(alsoNfb.received, nfb.received);
  // Delivery follows the order of sending, not of registration: command 3 comes before 5 although
  // the id of 5 was registered first.
  EXPECT_EQ(spectral.received,
            (std::vector<R>{{InterfaceID::SessionEEG, 3, "p"}, {InterfaceID::NFBCalibrator, 5, "p"}}));
}

TEST_F(SessionDataProviderTest, UnregisteredReceiverGetsNothingMore) {
  RecordingReceiver receiver;
  provider_.Register(&receiver, InterfaceID::Emotions);
  ClientSends(InterfaceID::Emotions, 1);
  provider_.Update();
  provider_.Unregister(&receiver, InterfaceID::Emotions);
  provider_.Unregister(&receiver, InterfaceID::Emotions);  // not there: nothing happens
  provider_.Unregister(&receiver, InterfaceID::MEMS);
  // This message has no receiver left when Update reads it, so the count below stays at the one
  // delivery made earlier.
  ClientSends(InterfaceID::Emotions, 2);
  provider_.Update();
  EXPECT_EQ(receiver.received.size(), 1U);
}

// The first Update records command 1, swallows the exception and stops, leaving command 2 queued.
// The second Update delivers 2 and does not repeat 1.
TEST_F(SessionDataProviderTest, ThrowingReceiverEndsThisUpdateOnly) {
  RecordingReceiver receiver;
  receiver.throwOnCommand = 1;
  provider_.Register(&receiver, InterfaceID::Productivity);
  ClientSends(InterfaceID::Productivity, 1);
  ClientSends(InterfaceID::Productivity, 2);
  provider_.Update();
  ASSERT_EQ(receiver.received.size(), 1U);
  provider_.Update();
  ASSERT_EQ(receiver.received.size(), 2U);
  EXPECT_EQ(receiver.received[1].command, 2);
}

// A valid message is exactly an id of four bytes, a command of four bytes and a payload. Each raw
// message below breaks one of these rules, and the single Update must get past all four to reach
// the valid one.
TEST_F(SessionDataProviderTest, MalformedMessagesAreDroppedAndLaterOnesDelivered) {
  RecordingReceiver receiver;
  provider_.Register(&receiver, InterfaceID::NFB);
  ClientSendsRaw({std::string(4, '\0'), std::string(4, '\0')});            // no payload
  ClientSendsRaw({std::string(2, '\0'), std::string(4, '\0'), "p"});       // short id
  ClientSendsRaw({std::string(4, '\0'), std::string(5, '\0'), "p"});       // long command
  ClientSendsRaw({std::string(4, '\0'), std::string(4, '\0'), "p", "p"});  // four frames
  ClientSends(InterfaceID::NFB, 7);
  provider_.Update();
  ASSERT_EQ(receiver.received.size(), 1U);
  EXPECT_EQ(receiver.received[0].command, 7);
}

// Messages read are what the budget counts, not messages delivered. With a limit of 100, the first
// case sends 305 messages and needs (305 + 99) / 100 = 4 updates; the second sends 305 heartbeats
// and one data message, 306 in all, and also needs 4. If heartbeats were free, the second case
// would end after a single update.
TEST_F(SessionDataProviderTest, FloodingClientIsReadABoundedNumberOfMessagesPerUpdate) {
  constexpr auto kLimit = SessionDataProvider::kMaxMessagesPerUpdate;
  struct Case {
    const char* what;
    std::size_t heartbeatsFirst;
    std::size_t dataMessages;
  };
  for (const auto& c : {Case{"data", 0, 3 * kLimit + 5}, Case{"heartbeats", 3 * kLimit + 5, 1}}) {
    RecordingReceiver receiver;
    provider_.Register(&receiver, InterfaceID::NFB);
    for (std::size_t i = 0; i < c.heartbeatsFirst; ++i) {
      ClientSendsRaw({"heartbeat"});
    }
    for (std::size_t i = 0; i < c.dataMessages; ++i) {
      ClientSends(InterfaceID::NFB, static_cast<std::int32_t>(i));
    }
    const std::size_t total = c.heartbeatsFirst + c.dataMessages;
    std::size_t updates = 0;
    // The bound on updates ends the loop when a message is lost, so the test fails instead of
    // hanging.
    while (receiver.received.size() < c.dataMessages && updates <= total) {
      const auto before = receiver.received.size();
      provider_.Update();
      ++updates;
      EXPECT_LE(receiver.received.size() - before, kLimit) << c.what;
    }
    // Every message arrives, in order, only spread over the updates the budget asks for.
    EXPECT_EQ(updates, (total + kLimit - 1) / kLimit) << c.what;
    ASSERT_EQ(receiver.received.size(), c.dataMessages) << c.what;
    EXPECT_EQ(receiver.received.back().command, static_cast<std::int32_t>(c.dataMessages - 1)) << c.what;
    // The receiver dies at the end of this iteration while provider_ lives on, so its pointer must
    // be taken out before the next case calls Update.
    provider_.Unregister(&receiver, InterfaceID::NFB);
  }
}

// The caller supplies command and payload, and SendData adds the id as the first frame. On success
// the caller's message is left empty.
TEST_F(SessionDataProviderTest, SendPutsTheIdInFront) {
  zmq::multipart_t message;
  message.add(transport::MakeInt32Frame(4));
  message.addstr("table");
  ASSERT_TRUE(provider_.SendData(InterfaceID::PhysiologicalStates, message));
  EXPECT_TRUE(message.empty());

  zmq::multipart_t received;
  ASSERT_TRUE(client_.ReceiveMultipart(received));
  const auto data = transport::ReadSessionData(received);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->id, InterfaceID::PhysiologicalStates);
  EXPECT_EQ(data->command, 4);
  // On the wire the frames are id, command and payload, so the payload sits at index 2;
  // ReadSessionData leaves it in place.
  EXPECT_EQ(received[2].to_string(), "table");
}

TEST_F(SessionDataProviderTest, SendOnClosedConnectionFailsAndLeavesTheMessage) {
  server_.Close();
  zmq::multipart_t message;
  message.add(transport::MakeInt32Frame(1));
  message.addstr("table");
  EXPECT_FALSE(provider_.SendData(InterfaceID::NFB, message));
  // Still two frames: a failed send takes nothing away and leaves no id frame in front, so the
  // caller holds the same message as before.
  EXPECT_EQ(message.size(), 2U);
  provider_.Update();  // closed: nothing to drain, nothing thrown
}

}  // namespace
}  // namespace kestrel::session
