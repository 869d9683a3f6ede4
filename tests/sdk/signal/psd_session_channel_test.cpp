/*
 * Plays the client at one end of an in-process ZeroMQ session channel and checks how a
 * PSDDataSource at the other end reacts. Requests go out as multipart messages, wait until a
 * posted provider update hands them to the source on the session queue, and act on the source
 * there. Streaming blocks then moves the manual clock, and whatever the source sends back is read
 * from the client's connection and decoded as FlatBuffers tables. The fixture also records the
 * calibration markers and the log text, which show what was started and what was dropped. The last
 * tests need no channel and check the message tables directly.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include "Source/Processors/psd_session_messages.h"
#include "Source/Session/protocol.h"
#include "Source/Session/session_connection.h"
#include "Source/Session/session_data_provider.h"
#include "nfb_calibrator_generated.h"
#include "psd_source_fixture.h"
#include "sdk/session/session_channel_fixture.h"
#include "sdk/session/transport_test_support.h"
#include "session_eeg_generated.h"

namespace kestrel::core {
namespace {

using transport::InterfaceID;
using transport::test::HasField;
using transport::test::PresentFieldCount;

// The id that SessionEEG requests must carry to be obeyed; the tests use kSessionId + 1, that is
// 8, as another session.
constexpr std::int64_t kSessionId = 7;
// Names the channel for both connections and the provider. Bus events are keyed by the separate
// "session-uuid" given in the link.
constexpr std::string_view kUuid = "00000000-0000-0000-0000-000000000007";

struct TimeRangeValue {
  float start;
  float end;
};

// Serialises a stage request the way a client would. FlatBuffers does not allow nested building,
// so the range tables come first, then their vector, and the stage table that refers to them last.
std::vector<std::uint8_t> StageBytes(std::int32_t type, double duration, const std::vector<TimeRangeValue>& ranges,
                                     bool isLast) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  std::vector<flatbuffers::Offset<transport::nfb::TimeRange>> offsets;
  for (const auto& r : ranges) offsets.push_back(transport::nfb::CreateTimeRange(builder, r.start, r.end));
  // A zero offset leaves the field out of the table, so an empty list is sent as an absent field
  // and not as an empty vector.
  const auto rangeVector = ranges.empty() ? 0 : builder.CreateVector(offsets);
  builder.Finish(transport::nfb::CreateIndividualNFBStage(builder, type, duration, rangeVector, isLast));
  // The bytes are copied out because the builder frees its buffer when the function returns.
  return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

std::vector<std::uint8_t> EEGRequestBytes(std::int64_t sessionId, bool enable) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  builder.Finish(transport::session::CreateSessionEEGReqData(builder, sessionId, enable));
  return {builder.GetBufferPointer(), builder.GetBufferPointer() + builder.GetSize()};
}

// This message_t constructor copies the bytes, so a temporary vector may be passed in.
zmq::message_t Frame(const std::vector<std::uint8_t>& bytes) { return zmq::message_t(bytes.data(), bytes.size()); }

// A session's spectral source registered with a provider over one end of an
// in-process session channel; the test plays the client on the other end.
class PSDSessionChannelTest : public test::PSDSourceTest {
 protected:
  using Sent = session::test::ReceivedData;

  // The provider is built on the server connection and the source on the provider, so the channel
  // is set up first and the source is then made on the session queue by Build.
  PSDSessionChannelTest()
      : context_(std::make_shared<zmq::context_t>()),
        server_(context_, kUuid),
        client_(context_, kUuid),
        provider_(server_, kUuid),
        log_(std::make_shared<spdlog::logger>("PSDDataSource",
                                              std::make_shared<spdlog::sinks::ostream_sink_mt>(logText_))) {
    // The counter gives each fixture in the process its own endpoint name: the first ends in 0,
    // the next in 1.
    static std::atomic<int> next{0};
    const std::string endpoint = fmt::format("inproc://psd_session_channel_test_{}", next++);
    // An inproc endpoint can be reached only within the context it was bound in, which is why both
    // connections share context_.
    server_.Bind(endpoint);
    client_.Connect(endpoint);
    Build([this] {
      // Keeps each marker with its time, so that the calibration test can compare them in order.
      PSDSessionLink link{kSessionId, "session-uuid", [this](utils::TimePoint at, std::uint8_t marker) {
                            marks_.Add({at, marker});
                          }};
      return std::make_unique<PSDDataSource>(bus_, *session_, source_, "dev1", std::move(link), provider_, log_);
    });
  }
  // The source uses the provider and a callback into marks_, and these members are gone by the
  // time the base destructor runs. So the queue is stopped and the source destroyed here; the
  // base's second StopSession then finds psd_ already null.
  ~PSDSessionChannelTest() override { StopSession(); }

  // Only puts the message on the channel. The source does not see it before the next Deliver, so
  // several calls can queue up messages for a single update.
  void ClientSends(InterfaceID id, std::int32_t command, zmq::message_t payload = {}) {
    auto message = transport::MakeSessionData(id, command, std::move(payload));
    ASSERT_TRUE(client_.SendMultipart(message));
  }

  // One tick of the session: the provider hands the waiting messages to the source.
  void Deliver() {
    // Posted because the source lives on the session queue; the flush lets the caller check the
    // effects right after the call.
    session_->Post([this] { provider_.Update(); });
    ASSERT_TRUE(lumaro::test::Flush(*session_));
  }

  // Everything the source has sent to the client since the last call.
  std::vector<Sent> ClientReceives() { return session::test::ReceiveAll(client_); }

  // The order of these members matters: the connections need the context, the provider needs
  // server_, and destruction runs in reverse.
  std::shared_ptr<zmq::context_t> context_;
  session::SessionConnection server_;
  session::SessionConnection client_;
  session::SessionDataProvider provider_;
  // Must be declared before log_, whose sink keeps a reference to this stream.
  std::ostringstream logText_;
  std::shared_ptr<spdlog::logger> log_;
  lumaro::test::Recorder<std::pair<utils::TimePoint, std::uint8_t>> marks_;
};

// The calibrator's consumer asks for a step every 50 ms, but nothing is sent until 5 s are
// buffered.
TEST_F(PSDSessionChannelTest, CalibratorRequestStartsTheStepsAndReadyIsSentOnce) {
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kAddConsumer);
  Deliver();
  OnSession([](PSDDataSource& psd) { EXPECT_EQ(psd.GetCurrentPeriod(), 50); });

  Stream(49);  // 4.9 s
  EXPECT_TRUE(ClientReceives().empty());

  // 49 + 3 blocks make 5.2 s, so steps run after the 5.0 s mark as well, and still only one ready
  // message may arrive.
  Stream(3);  // several steps
  const auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, InterfaceID::NFBCalibrator);
  EXPECT_EQ(sent[0].command, psd_messages::kReady);
  ASSERT_NE(transport::ReadTable<transport::EmptyData>(sent[0].payload), nullptr);
  EXPECT_EQ(PresentFieldCount(sent[0].payload), 0);
}

// Runs two stages in a row: one that is not the last ends with kStageFinished, the last one with
// kCalibrated and the result table. Each stage leaves two markers, 6 at its start and 0 at its
// end.
TEST_F(PSDSessionChannelTest, CalibrationStagesAreMarkedAndTheirEndsSentToTheClient) {
  std::vector<std::shared_ptr<const event::IndividualNFBEvent>> outcomes;
  bus_.Subscribe<event::Event::IndividualNFBReady>(
      event::CurrentThreadId(), this,
      [&](std::shared_ptr<const event::IndividualNFBEvent> e) { outcomes.push_back(e); }, "session-uuid");
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kAddConsumer);
  Deliver();
  Stream(50);
  // Empties the client's side, so that the next read holds nothing but the stage's own message.
  ClientReceives();  // ready

  // The clock moves only inside Stream, so the time read here is exactly the time the start marker
  // must carry.
  const auto firstStart = utils::Now();
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kStartStage, Frame(StageBytes(0, 1.0, {{0.0f, 1.0f}}, false)));
  Deliver();
  Stream(10);  // the step at 1.0 s into the stage closes it
  auto sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].id, InterfaceID::NFBCalibrator);
  EXPECT_EQ(sent[0].command, psd_messages::kStageFinished);
  EXPECT_NE(transport::ReadTable<transport::EmptyData>(sent[0].payload), nullptr);

  const auto lastStart = utils::Now();
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kStartStage, Frame(StageBytes(1, 1.0, {{0.0f, 1.0f}}, true)));
  Deliver();
  Stream(10);
  sent = ClientReceives();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, psd_messages::kCalibrated);
  const auto* result = transport::ReadTable<transport::nfb::IndividualNFB>(sent[0].payload);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(outcomes.size(), 1u);
  // The table carries what event 11 carries.
  if (const auto* data = std::get_if<nfb::IndividualNFBData>(&outcomes[0]->outcome)) {
    // Either outcome of the calibration is accepted; what counts is that the table and the bus
    // event agree.
    EXPECT_FALSE(HasField(sent[0].payload, transport::nfb::IndividualNFB::VT_FAILREASON));
    EXPECT_EQ(result->individualFrequency(), data->individualFrequency);
    EXPECT_EQ(result->individualPeakFrequencyPower(), data->individualPeakFrequencyPower);
    EXPECT_EQ(result->upperFrequency(), data->upperFrequency);
  } else {
    EXPECT_EQ(result->failReason(),
              static_cast<std::int32_t>(std::get<nfb::CalibrationFailReason>(outcomes[0]->outcome)));
    EXPECT_EQ(PresentFieldCount(sent[0].payload), 1);
  }

  const auto marks = marks_.Values();
  ASSERT_EQ(marks.size(), 4u);
  EXPECT_EQ(marks[0], std::make_pair(firstStart, std::uint8_t{6}));
  EXPECT_EQ(marks[1].second, 0);
  // The end marker's exact time is left open; it only has to come after the start.
  EXPECT_GT(marks[1].first, firstStart);
  EXPECT_EQ(marks[2], std::make_pair(lastStart, std::uint8_t{6}));
  EXPECT_EQ(marks[3].second, 0);
}

// The cases build on each other: the third one shows that streaming stays on only because the
// second switched it on, so their order must be kept.
TEST_F(PSDSessionChannelTest, SessionEEGStreamFollowsTheRequestsForThisSessionOnly) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> request;
    bool streaming;
  };
  const std::vector<Case> cases = {
      {"another session's request is ignored", EEGRequestBytes(kSessionId + 1, true), false},
      {"this session's request switches it on", EEGRequestBytes(kSessionId, true), true},
      {"another session cannot switch it off", EEGRequestBytes(kSessionId + 1, false), true},
      {"a request without enable switches it off", EEGRequestBytes(kSessionId, false), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ClientSends(InterfaceID::SessionEEG, psd_messages::kSessionEEGRequest, Frame(c.request));
    Deliver();
    Stream(2);
    const auto sent = ClientReceives();
    // Each 0.1 s block goes out as its own message, so two streamed blocks give two messages while
    // streaming is on and none while it is off.
    ASSERT_EQ(sent.size(), c.streaming ? 2u : 0u);
    for (const auto& s : sent) {
      EXPECT_EQ(s.id, InterfaceID::SessionEEG);
      EXPECT_EQ(s.command, psd_messages::kSessionEEGData);
      const auto* data = transport::ReadTable<transport::session::SessionEEGData>(s.payload);
      ASSERT_NE(data, nullptr);
      EXPECT_EQ(data->sessionId(), kSessionId);
      ASSERT_NE(data->channels(), nullptr);
      ASSERT_EQ(data->channels()->size(), 2u);  // the bipolar derivations O1-O2, T3-T4
      for (const auto* channel : *data->channels()) EXPECT_EQ(channel->samples()->size(), 25u);
      ASSERT_NE(data->timePoints(), nullptr);
      EXPECT_EQ(data->timePoints()->size(), 25u);
    }
    if (sent.size() == 2u) {
      const auto* first = transport::ReadTable<transport::session::SessionEEGData>(sent[0].payload);
      const auto* second = transport::ReadTable<transport::session::SessionEEGData>(sent[1].payload);
      // Blocks of 25 samples at 250 Hz start 25 / 250 = 0.1 s apart.
      EXPECT_EQ(second->timePoints()->Get(0) - first->timePoints()->Get(0), 100'000);  // microseconds
    }
  }
}

// All messages wait together and are handed over by one update, so the valid request at the end is
// served only if none of the earlier ones stops the loop.
TEST_F(PSDSessionChannelTest, MalformedAndUnknownMessagesAreDroppedAndLaterOnesServed) {
  const std::vector<std::uint8_t> garbage = {0xff, 0xff, 0xff, 0x7f, 0x01, 0x02};
  auto truncated = StageBytes(1, 2.0, {{0.0f, 1.0f}}, true);
  // FlatBuffers writes back to front, so the cut hits the range that was built first while the
  // front of the message stays intact. Looking at the start alone would not reveal the damage.
  truncated.resize(truncated.size() - 6);
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kStartStage, Frame(garbage));
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kStartStage, Frame(truncated));
  ClientSends(InterfaceID::NFBCalibrator, psd_messages::kStartStage);  // no table at all
  ClientSends(InterfaceID::NFBCalibrator, 9);                          // unknown command
  ClientSends(InterfaceID::SessionEEG, psd_messages::kSessionEEGRequest, Frame(garbage));
  ClientSends(InterfaceID::SessionEEG, psd_messages::kSessionEEGData, Frame(EEGRequestBytes(kSessionId, true)));
  ClientSends(InterfaceID::SessionEEG, psd_messages::kSessionEEGRequest, Frame(EEGRequestBytes(kSessionId, true)));
  Deliver();

  // No marker means that no stage was started, and the period of 0 below means that no consumer
  // was added.
  EXPECT_TRUE(marks_.Values().empty());
  OnSession([](PSDDataSource& psd) {
    EXPECT_EQ(psd.GetCurrentPeriod(), 0);
    EXPECT_TRUE(psd.IsSessionEEGStreaming());
  });
  const std::string log = logText_.str();
  std::size_t stageDrops = 0;
  // Searching again from one character past the last hit counts each occurrence: the garbage, the
  // truncated table and the empty payload make three.
  for (auto at = log.find("dropped a malformed IndividualNFBStage"); at != std::string::npos;
       at = log.find("dropped a malformed IndividualNFBStage", at + 1)) {
    ++stageDrops;
  }
  EXPECT_EQ(stageDrops, 3u);
  EXPECT_NE(log.find("dropped a malformed SessionEEGReqData"), std::string::npos);
  // Streaming is on by now, but no block has been streamed, so the client must have received
  // nothing.
  EXPECT_TRUE(ClientReceives().empty());
}

// ---- the tables themselves ----

TEST(PSDSessionMessagesTest, StageRequestsTakeDefaultsAndCountAnyNonZeroTypeAsOne) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    nfb::IndividualNFBType type;
    float duration;
    std::size_t rangeCount;
    bool isLast;
  };
  // Only 0 gives Type0; 1, 5 and -1 all give Type1.
  const std::vector<Case> cases = {
      {StageBytes(0, 0.0, {}, false), nfb::IndividualNFBType::Type0, 0.0f, 0, false},
      {StageBytes(1, 30.0, {{0.0f, 10.0f}, {20.0f, 30.0f}}, true), nfb::IndividualNFBType::Type1, 30.0f, 2, true},
      {StageBytes(5, 0.1, {}, false), nfb::IndividualNFBType::Type1, 0.1f, 0, false},
      {StageBytes(-1, 2.5, {{1.5f, 2.0f}}, false), nfb::IndividualNFBType::Type1, 2.5f, 1, false},
  };
  for (const auto& c : cases) {
    const auto stage = psd_messages::ReadIndividualNFBStage(c.bytes);
    ASSERT_TRUE(stage.has_value());
    EXPECT_EQ(stage->type, c.type);
    // The requests are built from doubles and the stage holds a float. Exact comparison works
    // because narrowing the double 0.1 gives 0.1f.
    EXPECT_EQ(stage->duration, c.duration);
    EXPECT_EQ(stage->ranges.size(), c.rangeCount);
    EXPECT_EQ(stage->isLast, c.isLast);
  }
  // The first case holds nothing but default values, which FlatBuffers leaves out, so the reader
  // had to fill in every field itself.
  EXPECT_EQ(PresentFieldCount(cases[0].bytes), 0);
  const auto two = psd_messages::ReadIndividualNFBStage(cases[1].bytes);
  EXPECT_EQ(two->ranges[1].start, 20.0f);
  EXPECT_EQ(two->ranges[1].end, 30.0f);
}

TEST(PSDSessionMessagesTest, CalibrationResultCarriesEitherTheValuesOrOnlyTheFailReason) {
  flatbuffers::FlatBufferBuilder builder(transport::kBuilderInitialSize);
  // Eight different values make a swapped field show up, and as none is zero, none is left out as
  // a default.
  psd_messages::BuildIndividualNFB(builder, nfb::IndividualNFBData{10.0f, 10.2f, 3.5f, 0.4f, 2.0f, 0.3f, 9.0f, 11.0f});
  // The span and the table pointer read from it look straight into the builder's buffer, so both
  // are valid only until Clear.
  std::span<const std::uint8_t> bytes(builder.GetBufferPointer(), builder.GetSize());
  const auto* success = transport::ReadTable<transport::nfb::IndividualNFB>(bytes);
  ASSERT_NE(success, nullptr);
  EXPECT_EQ(PresentFieldCount(bytes), 8);
  EXPECT_FALSE(HasField(bytes, transport::nfb::IndividualNFB::VT_FAILREASON));
  EXPECT_EQ(success->individualFrequency(), 10.0f);
  EXPECT_EQ(success->individualPeakFrequency(), 10.2f);
  EXPECT_EQ(success->individualPeakFrequencyPower(), 3.5f);
  EXPECT_EQ(success->individualPeakFrequencySuppression(), 0.4f);
  EXPECT_EQ(success->individualBandwidth(), 2.0f);
  EXPECT_EQ(success->individualNormalizedPower(), 0.3f);
  EXPECT_EQ(success->lowerFrequency(), 9.0f);
  EXPECT_EQ(success->upperFrequency(), 11.0f);

  // From here on success must not be used any more; bytes is pointed at the new table once that is
  // built.
  builder.Clear();
  psd_messages::BuildIndividualNFB(builder, nfb::CalibrationFailReason::PeakIsABorder);
  bytes = {builder.GetBufferPointer(), builder.GetSize()};
  const auto* failure = transport::ReadTable<transport::nfb::IndividualNFB>(bytes);
  ASSERT_NE(failure, nullptr);
  // On failure the reason is the only field, so a reader can tell the two outcomes apart by its
  // presence.
  EXPECT_EQ(PresentFieldCount(bytes), 1);
  EXPECT_EQ(failure->failReason(), 2);
}

}  // namespace
}  // namespace kestrel::core
