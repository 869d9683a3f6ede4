// Frames and the command exchange of the Ombrel protocol against the emulated
// amplifier's fault knobs.

#include <gtest/gtest.h>

#include "sdk/serial/ombrel/ombrel_fixture.h"

namespace lumaro::test {
namespace {

class OmbrelExchange : public OmbrelTest {
 protected:
  void SetUp() override {
    Config config;
    config.address = 0x12345678;
    start(config);
    emulator_->clearLog();
  }

  // The device still answers the next command correctly.
  void expectLineClean() {
    emulator_->setStatusBit0(true);
    std::uint32_t status = 0;
    const auto result = protocol_->readStatus(status);
    EXPECT_TRUE(result.success) << result.message;
    EXPECT_EQ(status, 1u);
  }
};

TEST_F(OmbrelExchange, RequestFrameCarriesAddressLengthAndChecksum) {
  std::uint32_t status = 7;
  ASSERT_TRUE(protocol_->readStatus(status).success);
  EXPECT_EQ(status, 0u);
  const auto requests = emulator_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].frame,
            (Bytes{0xA0, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x00, 0x01, 0x00, 0x02, 0x40, 0x00, 0xC0}));
}

TEST_F(OmbrelExchange, ReplyFaultsFailWithTheirCodesAndLeaveTheLineClean) {
  struct Case {
    const char* name;
    Fault fault;
    std::uint8_t command;
    int value;
    bool throughExchange;  // exchangeFrame itself, else sendCommand
    std::uint16_t expected;
    std::int32_t code;
    const char* message;
  };
  const Case cases[] = {
      // 55 A0 ... 21 00 with the checksum still on the line: one byte short after the marker.
      {"stray byte", Fault::StrayBytes, 0x21, 1, true, 2, 0x15FF,
       "Invalid data format. Incorrect size of the received data"},
      {"bad checksum", Fault::BadChecksum, 0x40, 0, true, 6, 0x16FF, "Invalid checksum."},
      {"bad checksum via command", Fault::BadChecksum, 0x40, 0, false, 6, 0x12FF,
       "[sendCommand] The size of the received data is not equal to [lenRx]"},
      {"error status", Fault::ErrorReply, 0x21, 5, false, 2, 5, "[sendCommand]. Recived error"},
      {"wrong echo", Fault::WrongEcho, 0x40, 0, false, 6, 0x12FF, "[sendCommand] [POS_TYPE]: Incorrect"},
      {"no marker", Fault::StrayBytes, 0x40, 20, true, 6, 0x14FF,
       "Failed read data [dataRx] [Marker position incorrect]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    emulator_->inject(c.fault, c.command, c.value);
    Bytes reply;
    const Bytes request{c.command, 0};
    const auto result = c.throughExchange ? protocol_->exchangeFrame(request, reply, c.expected)
                                          : protocol_->sendCommand(request, reply, c.expected);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.code, c.code);
    EXPECT_EQ(result.message, c.message);
    expectLineClean();
  }
}

TEST_F(OmbrelExchange, TwoByteReplyWhereMoreWasExpectedFailsTheCommand) {
  emulator_->inject(Fault::ErrorReply, 0x40, 5);
  Bytes reply;
  const auto result = protocol_->sendCommand({0x40, 0}, reply, 6);
  EXPECT_EQ(result.code, 0x12FF);
  EXPECT_EQ(result.message, "[sendCommand] The size of the received data is not equal to [lenRx]");
  expectLineClean();
}

TEST_F(OmbrelExchange, LateRestOfAReplyNeverAnswersTheNextCommand) {
  emulator_->inject(Fault::CutShort, 0x40, 3);
  Bytes reply;
  const auto result = protocol_->exchangeFrame({0x40, 0}, reply, 6);
  EXPECT_EQ(result.code, 0x13FF);
  EXPECT_EQ(result.message, "Failed to read data [dataRx]");
  emulator_->sendLateBytes();
  expectLineClean();
}

// A status reply that comes only after its read gave up, ahead of the reply to
// the next request: whether the status is asked again first or not, no later
// command takes it (or the second status reply) for its own.
TEST_F(OmbrelExchange, AReplyLaterThanItsReadNeverAnswersALaterCommand) {
  for (const bool askAgain : {false, true}) {
    SCOPED_TRACE(askAgain ? "status asked again" : "another command next");
    emulator_->inject(Fault::Late, 0x40);
    std::uint32_t status = 7;
    EXPECT_EQ(protocol_->readStatus(status).code, 0x12FF);
    if (askAgain) {
      const auto again = protocol_->readStatus(status);
      EXPECT_TRUE(again.success) << again.message;
    }
    Bytes reply;
    const auto flags = protocol_->sendCommand({0x24, 0}, reply, 4);
    EXPECT_TRUE(flags.success) << flags.message;
    EXPECT_EQ(reply, (Bytes{0x24, 0, 0, 0}));
    expectLineClean();
    emulator_->setStatusBit0(false);
  }
}

// A late reply that was discarded before the next request went out is owed no
// longer: a reply echoing the wrong command is then reported as such.
TEST_F(OmbrelExchange, ALateReplyDiscardedFromTheLineIsNoLongerAwaited) {
  emulator_->inject(Fault::CutShort, 0x40, 18);  // the whole status reply held back
  std::uint32_t status = 7;
  EXPECT_EQ(protocol_->readStatus(status).code, 0x12FF);
  emulator_->sendLateBytes();
  emulator_->inject(Fault::WrongEcho, 0x40);
  Bytes reply;
  EXPECT_EQ(protocol_->sendCommand({0x40, 0}, reply, 6).message, "[sendCommand] [POS_TYPE]: Incorrect");
  expectLineClean();
}

TEST_F(OmbrelExchange, OversizedRequestsFailBeforeAnythingIsWritten) {
  peer_.clearReceived();
  Bytes reply;
  auto result = protocol_->exchangeFrame(Bytes(1013, 0x40), reply, 2);
  EXPECT_EQ(result.code, 0x10FF);
  EXPECT_EQ(result.message, "The size of the send buffer [dataTx] has been exceeded");
  result = protocol_->exchangeFrame({0x40, 0}, reply, 1013);
  EXPECT_EQ(result.code, 0x10FF);
  result = protocol_->sendCommand({0x40}, reply, 6);
  EXPECT_EQ(result.code, 0x12FF);
  EXPECT_EQ(result.message, "[sendCommand] Error in the size of the received data");
  EXPECT_TRUE(peer_.received().empty());
}

TEST_F(OmbrelExchange, ReplyLengthOtherThanExpectedFails) {
  Bytes reply;
  const auto result = protocol_->exchangeFrame({0x40, 0}, reply, 4);
  EXPECT_EQ(result.code, 0x15FF);
  EXPECT_EQ(result.message, "Invalid data format");
  expectLineClean();
}

TEST_F(OmbrelExchange, StatusByteOfTheRequestIsAlwaysSentAsZero) {
  Bytes reply;
  ASSERT_TRUE(protocol_->sendCommand({0x40, 9}, reply, 6).success);
  EXPECT_EQ(emulator_->payloadsOf(0x40).back(), (Bytes{0x40, 0}));
  EXPECT_EQ(reply.size(), 6u);
}

// A port can hold what an earlier owner left unread, such as the reply to a
// request it sent just before closing: a new protocol's first exchange never
// takes that for its own reply.
TEST_F(OmbrelTest, AFreshProtocolDiscardsWhatAnEarlierOwnerLeftOnTheLine) {
  start({}, false);
  // A whole "no data yet" reply to a data read, then the start of another.
  const Bytes stale{0xA0, 0x00, 0xA1, 0xB2, 0xC3, 0x00, 0x00, 0x00, 0x01,
                    0x00, 0x02, 0x28, 0x0B, 0xCD, 0xA0, 0x00, 0xA1};
  peer_.sendAndWait(stale);
  ASSERT_NO_THROW(protocol_ = makeProtocol());
  EXPECT_EQ(protocol_->typeCode(), 20);
  const auto requests = emulator_->requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.front().payload[0], 0x01);
}

}  // namespace
}  // namespace lumaro::test
