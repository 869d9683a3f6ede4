// Replays the message-reader fuzz target over seed inputs: well-formed messages
// of every kind, every truncation of them and corrupted copies. With
// LUMARO_WRITE_FUZZ_SEEDS=<folder> set, the well-formed seeds are also written
// there as a starting corpus for the fuzzer.
#include <cstdlib>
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

struct Seed {
  Reader reader;
  std::vector<std::uint8_t> input;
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
  seeds.push_back({Reader::Reply, EncodeFrames(Reader::Reply,
                                               MakeReply(KestrelMessageType::SessionStart,
                                                         TableFrame<session::StartRepData>(start)))});

  server::ConnectionInitReqDataT init;
  init.accessToken = "token";
  init.clientName = "client";
  seeds.push_back({Reader::Request,
                   EncodeFrames(Reader::Request,
                                MakeRequest(KestrelMessageType::ConnectionInit,
                                            TableFrame<server::ConnectionInitReqData>(init)))});

  device::DeviceStateT state;
  state.vendor = "Tessaro";
  state.channelNames = {"O1", "O2"};
  state.resistances = {1.0F, 2.0F};
  seeds.push_back({Reader::Broadcast,
                   EncodeFrames(Reader::Broadcast,
                                MakeBroadcast(KestrelMessageType::DeviceStateUpdate,
                                              TableFrame<device::DeviceState>(state)))});

  device::EEGTimedDataT eeg;
  eeg.channels.push_back(std::make_unique<device::ChannelDataT>());
  eeg.channels.back()->samples = {1.0F, 2.0F};
  eeg.timePoints = {10, 20};
  seeds.push_back({Reader::SessionData,
                   EncodeFrames(Reader::SessionData,
                                MakeSessionData(InterfaceID::SessionEEG, 0,
                                                TableFrame<device::EEGTimedData>(eeg)))});
  return seeds;
}

bool Accepted(const Seed& seed) {
  const auto message = DecodeFrames(std::span(seed.input).subspan(2), seed.input[1] % kMaxFrames);
  switch (seed.reader) {
    case Reader::Request: return ReadRequest(message).has_value();
    case Reader::Reply: return ReadReply(message).has_value();
    case Reader::Broadcast: return ReadBroadcast(message).has_value();
    case Reader::SessionData: return ReadSessionData(message).has_value();
  }
  return false;
}

void Replay(const std::vector<std::uint8_t>& input) {
  LLVMFuzzerTestOneInput(input.data(), input.size());
}

TEST(MessageReadersReplayTest, WellFormedSeedsAreAcceptedAndReadCompletely) {
  const char* folder = std::getenv("LUMARO_WRITE_FUZZ_SEEDS");
  int index = 0;
  for (const Seed& seed : WellFormedSeeds()) {
    EXPECT_TRUE(Accepted(seed)) << static_cast<int>(seed.reader);
    Replay(seed.input);
    if (folder != nullptr) {
      std::ofstream(std::filesystem::path(folder) / ("seed_" + std::to_string(index++)),
                    std::ios::binary)
          .write(reinterpret_cast<const char*>(seed.input.data()),
                 static_cast<std::streamsize>(seed.input.size()));
    }
  }
}

TEST(MessageReadersReplayTest, EveryTruncationIsHandled) {
  for (const Seed& seed : WellFormedSeeds()) {
    for (std::size_t length = 0; length < seed.input.size(); ++length) {
      Replay({seed.input.begin(), seed.input.begin() + static_cast<std::ptrdiff_t>(length)});
    }
  }
}

TEST(MessageReadersReplayTest, CorruptedBytesAreHandled) {
  for (const Seed& seed : WellFormedSeeds()) {
    for (std::size_t at = 1; at < seed.input.size(); ++at) {
      for (std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
        auto corrupted = seed.input;
        corrupted[at] = value;
        Replay(corrupted);
      }
    }
  }
}

}  // namespace
}  // namespace kestrel::fuzz
