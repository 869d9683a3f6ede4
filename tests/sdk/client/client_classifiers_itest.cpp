// The client's classifiers against the fake session peer's scripted processor
// replies: commands, reply codes (absent fields read as defaults) and the
// productivity metrics built on them.
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include "client/classification_cardio.h"
#include "client/classification_cardio_private.h"
#include "client/classification_emotions.h"
#include "client/classification_mems.h"
#include "client/classification_nfb.h"
#include "client/classification_nfb_private.h"
#include "client/classification_physiological_states.h"
#include "client/classification_productivity.h"
#include "client/classification_productivity_private.h"
#include "client/client_exceptions.h"
#include "client/nfb_calibrator.h"
#include "client/productivity_metrics.h"
#include "client/productivity_metrics_private.h"
#include "nfb_generated.h"
#include "physiological_states_generated.h"
#include "productivity_generated.h"
#include "sdk/client/client_peers_fixture.h"

namespace kestrel::client {
namespace {

using transport::InterfaceID;
namespace replies = lumaro::test::processor_replies;

// One scripted reply and the events it must give, as text.
struct ReplyCase {
  // Shown by SCOPED_TRACE, so a failure inside the shared loop names its case.
  std::string name;
  std::int32_t code;
  // A builder function rather than a built table: it runs when its case is delivered, so lambdas
  // that capture test locals by reference need those locals alive until RunCases returns.
  std::function<flatbuffers::FlatBufferBuilder()> table;
  // Compared as a whole and in order. An empty list means the reply must fire nothing.
  std::vector<std::string> events;
};

// Gives each test a connected device and a session that is created but not started, so a test can
// first check calls on an inactive session and then call Start. Event handlers turn what they
// receive into text with Record, and the tests compare that text with the list they expect.
class ClientClassifiers : public ClientPeers {
 protected:
  void SetUp() override {
    // Each object is moved into its member before the next one is made, because the session is
    // created from the device in its final place.
    auto [locator, device] = ConnectWithDevice();
    locator_.emplace(std::move(locator));
    device_.emplace(std::move(device));
    session_.emplace(client_.CreateSession(*device_));
  }

  void Start() { StartSession(*session_); }

  // The next command the client sent on the channel, heartbeats skipped.
  std::optional<zmq::multipart_t> NextCommand() {
    // Each skipped heartbeat starts a new wait of 500 ms. An empty result therefore means a quiet
    // channel, which is how tests check that nothing was sent.
    for (;;) {
      auto message = sessionPeer_.NextMessage(std::chrono::milliseconds(500));
      // A heartbeat has one frame. A message of another size is returned as it is, and the caller
      // checks its frame count.
      if (!message || message->size() != 1) {
        return message;
      }
    }
  }

  // The next command, checked to be `command` of `id`; its table bytes.
  std::vector<std::uint8_t> ExpectCommand(InterfaceID id, std::int32_t command) {
    // Takes exactly one message off the channel, so a run of calls also checks the order of the
    // commands, and an unexpected command in between fails the next call.
    const auto message = NextCommand();
    if (!message || message->size() != 3) {
      // ASSERT macros need a void function, so the failure is added by hand and empty bytes are
      // returned. Read results should then be checked for null, while HasFirstField answers false
      // for empty bytes.
      ADD_FAILURE() << "no command " << command << " of interface " << static_cast<int>(id);
      return {};
    }
    EXPECT_EQ(*transport::ReadInt32Frame((*message)[0]), static_cast<std::int32_t>(id));
    EXPECT_EQ(*transport::ReadInt32Frame((*message)[1]), command);
    const auto bytes = transport::FrameBytes((*message)[2]);
    // The bytes are copied out because the message they lie in ends with this function.
    return {bytes.begin(), bytes.end()};
  }

  // Answers the next command as the processors do and pumps until the client has read the answer.
  void AnswerNext() {
    // The command is consumed here, so a test uses either this or ExpectCommand for a given
    // command, not both. A failed ASSERT leaves only this helper; the test itself goes on.
    const auto message = NextCommand();
    ASSERT_TRUE(message);
    ASSERT_TRUE(sessionPeer_.AnswerLikeProcessors(*message));
    SyncChannel();
  }

  // Sends one reply and pumps until the client has read it, so a test may check events and state
  // directly after the call.
  void Deliver(InterfaceID id, std::int32_t code, flatbuffers::FlatBufferBuilder&& table) {
    ASSERT_TRUE(sessionPeer_.Send(id, code, table));
    SyncChannel();
  }

  // Each case's reply, then the events it gave.
  void RunCases(InterfaceID id, const std::vector<ReplyCase>& cases) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // Only the recorded events start afresh. The classifier keeps its state from one case to the
      // next, so the order of the cases is part of the test and moving one can change what later
      // ones give.
      events_.clear();
      Deliver(id, c.code, c.table());
      EXPECT_EQ(events_, c.events);
    }
  }

  void Record(std::string event) { events_.push_back(std::move(event)); }

  // Members are destroyed in reverse order: the session goes first, then the device, then the
  // locator. Keep this order when adding members. Classifiers that are locals of a test body are
  // gone before any of them.
  std::optional<DeviceLocator> locator_;
  std::optional<Device> device_;
  std::optional<Session> session_;
  std::vector<std::string> events_;
};

template <class Table>
const Table* Read(const std::vector<std::uint8_t>& bytes) {
  // The table is a view into `bytes`, not a copy. Callers keep the vector in a named variable for
  // as long as they use the pointer.
  return transport::ReadTable<Table>(bytes);
}

// Whether a request's table writes its field 0 (senders leave out defaults).
bool HasFirstField(const std::vector<std::uint8_t>& bytes) {
  // CheckField takes an offset into the vtable, not a field number. Two 16-bit sizes come first,
  // so field n is at 4 + 2n and field 0 is at 4.
  return !bytes.empty() && flatbuffers::GetRoot<flatbuffers::Table>(bytes.data())->CheckField(4);
}

// Walks one classifier through its life: refused while inactive, refused before initialisation,
// initialised, fed, trained and reset. Each accepted call is matched with the command it puts on
// the channel, so a call that should send nothing is caught by the next expected command.
TEST_F(ClientClassifiers, NFBCommandsFollowItsInitialisation) {
  ClassificationNFB nfb(*session_);
  using Result = ClassificationNFB::CallResult;
  // Not sent on an inactive session; the classifier stays uninitialised, so a later Initialize sends.
  EXPECT_EQ(nfb.Initialize(0.05F), Result::failedToSendData);
  EXPECT_EQ(nfb.GetImpl()->GetState(), ClassificationNFBPrivate::State::NotInitialized);
  Start();

  nfb.GetOnInitializedEvent() = [&](ClassificationNFB&) { Record("Initialized"); };
  nfb.GetOnModelTrainedEvent() = [&](ClassificationNFB&) { Record("ModelTrained"); };
  nfb.GetOnErrorEvent() = [&](ClassificationNFB&, const std::string& text) { Record("Error " + text); };
  // These three must be stopped in the client. If one were sent, the ExpectCommand for 5 below
  // would meet it first and fail.
  EXPECT_EQ(nfb.AddFeedback("alpha"), Result::notInitialized);
  EXPECT_EQ(nfb.Train(), Result::notInitialized);
  EXPECT_EQ(nfb.Reset(true), Result::notInitialized);

  EXPECT_EQ(nfb.Initialize(0.05F), Result::success);
  const auto period = ExpectCommand(InterfaceID::NFB, 5);
  ASSERT_NE(Read<transport::nfb::InitializeRequestData>(period), nullptr);
  EXPECT_EQ(Read<transport::nfb::InitializeRequestData>(period)->period(), 0.05F);
  // The reply is sent by hand, and the client is pumped only at SyncChannel. The second Initialize
  // thus runs while the first is still pending and must not send its period of 1.0.
  EXPECT_EQ(sessionPeer_.Send(InterfaceID::NFB, 6, replies::NFBInitialized()), true);
  EXPECT_EQ(nfb.Initialize(1.0F), Result::success);  // requested already: nothing is sent
  SyncChannel();
  EXPECT_EQ(events_, std::vector<std::string>{"Initialized"});
  EXPECT_TRUE(nfb.IsInitialized());
  // The later checks compare the whole list, so events already checked have to go.
  events_.clear();

  EXPECT_EQ(nfb.AddFeedback("alpha / (beta + theta)"), Result::success);
  const auto bytes = ExpectCommand(InterfaceID::NFB, 7);
  const auto* add = Read<transport::nfb::AddFeedbackRequestData>(bytes);
  ASSERT_NE(add, nullptr);
  EXPECT_EQ(add->function()->expression()->str(), "alpha / (beta + theta)");
  // The client does not parse the expression: the call succeeds because the command was sent, and
  // the refusal comes back later as an error event.
  EXPECT_EQ(nfb.AddFeedback("alpha $ beta"), Result::success);
  const auto refused = NextCommand();
  ASSERT_TRUE(refused);
  ASSERT_TRUE(sessionPeer_.AnswerLikeProcessors(*refused));
  SyncChannel();
  EXPECT_EQ(events_, std::vector<std::string>{"Error Failed to parse expression \"alpha $ beta\"."});
  events_.clear();

  EXPECT_EQ(nfb.Train(), Result::success);
  // The peer's answer is what marks the model as trained. Before it is read, the successful Train
  // above only means that the command went out.
  AnswerNext();
  EXPECT_EQ(events_, std::vector<std::string>{"ModelTrained"});
  EXPECT_TRUE(nfb.IsModelTrained());
  // Refused in the client without a command, since the next message on the channel must be the
  // reset's 3.
  EXPECT_EQ(nfb.Train(), Result::modelIsTrained);

  EXPECT_EQ(nfb.Reset(true), Result::success);
  const auto resetBytes = ExpectCommand(InterfaceID::NFB, 3);
  const auto* reset = Read<transport::nfb::ResetRequestData>(resetBytes);
  ASSERT_NE(reset, nullptr);
  EXPECT_TRUE(reset->reset());
  EXPECT_EQ(nfb.Reset(false), Result::success);
  const auto keep = ExpectCommand(InterfaceID::NFB, 3);
  EXPECT_FALSE(HasFirstField(keep));  // false is left out
}

// Feeds replies to a classifier that never called Initialize, which shows that reading a reply
// does not depend on a request having been made.
TEST_F(ClientClassifiers, NFBReplyCodes) {
  Start();
  ClassificationNFB nfb(*session_);
  nfb.GetOnInitializedEvent() = [&](ClassificationNFB&) { Record("Initialized"); };
  nfb.GetOnModelTrainedEvent() = [&](ClassificationNFB&) { Record("ModelTrained"); };
  // The flag is printed because a reset reply carries one, and the cases check both its true and
  // its absent form.
  nfb.GetOnResetEvent() = [&](ClassificationNFB&, bool flag) { Record(fmt::format("Reset {}", flag)); };
  nfb.GetOnErrorEvent() = [&](ClassificationNFB&, const std::string& text) { Record("Error " + text); };
  nfb.GetOnUserStateChangedEvent() = [&](ClassificationNFB&, const NFBValue& v) {
    // Time is printed in 100-ns ticks, and the floats in their shortest form, so 0.000001F appears
    // as 1e-06.
    Record(fmt::format("UserState {} {} {} {}", utils::ToTicks(v.time), v.values, v.artifacts, v.quality));
  };
  // A table with no fields at all: each field read from it gives its default, which is false, zero
  // or an empty list.
  const auto empty = [] { return replies::Empty(); };
  NFBValue full{utils::FromTicks(17'000'000'000'000'000), {0.5F, 0.000001F}, {0, 1}, {1.0F, 0.25F}};
  NFBValue valuesOnly{utils::FromTicks(123'450), {0.75F}, {}, {}};
  // The cases lean on each other. A trained reply fires only when the flag was clear, so the
  // second one is silent, and the one after the error fires again. Codes 1 and 3 are both sent
  // with the same NFBState table; the code decides whether its flag means trained or reset.
  RunCases(
      InterfaceID::NFB,
      {
          {"initialised", 6, [] { return replies::NFBInitialized(); }, {"Initialized"}},
          {"initialisation refused", 6, [] { return replies::NFBInitialized("no spectra"); }, {"Error no spectra"}},
          {"trained", 1, [] { return replies::NFBState(true); }, {"ModelTrained"}},
          {"trained again: no event", 1, [] { return replies::NFBState(true); }, {}},
          {"error clears the flag",
           1,
           [] { return replies::NFBState(false, "NFB process error"); },
           {"Error NFB process error"}},
          {"trained after the error", 1, [] { return replies::NFBState(true); }, {"ModelTrained"}},
          {"reinitialised after training", 6, [] { return replies::NFBInitialized(); }, {"Initialized"}},
          {"reset", 3, [] { return replies::NFBState(true); }, {"Reset true"}},
          {"reset without its field", 3, empty, {"Reset false"}},
          {"user state",
           4,
           [&] { return replies::NFBUserState(full); },
           {"UserState 17000000000000000 [0.5, 1e-06] [0, 1] [1, 0.25]"}},
          {"user state without fields 2 and 3",
           4,
           [&] { return replies::NFBUserState(valuesOnly); },
           {"UserState 123450 [0.75] [] []"}},
          {"empty user state", 4, empty, {"UserState 0 [] [] []"}},
          {"unknown code", 9, [] { return replies::NFBInitialized(); }, {}},
      });
  EXPECT_FALSE(nfb.IsModelTrained());  // the reinitialisation cleared it
}

// Two kinds of damage are covered: a message with correct leading frames but an unreadable table,
// sent through the session, and a message with too few frames, handed directly to the classifiers.
TEST_F(ClientClassifiers, MalformedRepliesAreDroppedWithALogLine) {
  Start();
  ClassificationNFB nfb(*session_);
  ClassificationCardio cardio(*session_);
  nfb.GetOnInitializedEvent() = [&](ClassificationNFB&) { Record("Initialized"); };
  cardio.GetOnCalibratedEvent() = [&](ClassificationCardio&) { Record("Calibrated"); };

  // A table that fails verification.
  zmq::multipart_t garbage;
  // The interface and code frames are valid, so the message is routed to the NFB classifier and
  // fails only when its table is read. The log line then names both: reply 6 of interface 0.
  garbage.add(transport::MakeInt32Frame(static_cast<std::int32_t>(InterfaceID::NFB)));
  garbage.add(transport::MakeInt32Frame(6));
  garbage.addstr("garbage that is no table");
  ASSERT_TRUE(sessionPeer_.SendRaw(std::move(garbage)));
  SyncChannel();
  EXPECT_TRUE(events_.empty());
  EXPECT_FALSE(nfb.IsInitialized());
  EXPECT_NE(log_->text().find("Dropped reply 6 of interface 0"), std::string::npos);

  // One frame straight into the readers: logged, nothing thrown.
  zmq::multipart_t oneFrame;
  oneFrame.add(transport::MakeInt32Frame(3));
  // Calls the reader directly, past the session's routing, so the check on the frame count is the
  // classifier's own.
  EXPECT_NO_THROW(cardio.GetImpl()->OnDataReceived(oneFrame));
  EXPECT_NO_THROW(nfb.GetImpl()->OnDataReceived(oneFrame));
  EXPECT_TRUE(events_.empty());
  EXPECT_NE(log_->text().find("Dropped a malformed reply of interface 4 (1 frames)"), std::string::npos);
}

// Checks the commands first and the replies after them, on one classifier, and ends by destroying
// it while the session is still running.
TEST_F(ClientClassifiers, ProductivityCommandsAndReplyCodes) {
  ClassificationProductivity productivity(*session_);
  using Result = ClassificationProductivity::CallResult;
  EXPECT_EQ(productivity.Initialize(""), Result::failedToSendData);
  // Unlike the NFB classifier, this one is left in Requested by a failed send. That state does not
  // block another try: the Initialize after Start sends its command.
  EXPECT_EQ(productivity.GetImpl()->GetState(), ClassificationProductivityPrivate::State::Requested);
  Start();

  EXPECT_EQ(productivity.Initialize(""), Result::success);
  const auto initBytes = ExpectCommand(InterfaceID::Productivity, 0);
  const auto* init = Read<transport::productivity::InitializeRequestData>(initBytes);
  ASSERT_NE(init, nullptr);
  ASSERT_NE(init->platformAddress(), nullptr);  // an empty text is still written
  EXPECT_EQ(init->platformAddress()->str(), "");
  // Asked twice on purpose: requests are not merged, so two commands 3 must appear below.
  EXPECT_EQ(productivity.RequestIndexesState(), Result::success);
  EXPECT_EQ(productivity.RequestIndexesState(), Result::success);
  EXPECT_EQ(productivity.StartBaselineCalibration(), Result::success);
  EXPECT_EQ(productivity.ResetAccumulatedFatigue(), Result::success);
  // None of these calls waits for the initialised reply; the commands leave in call order.
  for (const auto command : {3, 3, 5, 7}) {
    ExpectCommand(InterfaceID::Productivity, command);
  }

  productivity.GetOnInitializedEvent() = [&](ClassificationProductivity&) { Record("Initialized"); };
  productivity.GetOnUserStateChangedEvent() = [&](ClassificationProductivity&,
                                                  const productivity::ProductivityValue& v) {
    // The values used below are mostly different from each other, so two swapped fields would
    // change the text.
    Record(fmt::format("UserState {} {} {} {} {} {} {} {} {} {} {} {} {}", utils::ToTicks(v.time), v.fatigue,
                       v.reverseFatigue, v.alphaGravity, v.relaxation, v.concentration, v.productivityInput,
                       v.productivity, v.alpha, v.reserved, v.accumulatedFatigue, v.concentrationLevel, v.artifacts));
  };
  productivity.GetOnIndexesStateEvent() = [&](ClassificationProductivity&, const productivity::IndexesState& s) {
    const auto& b = s.baselines;
    Record(fmt::format("IndexesState {} {} {} {} {} {} {} {} {} {}", utils::ToTicks(s.time), static_cast<int>(s.state),
                       static_cast<int>(s.stressState), b.gravity, b.productivity, b.fatigue, b.reverseFatigue,
                       b.relaxation, b.concentration, s.artifacts));
  };
  productivity.GetOnBaselineCalibratedEvent() = [&](ClassificationProductivity&,
                                                    const productivity::ProductivityBaselineState& b) {
    Record(fmt::format("Baselines {} {} {} {} {} {}", b.gravity, b.productivity, b.fatigue, b.reverseFatigue,
                       b.relaxation, b.concentration));
  };
  // The omitted artifacts are an empty list, and the copy below differs from this value only
  // there. One pair of cases thus compares a reply with and without that field.
  productivity::ProductivityValue value{utils::FromTicks(15'000'000), 1, 2, 3, 4, 5, 6, 0.7F, 8, 0, 10, 3, {}};
  productivity::ProductivityValue withArtifacts = value;
  withArtifacts.artifacts = {1, 0};
  // The two enumerators are printed as numbers, so SlightFatigue appears as 3 and Stress as 2
  // after the 25 000 000 ticks in the expected text.
  productivity::IndexesState state{utils::FromTicks(25'000'000),
                                   productivity::UserState::SlightFatigue,
                                   productivity::StressState::Stress,
                                   {1, 2, 3, 4, 5, 6},
                                   true};
  // Command and reply codes are separate: 3 is a request for the index state when the client sends
  // it, but as a reply it is unknown and must fire nothing.
  RunCases(InterfaceID::Productivity,
           {
               {"initialised", 1, [] { return replies::Empty(); }, {"Initialized"}},
               // 1.5 s becomes 15 000 000 ticks; field 12 absent gives no artifacts.
               {"user state",
                2,
                [&] { return replies::ProductivityUserState(value); },
                {"UserState 15000000 1 2 3 4 5 6 0.7 8 0 10 3 []"}},
               {"user state with artifacts",
                2,
                [&] { return replies::ProductivityUserState(withArtifacts); },
                {"UserState 15000000 1 2 3 4 5 6 0.7 8 0 10 3 [1, 0]"}},
               {"empty user state", 2, [] { return replies::Empty(); }, {"UserState 0 0 0 0 0 0 0 0 0 0 0 0 []"}},
               {"index state",
                4,
                [&] { return replies::ProductivityIndexesState(state); },
                {"IndexesState 25000000 3 2 1 2 3 4 5 6 true"}},
               {"empty index state", 4, [] { return replies::Empty(); }, {"IndexesState 0 0 0 0 0 0 0 0 0 false"}},
               {"baselines",
                6,
                [] {
                  return replies::ProductivityBaselines({1, 2, 3, 4, 5, 6});
                },
                {"Baselines 1 2 3 4 5 6"}},
               {"unknown code", 3, [] { return replies::Empty(); }, {}},
           });
  // Set by the reply with code 1, the first case; the replies after it must leave the state alone.
  EXPECT_EQ(productivity.GetImpl()->GetState(), ClassificationProductivityPrivate::State::Initialized);

  // Gone from the session: later replies are logged and dropped there.
  { auto gone = std::move(productivity); }
  events_.clear();
  Deliver(InterfaceID::Productivity, 1, replies::Empty());
  EXPECT_TRUE(events_.empty());
  // Also shows that no earlier command was left unread on the channel.
  EXPECT_FALSE(NextCommand().has_value());  // destroying it sent nothing
}

// Besides the usual commands and replies, checks that a value for a single emotion goes only to
// the handler registered for that emotion.
TEST_F(ClientClassifiers, EmotionsReplyCodesAndIndependentEmotionHandlers) {
  ClassificationEmotions emotions(*session_, 0.0, 0.0);
  EXPECT_EQ(emotions.StartCalibration(), ClassificationEmotions::CallResult::failedToSendData);
  Start();
  EXPECT_EQ(emotions.Initialize("https://collector.test"), ClassificationEmotions::CallResult::success);
  ExpectCommand(InterfaceID::Emotions, 0);
  // Accepted right after Initialize, before an initialised reply has arrived.
  EXPECT_EQ(emotions.StartCalibration(), ClassificationEmotions::CallResult::success);
  ExpectCommand(InterfaceID::Emotions, 4);

  emotions.GetOnInitializedEvent() = [&](ClassificationEmotions&) { Record("Initialized"); };
  emotions.GetOnCalibratedEvent() = [&](ClassificationEmotions&) { Record("Calibrated"); };
  emotions.GetOnEmotionalStatesUpdateEvent() = [&](ClassificationEmotions&, const emotions::EmotionalStates& s) {
    Record(fmt::format("States {} {} {} {} {}", s.focus, s.chill, s.stress, s.anger, s.selfControl));
  };
  emotions.GetOnErrorEvent() = [&](ClassificationEmotions&, std::string_view text) {
    // The quotes make an empty text visible: an error reply without its field gives Error ''.
    Record(fmt::format("Error '{}'", text));
  };
  // Two handlers, each firing only for its own emotion.
  emotions.GetOnEmotionUpdateEvent(emotions::Emotion::Focus) = [&](ClassificationEmotions&, float v) {
    Record(fmt::format("Focus {}", v));
  };
  emotions.GetOnEmotionUpdateEvent(emotions::Emotion::Anger) = [&](ClassificationEmotions&, float v) {
    Record(fmt::format("Anger {}", v));
  };
  // Asking for the event of a number outside the enumeration throws, whereas a reply that carries
  // such a number, like emotion 7 below, is dropped without an event.
  EXPECT_THROW(emotions.GetOnEmotionUpdateEvent(static_cast<emotions::Emotion>(5)), std::out_of_range);
  // Focus is emotion 0, the default, so a sender leaves the field out and the reader must still
  // take the absent field as Focus. Code 4 starts the calibration as a command but means nothing
  // as a reply.
  RunCases(InterfaceID::Emotions,
           {
               {"initialised", 1, [] { return replies::Empty(); }, {"Initialized"}},
               {"focus with field 0 absent", 2, [] { return replies::EmotionValue(0, 0.5F); }, {"Focus 0.5"}},
               {"anger", 2, [] { return replies::EmotionValue(3, 0.25F); }, {"Anger 0.25"}},
               {"stress has no handler", 2, [] { return replies::EmotionValue(2, 0.75F); }, {}},
               {"emotion 7", 2, [] { return replies::EmotionValue(7, 0.75F); }, {}},
               {"only fields 0 and 2",
                3,
                [] {
                  return replies::EmotionalStates({10, 0, 30, 0, 0});
                },
                {"States 10 0 30 0 0"}},
               {"calibrated", 5, [] { return replies::Empty(); }, {"Calibrated"}},
               {"error", 6, [] { return replies::EmotionsError("band failure"); }, {"Error 'band failure'"}},
               {"error without text", 6, [] { return replies::Empty(); }, {"Error ''"}},
               {"unknown code", 4, [] { return replies::Empty(); }, {}},
           });
}

// Runs two classifiers side by side on one session; each must react only to replies of its own
// interface.
TEST_F(ClientClassifiers, CardioAndMotionRunOnScriptedReplies) {
  ClassificationCardio cardio(*session_);
  ClassificationMEMS motion(*session_);
  cardio.Initialize();  // inactive: nothing sent, nothing reported
  motion.Initialize();
  Start();
  // The calls made before Start had no effect, so both classifiers have to be initialised again on
  // the active session.
  cardio.Initialize();
  ExpectCommand(InterfaceID::Cardio, 0);
  motion.Initialize();
  ExpectCommand(InterfaceID::MEMS, 0);

  cardio.GetOnIndexesUpdateEvent() = [&](ClassificationCardio&, const cardio::CardioData& d) {
    Record(fmt::format("Indexes {} {} {} {}", d.heartRate, d.stressIndex, d.kaplanIndex, d.artifacted));
  };
  cardio.GetOnMetricsUpdateEvent() = [&](ClassificationCardio&, const cardio::CardioMetrics& m) {
    // The case below fills these fields with 1 to 12 in this order, so a field read from the wrong
    // place shows up as a number out of sequence.
    Record(fmt::format("Metrics {} {} {} {} {} {} {} {} {} {} {} {} {}", m.heartRate, m.stressIndex, m.kaplanIndex,
                       m.histogramMeanRR, m.sdnn, m.modeRR, m.modeAmplitude, m.variationRange, m.variationCoefficient,
                       m.pnn50, m.totalVariationRange, m.sessionPnn50, m.artifacted));
  };
  cardio.GetOnCalibratedEvent() = [&](ClassificationCardio&) { Record("Calibrated"); };
  // False is the default and is left out of the table, so the first case checks the absent flag
  // and the second the written one.
  RunCases(InterfaceID::Cardio,
           {
               {"indexes without field 3",
                1,
                [] {
                  return replies::CardioIndexes({72, 110, 2.5F, false});
                },
                {"Indexes 72 110 2.5 false"}},
               {"artifacted indexes",
                1,
                [] {
                  return replies::CardioIndexes({72, 110, 2.5F, true});
                },
                {"Indexes 72 110 2.5 true"}},
               {"metrics",
                2,
                [] {
                  return replies::CardioMetrics({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, true});
                },
                {"Metrics 1 2 3 4 5 6 7 8 9 10 11 12 true"}},
               {"empty metrics", 2, [] { return replies::Empty(); }, {"Metrics 0 0 0 0 0 0 0 0 0 0 0 0 false"}},
               {"calibrated", 3, [] { return replies::Empty(); }, {"Calibrated"}},
               {"unknown code", 4, [] { return replies::Empty(); }, {}},
           });

  motion.GetOnMEMSDataUpdateEvent() = [&](ClassificationMEMS&, const mems::MEMSTimedData& data) {
    // Each sample becomes one string. Printing a list of strings puts quotes around them, hence
    // the escaped quotes in the expected text.
    std::vector<std::string> samples;
    for (const auto& s : data.samples) {
      samples.push_back(fmt::format("{} {} {} {} {} {}", s.accelerometer.x, s.accelerometer.y, s.accelerometer.z,
                                    s.gyroscope.x, s.gyroscope.y, s.gyroscope.z));
    }
    Record(fmt::format("Motion {} {}", samples, data.timePoints));
  };
  // The block's 100-ns ticks reach the client as microseconds, kept as they are:
  // 1 700 000 000 000 000 µs is 2023-11-14 22:13:20 UTC.
  event::MEMSTimeData block{{{{1, 2, 3}, {4, 5, 6}}, {{7, 8, 9}, {}}, {{0, 0, 1}, {0, 1, 0}}},
                            {17'000'000'000'000'000, 17'000'000'000'100'000, 17'000'000'000'200'009}};
  // The third time is 17 000 000 000 200 009 ticks, or 1 700 000 000 020 000.9 µs. The expected
  // text ends in 020000, so the fraction is cut off, not rounded up. The second sample has an
  // empty gyroscope reading, which arrives as three zeros.
  RunCases(InterfaceID::MEMS, {
                                  {"three samples",
                                   1,
                                   [&] { return replies::MotionBlock(block); },
                                   {"Motion [\"1 2 3 4 5 6\", \"7 8 9 0 0 0\", \"0 0 1 0 1 0\"] "
                                    "[1700000000000000, 1700000000010000, 1700000000020000]"}},
                                  {"empty block", 1, [] { return replies::Empty(); }, {"Motion [] []"}},
                                  {"other codes", 2, [&] { return replies::MotionBlock(block); }, {}},
                              });
}

TEST_F(ClientClassifiers, PhysiologicalStatesCommandsAndReplyCodes) {
  ClassificationPhysiologicalStates states(*session_);
  using Result = ClassificationPhysiologicalStates::CallResult;
  EXPECT_EQ(states.Initialize(120.0F), Result::failedToSendData);
  EXPECT_EQ(states.StartCalibration(), Result::failedToSendData);
  Start();
  // Zero is the field's default, so the command is sent with the field left out, and the receiver
  // reads the same zero.
  EXPECT_EQ(states.Initialize(0.0F), Result::success);
  const auto zero = ExpectCommand(InterfaceID::PhysiologicalStates, 0);
  EXPECT_FALSE(HasFirstField(zero));
  // A repeated Initialize is sent again here, unlike in the NFB classifier, where a second call
  // during a pending request sends nothing.
  EXPECT_EQ(states.Initialize(120.0F), Result::success);
  const auto period = ExpectCommand(InterfaceID::PhysiologicalStates, 0);
  EXPECT_EQ(Read<transport::physiological_states::InitializeRequestData>(period)->calculationPeriod(), 120.0F);
  EXPECT_EQ(states.StartCalibration(), Result::success);
  ExpectCommand(InterfaceID::PhysiologicalStates, 3);

  states.GetOnInitializedEvent() = [&](ClassificationPhysiologicalStates&) { Record("Initialized"); };
  states.GetOnPhysiologicalStatesUpdateEvent() = [&](ClassificationPhysiologicalStates&,
                                                     const physiological_states::PhysiologicalStates& s) {
    Record(fmt::format("States {} {} {} {} {} {} {} {}", s.raisedAlpha, s.raisedAlphaMixed, s.neutral,
                       s.raisedBetaAlpha, s.highBetaAlpha, s.cardioStress, s.eegArtifacts, s.cardioArtifacts));
  };
  states.GetOnCalibratedEvent() = [&](ClassificationPhysiologicalStates&, const physiological_states::Baselines& b) {
    Record(fmt::format("Baselines {} {} {} {} {}", b.alpha, b.beta, b.alphaSubBandRatio, b.betaSubBandRatio,
                       b.betaAlphaRatio));
  };
  // The values stay floats all the way, so 0.1F prints as 0.1; widened to double it would show its
  // rounding error and fail the comparison.
  RunCases(InterfaceID::PhysiologicalStates,
           {
               {"initialised", 1, [] { return replies::Empty(); }, {"Initialized"}},
               {"state",
                2,
                [] {
                  return replies::PhysiologicalStates({0.1F, 0.2F, 0.3F, 0.1F, 0.2F, 0.1F, true, false});
                },
                {"States 0.1 0.2 0.3 0.1 0.2 0.1 true false"}},
               {"empty state", 2, [] { return replies::Empty(); }, {"States 0 0 0 0 0 0 false false"}},
               {"baselines",
                4,
                [] {
                  return replies::PhysiologicalBaselines({1, 2, 3, 4, 5});
                },
                {"Baselines 1 2 3 4 5"}},
               {"unknown code", 3, [] { return replies::Empty(); }, {}},
           });
}

TEST_F(ClientClassifiers, CalibratorFormsCheckTheCalibration) {
  Start();
  NFBCalibrator calibrator(*session_);
  // Constructing the calibrator already sends a command. It is taken off here, and no calibration
  // is carried out in this test.
  ExpectCommand(InterfaceID::NFBCalibrator, 0);
  // The inner braces end the object's scope inside the macro. These three forms need finished
  // calibration data, so they must throw while being constructed.
  EXPECT_THROW({ ClassificationNFB nfb(calibrator); }, std::runtime_error);
  EXPECT_THROW({ ClassificationProductivity productivity(calibrator); }, std::runtime_error);
  EXPECT_THROW({ ClassificationEmotions emotions(calibrator, 0.0, 0.0); }, std::runtime_error);
  ClassificationCardio cardio(calibrator);  // no calibration needed
  ClassificationMEMS motion(calibrator);
  EXPECT_TRUE(cardio.IsValid());
  // The refused ones left nothing registered: a productivity reply finds no classifier.
  Deliver(InterfaceID::Productivity, 1, replies::Empty());
  EXPECT_NE(log_->text().find("Non existent Classification"), std::string::npos);
}

// Counts log lines over the whole text, so the second count includes the line from the first
// interface.
TEST_F(ClientClassifiers, RepliesForAMissingClassifierAreLoggedOnceAnInterface) {
  Start();
  // A session peer streaming to a processor the client never made: the log says
  // so once for each interface, not at every message (it would flood the file).
  const auto count = [&] {
    // Fetched anew at each call, so a count includes the lines written since the last one.
    const auto text = log_->text();
    std::size_t found = 0;
    for (auto at = text.find("Non existent Classification"); at != std::string::npos;
         at = text.find("Non existent Classification", at + 1)) {
      ++found;
    }
    return found;
  };
  // Three replies, one line.
  for (int i = 0; i < 3; ++i) Deliver(InterfaceID::Productivity, 1, replies::Empty());
  EXPECT_EQ(count(), 1U);
  // A new interface adds one line of its own: 1 + 1 = 2. The second reply adds none, so the limit
  // is kept per interface and not for the log as a whole.
  for (int i = 0; i < 2; ++i) Deliver(InterfaceID::Emotions, 1, replies::Empty());
  EXPECT_EQ(count(), 2U);
}

// ---- Productivity metrics ----------------------------------------------------------

class ProductivityMetricsPeers : public ClientClassifiers {
 protected:
  // The base SetUp must run first, since it creates the session that Start and the metrics use.
  // The session is active before the metrics are built, so their first commands can go out.
  void SetUp() override {
    ClientClassifiers::SetUp();
    Start();
    metrics_.emplace(*session_, data_.path().string(), 1.0, 2.0, 3.0);
  }

  // A member of the derived fixture, so it is destroyed before the session in the base.
  std::optional<ProductivityMetrics> metrics_;
};

// Sends 600 results, enough for the slowest metric to fire once, and then picks single results out
// of the recorded events to check which events each one gave and in what order.
TEST_F(ProductivityMetricsPeers, InitializeStartsTheCalibrationAndMetricsFireInTableOrder) {
  metrics_->Initialize("");
  // One Initialize gives two commands: the initialisation and, without waiting for its reply, the
  // baseline calibration.
  ExpectCommand(InterfaceID::Productivity, 0);
  ExpectCommand(InterfaceID::Productivity, 5);
  metrics_->ResetAccumulatedFatigue();
  ExpectCommand(InterfaceID::Productivity, 7);

  auto& m = *metrics_;
  m.GetOnUserArtifactsEvent() = [&](ProductivityMetrics&, const UserArtifacts& a) {
    Record(fmt::format("A {} {}", a.artifacts, utils::ToTicks(a.time)));
  };
  m.GetOnTrainingEvent() = [&](ProductivityMetrics&, const TrainingInfo& t) {
    Record(fmt::format("T {} {}", t.bandInput, t.relaxation));
  };
  m.GetOnProductivityValuesEvent() = [&](ProductivityMetrics&, const ProductivityValues& v) {
    Record(fmt::format("V {} {} {} {} {} {}", v.fatigue, v.gravity, v.concentration, v.relaxation, v.accumulatedFatigue,
                       v.level));
  };
  for (const auto metric : {ProductivityMetrics::Metric::OneMinute, ProductivityMetrics::Metric::FiveMinutes,
                            ProductivityMetrics::Metric::FifteenMinutes, ProductivityMetrics::Metric::ThirtyMinutes,
                            ProductivityMetrics::Metric::SixtyMinutes}) {
    // `metric` is captured by value because the handlers run long after the loop variable has
    // ended. The M number is the enumerator's value, from M0 to M4.
    m.GetOnUpdateEvent(metric) = [this, metric](ProductivityMetrics&, float value) {
      Record(fmt::format("M{} {}", static_cast<int>(metric), value));
    };
  }
  std::vector<std::vector<std::string>> perResult;
  for (int i = 1; i <= 600; ++i) {
    // Results are 1 s apart (10 000 000 ticks). Productivity is i / 1000, which lets a metric's
    // value be traced to its result, and the artifact flag is 1 for odd i.
    productivity::ProductivityValue v{utils::FromTicks(i * 10'000'000LL), 1, 0, 2, 3, 4, 0, i / 1000.0F, 5, 0, 6, 2,
                                      {static_cast<std::uint8_t>(i % 2)}};
    ASSERT_TRUE(sessionPeer_.Send(InterfaceID::Productivity, 2, replies::ProductivityUserState(v)));
    // Pumping after each 50 sends keeps the unread backlog small instead of letting 600 messages
    // pile up.
    if (i % 50 == 0) {
      SyncChannel();
    }
  }
  SyncChannel();
  EXPECT_EQ(metrics_->GetImpl()->GetResultCount(), 600U);
  // Three events per result, plus the metrics that fire at it.
  const auto resultOf = [&](int i) {
    std::vector<std::string> events;
    std::size_t start = 0;
    for (int k = 1; k < i; ++k) {
      start += 3 + (k % 10 == 0) + (k % 50 == 0) + (k % 150 == 0) + (k % 300 == 0) + (k % 600 == 0);
    }
    // For i = 600 the start is 599 × 3 + 59 + 11 + 3 + 1 = 1871 and the end is 1871 + 3 + 5 =
    // 1879, the total number of events.
    std::size_t end = start + 3 + (i % 10 == 0) + (i % 50 == 0) + (i % 150 == 0) + (i % 300 == 0) + (i % 600 == 0);
    return std::vector<std::string>(events_.begin() + static_cast<std::ptrdiff_t>(start),
                                    events_.begin() + static_cast<std::ptrdiff_t>(end));
  };
  // Result 9 is odd, so its flag is 1, and no metric is due. T shows alpha 5 and relaxation 3; V
  // shows concentration 4 before relaxation 3.
  EXPECT_EQ(resultOf(9), (std::vector<std::string>{"A [1] 90000000", "T 5 3", "V 1 2 4 3 6 2"}));
  // A metric fires between T and V. Its value is the productivity of the current result, 10 / 1000
  // = 0.01, not the mean of the ten results, which would be 0.0055.
  EXPECT_EQ(resultOf(10), (std::vector<std::string>{"A [0] 100000000", "T 5 3", "M0 0.01", "V 1 2 4 3 6 2"}));
  EXPECT_EQ(resultOf(50),
            (std::vector<std::string>{"A [0] 500000000", "T 5 3", "M0 0.05", "M1 0.05", "V 1 2 4 3 6 2"}));
  // 600 is a multiple of 10, 50, 150, 300 and 600, so all five metrics fire, from the shortest to
  // the longest.
  EXPECT_EQ(resultOf(600), (std::vector<std::string>{"A [0] 6000000000", "T 5 3", "M0 0.6", "M1 0.6", "M2 0.6",
                                                     "M3 0.6", "M4 0.6", "V 1 2 4 3 6 2"}));
}

// Follows the measuring loop: an index state arrives, the metrics report it and ask for the next
// one. The test then sets individual data and delivers the baselines.
TEST_F(ProductivityMetricsPeers, EachIndexStateIsAnsweredByOneRequest) {
  EXPECT_EQ(metrics_->GetIAF(), 0.0F);
  EXPECT_EQ(metrics_->GetIAPF(), 0.0F);
  std::vector<IndividualIndexes> measured;
  metrics_->GetOnIndividualMeasuredEvent() = [&](ProductivityMetrics&, const IndividualIndexes& i) {
    measured.push_back(i);
  };
  productivity::ProductivityBaselineState calibrated{};
  int baselineEvents = 0;
  // The internal callback and the public event both add to the same counter, so one baseline reply
  // must bring it to 2.
  metrics_->GetImpl()->onBaselineCalibratedPrivate = [&](ProductivityMetricsPrivate&) { ++baselineEvents; };
  metrics_->GetOnInitialBaselineCalibratedEvent() = [&](ProductivityMetrics&,
                                                        const productivity::ProductivityBaselineState& s) {
    calibrated = s;
    ++baselineEvents;
  };

  productivity::IndexesState state{utils::FromTicks(0),
                                   productivity::UserState::Relaxation,
                                   productivity::StressState::Anxiety,
                                   {1, 2, 3, 4, 5, 6},
                                   true};
  Deliver(InterfaceID::Productivity, 4, replies::ProductivityIndexesState(state));
  ExpectCommand(InterfaceID::Productivity, 3);
  // Exactly one request: a second would keep the exchange growing with each answer.
  EXPECT_FALSE(NextCommand().has_value());
  ASSERT_EQ(measured.size(), 1U);
  // A reference into the vector. Another index state would append to it and could move the
  // elements, so none may be delivered while `first` is in use.
  const auto& first = measured.front();
  // No individual data yet: its five fields are zero.
  EXPECT_EQ(first.iapf, 0.0F);
  EXPECT_EQ(first.iaf, 0.0F);
  EXPECT_EQ(first.alphaBegin, 0.0F);
  EXPECT_EQ(first.relaxPoint, 2);
  EXPECT_EQ(first.stressPoint, 1);
  // The baselines were given as 1 to 6 in the order gravity, productivity, fatigue, reverse
  // fatigue, relaxation, concentration, so relaxation must be 5 and fatigue 3.
  EXPECT_EQ(first.relaxBaseline, 5.0F);
  EXPECT_EQ(first.fatigueBaseline, 3.0F);
  EXPECT_EQ(first.gravityBaseline, 1.0F);
  EXPECT_EQ(first.concentrationBaseline, 6.0F);
  EXPECT_TRUE(first.artifactsFlag);

  // The first two values are the ones the getters return: 10.5 from GetIAF and 10.0 from GetIAPF,
  // replacing the zeros checked at the start.
  metrics_->GetImpl()->SetIndividualNFBData({10.5F, 10.0F, 1.0F, 0.0F, 4.0F, 0.3F, 8.0F, 13.0F});
  EXPECT_EQ(metrics_->GetIAF(), 10.5F);
  EXPECT_EQ(metrics_->GetIAPF(), 10.0F);
  Deliver(InterfaceID::Productivity, 6, replies::ProductivityBaselines({1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(baselineEvents, 2);
  EXPECT_EQ(calibrated, (productivity::ProductivityBaselineState{1, 2, 3, 4, 5, 6}));
}

// Moving the session into a local and ending its scope destroys it while the metrics still exist,
// which they must notice.
TEST_F(ProductivityMetricsPeers, MetricsOutlivingTheirSessionLeaveItAlone) {
  { auto gone = std::move(*session_); }
  // The metrics have let go of their classifier, so the calls that follow cannot reach it through
  // an old pointer.
  EXPECT_EQ(metrics_->GetImpl()->GetClassifier(), nullptr);
  EXPECT_THROW(metrics_->Initialize(""), InvalidApiException);
  // Destroyed here rather than by the fixture, so that a failure in the destructor shows up within
  // this test's body.
  metrics_.reset();  // must not touch the destroyed session
}

}  // namespace
}  // namespace kestrel::client
