/*
 * Checks the functions that turn multi-frame ZeroMQ messages into typed results, with sound and
 * with damaged input. Tables are encoded with FlatBuffers, wrapped into frames, joined into a
 * message and handed to ReadRequest, ReadReply, ReadBroadcast or ReadSessionData, which give a
 * result or a ReadError. ReadTable then gives typed access to a result's table bytes, or null when
 * they do not verify. The truncated and corrupted tables are altered copies of one valid start
 * reply.
 */
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Session/protocol.h"
#include "sdk/session/transport_test_support.h"

namespace kestrel::transport {
namespace {

using test::Encode;
using test::EncodeFrame;
using Type = KestrelMessageType;

// The rejection test searches the encoded bytes for "inproc", so the socket address must keep that
// prefix.
std::vector<std::uint8_t> ValidStartReply() {
  session::StartRepDataT reply;
  reply.sessionId = 1;
  reply.socketAddress = "inproc://kestrel_session_1";
  reply.success = true;
  reply.heartbeat = std::make_unique<session::HeartbeatDataT>();
  reply.heartbeat->enabled = true;
  return Encode<session::StartRepData>(reply);
}

// Copies the bytes, so the vector may be a temporary; an empty vector gives a frame of length
// zero, which still counts as a frame.
zmq::message_t Frame(const std::vector<std::uint8_t>& bytes) { return zmq::message_t(bytes.data(), bytes.size()); }

// Frames can be moved but not copied, hence the forwarding; an initializer list would need copies.
template <typename... Frames>
zmq::multipart_t Parts(Frames&&... frames) {
  zmq::multipart_t message;
  (message.add(std::forward<Frames>(frames)), ...);
  return message;
}

TEST(MessageReadersTest, AcceptWellFormedMessagesOfEveryKind) {
  const auto requestMessage =
      MakeRequest(Type::SessionStart, EncodeFrame<session::StartReqData>({{}, 1, "v", 2, true, false}));
  const auto request = ReadRequest(requestMessage);
  ASSERT_TRUE(request.has_value());
  EXPECT_EQ(request->type, Type::SessionStart);
  EXPECT_EQ(ReadTable<session::StartReqData>(request->table)->requestId(), 2);

  // The same type as the request above, but a reply carries StartRepData where the request carries
  // StartReqData.
  const auto replyMessage = MakeReply(Type::SessionStart, Frame(ValidStartReply()));
  const auto reply = ReadReply(replyMessage);
  ASSERT_TRUE(reply.has_value());
  EXPECT_TRUE(ReadTable<session::StartRepData>(reply->table)->success());

  // Replies without content carry an empty table.
  const auto emptyReply = MakeReply(Type::RequestDevices, EncodeFrame<EmptyData>({}));
  // An encoded empty table still has bytes to verify, unlike the zero-length frame that the next
  // test expects to be refused.
  EXPECT_TRUE(ReadReply(emptyReply).has_value());

  // The topic's content is not looked at.
  auto broadcast = MakeBroadcast(Type::DeviceError, EncodeFrame<device::DeviceError>({{}, "x"}));
  broadcast[0] = zmq::message_t(std::string("other"));
  const auto read = ReadBroadcast(broadcast);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ(ReadTable<device::DeviceError>(read->table)->message()->str(), "x");

  const auto dataMessage = MakeSessionData(InterfaceID::Cardio, 3, Frame({1, 2}));
  const auto data = ReadSessionData(dataMessage);
  ASSERT_TRUE(data.has_value());
  EXPECT_EQ(data->id, InterfaceID::Cardio);
  EXPECT_EQ(data->command, 3);
  EXPECT_EQ(data->payload.size(), 2U);
}

TEST(MessageReadersTest, RejectMalformedMessagesWithTheReason) {
  const auto start = ValidStartReply();
  auto truncated = start;
  truncated.resize(start.size() / 2);
  auto badRoot = start;
  // The root offset is stored little-endian in the first four bytes, so 0xF0 in the lowest makes
  // it at least 240; the case counts on the encoded reply being shorter.
  badRoot[0] = 0xF0;  // root offset far past the end
  auto badString = start;
  // The socket address's length prefix: make it run past the buffer.
  for (std::size_t i = 0; i + 4 <= badString.size(); ++i) {
    if (std::memcmp(&badString[i + 4], "inproc", 6) == 0) {
      // The four length bytes stand just before the text, lowest first, so i + 3 is the highest:
      // 26 (0x1A) becomes 0x7F00001A. Without a match the buffer would stay valid and its case
      // would fail.
      badString[i + 3] = 0x7F;
      break;
    }
  }

  struct Case {
    const char* name;
    std::function<zmq::multipart_t()> make;
    // One pointer type fits the three readers that return a Message; ReadSessionData returns an
    // id, command and payload instead and has its own test.
    std::expected<Message, ReadError> (*read)(const zmq::multipart_t&);
    ReadError expected;
  };
  const Case cases[] = {
      {"request of one frame", [] { return Parts(MakeInt32Frame(1)); }, ReadRequest, ReadError::FrameCount},
      {"request of three frames", [] { return Parts(MakeInt32Frame(1), zmq::message_t(), zmq::message_t()); },
       ReadRequest, ReadError::FrameCount},
      {"empty message", [] { return zmq::multipart_t(); }, ReadReply, ReadError::FrameCount},
      {"broadcast of two frames", [&] { return MakeReply(Type::DeviceError, Frame(start)); }, ReadBroadcast,
       ReadError::FrameCount},
      {"type frame of 3 bytes",
       [&] {
         return Parts(Frame({1, 0, 0}), Frame(start));
       },
       ReadReply, ReadError::FrameSize},
      {"type frame of 8 bytes",
       [&] {
         // The first four bytes alone would read as a valid 1, so this holds only if the frame's
         // exact size is checked.
         return Parts(Frame({1, 0, 0, 0, 0, 0, 0, 0}), Frame(start));
       },
       ReadReply, ReadError::FrameSize},
      {"broadcast-only type as request", [&] { return MakeRequest(Type::DeviceStateUpdate, Frame(start)); },
       ReadRequest, ReadError::UnknownType},
      {"unlisted type", [&] { return Parts(MakeInt32Frame(-1), Frame(start)); }, ReadRequest, ReadError::UnknownType},
      {"request type as broadcast", [&] { return MakeBroadcast(Type::SessionConfig, Frame(start)); }, ReadBroadcast,
       ReadError::UnknownType},
      {"empty table frame", [] { return MakeReply(Type::SessionStart, zmq::message_t()); }, ReadReply,
       ReadError::InvalidTable},
      {"truncated table", [&] { return MakeReply(Type::SessionStart, Frame(truncated)); }, ReadReply,
       ReadError::InvalidTable},
      {"root offset past the end", [&] { return MakeReply(Type::SessionStart, Frame(badRoot)); }, ReadReply,
       ReadError::InvalidTable},
      {"text longer than the buffer", [&] { return MakeReply(Type::SessionStart, Frame(badString)); }, ReadReply,
       ReadError::InvalidTable},
  };
  for (const Case& c : cases) {
    const auto message = c.make();
    const auto result = c.read(message);
    // Stops the test here, since error() may not be called on a result that holds a value; a wrong
    // reason below only fails its own case.
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name << ": " << Describe(result.error());
  }
}

TEST(MessageReadersTest, SessionDataNeedsThreeFramesAndFourByteIntegers) {
  const struct {
    const char* name;
    std::vector<std::vector<std::uint8_t>> frames;
    ReadError expected;
  } cases[] = {
      {"id only", {{1, 0, 0, 0}}, ReadError::FrameCount},
      {"id and command", {{1, 0, 0, 0}, {0, 0, 0, 0}}, ReadError::FrameCount},
      {"four frames", {{1, 0, 0, 0}, {0, 0, 0, 0}, {}, {}}, ReadError::FrameCount},
      {"short id", {{1, 0}, {0, 0, 0, 0}, {}}, ReadError::FrameSize},
      {"long command", {{1, 0, 0, 0}, {0, 0, 0, 0, 0}, {}}, ReadError::FrameSize},
  };
  for (const auto& c : cases) {
    zmq::multipart_t message;
    for (const auto& frame : c.frames) {
      message.add(Frame(frame));
    }
    const auto result = ReadSessionData(message);
    ASSERT_FALSE(result.has_value()) << c.name;
    EXPECT_EQ(result.error(), c.expected) << c.name;
  }
}

TEST(MessageReadersTest, TablesAreVerifiedAgainstTheirOwnType) {
  // A valid buffer of one table is not accepted as a table whose field types differ.
  device::DeviceStateT state;
  // FlatBuffers leaves unset fields out of the buffer, and a table without fields could verify as
  // another type, so some are set.
  state.vendor = "Tessaro";
  state.channelNames = {"O1"};
  const auto bytes = Encode<device::DeviceState>(state);
  ASSERT_NE(ReadTable<device::DeviceState>(bytes), nullptr);
  EXPECT_EQ(ReadTable<device::EEGTimedData>(bytes), nullptr);
  EXPECT_EQ(ReadTable<device::DeviceState>({}), nullptr);
}

}  // namespace
}  // namespace kestrel::transport
