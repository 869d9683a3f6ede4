// Replays the message-reader fuzz target over seed inputs: well-formed messages
// of every kind, every truncation of them and corrupted copies. With
// LUMARO_WRITE_FUZZ_SEEDS=<folder> set, the well-formed seeds are also written
// there as a starting corpus for the fuzzer.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Session/protocol.h"
#include "message_readers_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace kestrel::fuzz {
namespace {

using namespace transport;

template <typename Table>
zmq::message_t TableFrame(const typename Table::NativeTableType& value) {
  flatbuffers::FlatBufferBuilder builder(kBuilderInitialSize);
  builder.Finish(Table::Pack(builder, &value));
  return MakeTableFrame(builder);
}

// One well-formed message for a reader, with the message type (the interface
// id for session data) that reader must report for it.
struct Seed {
  Reader reader;
  zmq::multipart_t message;
  std::int32_t type;

  std::vector<std::uint8_t> Input() const { return EncodeFrames(reader, message); }
};

std::vector<Seed> WellFormedSeeds() {
  std::vector<Seed> seeds;
  session::StartRepDataT start;
  start.sessionId = 3;
  start.socketAddress = "tcp://127.0.0.1:40000";
  start.success = true;
  start.heartbeat = std::make_unique<session::HeartbeatDataT>();
  start.heartbeat->intervalSec = 1.0F;
  start.sessionUuid = "123e4567-e89b-12d3-a456-426614174000";
  seeds.push_back({Reader::Reply, MakeReply(KestrelMessageType::SessionStart, TableFrame<session::StartRepData>(start)),
                   static_cast<std::int32_t>(KestrelMessageType::SessionStart)});

  server::ConnectionInitReqDataT init;
  init.accessToken = "token";
  init.clientName = "client";
  seeds.push_back({Reader::Request,
                   MakeRequest(KestrelMessageType::ConnectionInit, TableFrame<server::ConnectionInitReqData>(init)),
                   static_cast<std::int32_t>(KestrelMessageType::ConnectionInit)});

  device::DeviceStateT state;
  state.vendor = "Tessaro";
  state.channelNames = {"O1", "O2"};
  state.resistances = {1.0F, 2.0F};
  seeds.push_back({Reader::Broadcast,
                   MakeBroadcast(KestrelMessageType::DeviceStateUpdate, TableFrame<device::DeviceState>(state)),
                   static_cast<std::int32_t>(KestrelMessageType::DeviceStateUpdate)});

  device::EEGTimedDataT eeg;
  eeg.channels.push_back(std::make_unique<device::ChannelDataT>());
  eeg.channels.back()->samples = {1.0F, 2.0F};
  eeg.timePoints = {10, 20};
  seeds.push_back({Reader::SessionData,
                   MakeSessionData(InterfaceID::SessionEEG, 0, TableFrame<device::EEGTimedData>(eeg)),
                   static_cast<std::int32_t>(InterfaceID::SessionEEG)});
  return seeds;
}

// What a reader made of an input: the message type it accepted (the interface
// id for session data), or why it refused it.
using Outcome = std::expected<std::int32_t, ReadError>;

Outcome Read(Reader reader, std::span<const std::uint8_t> input) {
  const auto message = DecodeFrames(input.subspan(2), input[1] % kMaxFrames);
  const auto typeOf = [](const std::expected<Message, ReadError>& read) -> Outcome {
    if (!read) {
      return std::unexpected(read.error());
    }
    return static_cast<std::int32_t>(read->type);
  };
  switch (reader) {
    case Reader::Request: return typeOf(ReadRequest(message));
    case Reader::Reply: return typeOf(ReadReply(message));
    case Reader::Broadcast: return typeOf(ReadBroadcast(message));
    case Reader::SessionData:
      if (const auto read = ReadSessionData(message)) {
        return static_cast<std::int32_t>(read->id);
      } else {
        return std::unexpected(read.error());
      }
  }
  return std::unexpected(ReadError::FrameCount);
}

// What each byte of an encoded seed is.
enum class Part { Header, Length, Topic, Integer, Table };

std::vector<Part> Layout(const Seed& seed) {
  std::vector<Part> parts{Part::Header, Part::Header};
  const std::size_t last = seed.message.size() - 1;
  for (std::size_t i = 0; i <= last; ++i) {
    if (i < last) {
      parts.insert(parts.end(), 2, Part::Length);
    }
    Part part = Part::Integer;
    if (i == last) {
      part = Part::Table;
    } else if (seed.reader == Reader::Broadcast && i == 0) {
      part = Part::Topic;
    }
    parts.insert(parts.end(), seed.message[i].size(), part);
  }
  return parts;
}

std::int32_t Int32At(const std::vector<std::uint8_t>& input, std::size_t at) {
  std::int32_t value = 0;
  std::memcpy(&value, input.data() + at, sizeof value);
  return value;
}

void Replay(const std::vector<std::uint8_t>& input) { LLVMFuzzerTestOneInput(input.data(), input.size()); }

TEST(MessageReadersReplayTest, WellFormedSeedsAreAcceptedAndReadCompletely) {
  const char* folder = std::getenv("LUMARO_WRITE_FUZZ_SEEDS");
  int index = 0;
  for (const Seed& seed : WellFormedSeeds()) {
    const auto input = seed.Input();
    EXPECT_EQ(Read(seed.reader, input), Outcome(seed.type)) << static_cast<int>(seed.reader);
    Replay(input);
    if (folder != nullptr) {
      std::ofstream(std::filesystem::path(folder) / ("seed_" + std::to_string(index++)), std::ios::binary)
          .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
    }
  }
}

// A cut inside the frames before the table leaves an integer frame short; a cut
// into a table leaves it failing verification, unless only the zero padding
// after its last object went (the verifier cannot tell that apart); session
// data passes its payload on unread.
TEST(MessageReadersReplayTest, TruncationsAreRefusedByWhatTheyCut) {
  for (const Seed& seed : WellFormedSeeds()) {
    const auto input = seed.Input();
    const auto parts = Layout(seed);
    ASSERT_EQ(parts.size(), input.size());
    for (std::size_t length = 0; length < input.size(); ++length) {
      SCOPED_TRACE(testing::Message() << "reader " << static_cast<int>(seed.reader) << ", length " << length);
      const std::vector<std::uint8_t> cut(input.begin(), input.begin() + static_cast<std::ptrdiff_t>(length));
      Replay(cut);
      if (length < 2) {
        continue;  // no reader is chosen
      }
      const Outcome read = Read(seed.reader, cut);
      if (parts[length] != Part::Table) {
        EXPECT_EQ(read, Outcome(std::unexpected(ReadError::FrameSize)));
      } else if (seed.reader == Reader::SessionData) {
        EXPECT_EQ(read, Outcome(seed.type));
      } else if (std::any_of(input.begin() + static_cast<std::ptrdiff_t>(length), input.end(),
                             [](std::uint8_t byte) { return byte != 0; })) {
        EXPECT_EQ(read, Outcome(std::unexpected(ReadError::InvalidTable)));
      } else {
        EXPECT_TRUE(read == Outcome(seed.type) || read == Outcome(std::unexpected(ReadError::InvalidTable)));
      }
    }
  }
}

// A wrong frame count is refused as such; a length that changes no longer fits
// the integer frames; a changed type is unknown to the reader, or its table is
// checked as the table of the new type; a changed table is verified again.
TEST(MessageReadersReplayTest, CorruptionsAreRefusedByWhatTheyChange) {
  for (const Seed& seed : WellFormedSeeds()) {
    const auto input = seed.Input();
    const auto parts = Layout(seed);
    for (std::size_t at = 1; at < input.size(); ++at) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
        SCOPED_TRACE(testing::Message() << "reader " << static_cast<int>(seed.reader) << ", byte " << at << " = "
                                        << static_cast<int>(value));
        auto corrupted = input;
        corrupted[at] = value;
        Replay(corrupted);
        if (value == input[at]) {
          continue;
        }
        const Outcome read = Read(seed.reader, corrupted);
        switch (parts[at]) {
          case Part::Header:
            if (value % kMaxFrames == input[at] % kMaxFrames) {
              EXPECT_EQ(read, Outcome(seed.type));
            } else {
              EXPECT_EQ(read, Outcome(std::unexpected(ReadError::FrameCount)));
            }
            break;
          case Part::Length: EXPECT_EQ(read, Outcome(std::unexpected(ReadError::FrameSize))); break;
          case Part::Topic: EXPECT_EQ(read, Outcome(seed.type)); break;
          case Part::Integer: {
            std::size_t frame = at;
            while (parts[frame - 1] == Part::Integer) {
              --frame;
            }
            const std::int32_t changed = Int32At(corrupted, frame);
            if (seed.reader == Reader::SessionData) {
              const bool interfaceId = frame == 4;  // [id][command][payload]
              EXPECT_EQ(read, Outcome(interfaceId ? changed : seed.type));
            } else {
              EXPECT_TRUE(read == Outcome(changed) || read == Outcome(std::unexpected(ReadError::UnknownType)) ||
                          read == Outcome(std::unexpected(ReadError::InvalidTable)));
            }
            break;
          }
          case Part::Table:
            if (seed.reader == Reader::SessionData) {
              EXPECT_EQ(read, Outcome(seed.type));
            } else {
              EXPECT_TRUE(read == Outcome(seed.type) || read == Outcome(std::unexpected(ReadError::InvalidTable)));
            }
            break;
        }
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::fuzz
