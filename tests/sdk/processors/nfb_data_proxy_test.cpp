/*
 * Checks the NFB proxy from the client's side: formulas are added and trained by commands, then a
 * spectrum that is due gives one message with a value per formula. Request sends a command and
 * returns its answers, while Process fires a spectrum and returns what followed. Values need
 * training and a passed period, so Ready provides both and the tests move the clock between
 * spectra. Further tests cover refused and malformed requests, failed computations and events that
 * outlive the proxy.
 */
#include "Source/Processors/nfb_data_proxy.h"

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nfb_generated.h"
#include "processor_fixture.h"

namespace kestrel::core::processor {
namespace {

namespace nfb_wire = transport::nfb;
using transport::InterfaceID;

using test::ChannelBands;
using test::Spectrum;

class NFBProxyTest : public test::ProcessorTest {
 protected:
  NFBProxyTest() {
    proxy_ = std::make_unique<NFBDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  ~NFBProxyTest() override {
    proxy_.reset();
    SettleBus();
  }

  std::vector<Sent> Request(std::int32_t command, const flatbuffers::FlatBufferBuilder* table = nullptr) {
    if (table != nullptr) {
      ClientSends(InterfaceID::NFB, command, *table);
    } else {
      ClientSends(InterfaceID::NFB, command);
    }
    Deliver();
    return ClientReceives();
  }

  // The state answer of a request (command 1), or a failure.
  std::pair<bool, std::string> StateOf(const std::vector<Sent>& sent) {
    // EXPECT records a failure and continues, so the size is tested again below; without that,
    // sent[0] would read from an empty vector.
    EXPECT_EQ(sent.size(), 1u);
    if (sent.size() != 1 || sent[0].command != NFBDataProxy::kStateUpdate) {
      ADD_FAILURE() << "no state answer";
      return {};
    }
    const auto* state = Read<nfb_wire::StateUpdateData>(sent[0]);
    EXPECT_NE(state, nullptr);
    return {state->trained(), state->message() ? state->message()->str() : ""};
  }

  std::pair<bool, std::string> AddFeedback(const std::string& formula) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(nfb_wire::CreateAddFeedbackRequestData(
        table, nfb_wire::CreateFeedbackFunctionDataDirect(table, formula.c_str())));
    return StateOf(Request(NFBDataProxy::kAddFeedback, &table));
  }
  std::pair<bool, std::string> Train() { return StateOf(Request(NFBDataProxy::kTrain)); }
  std::pair<bool, std::string> Reset(bool reset) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(nfb_wire::CreateResetRequestData(table, reset));
    return StateOf(Request(NFBDataProxy::kReset, &table));
  }
  // True when the answer 6 came with its empty message.
  bool Initialize(float period) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(nfb_wire::CreateInitializeRequestData(table, period));
    const auto sent = Request(NFBDataProxy::kInitialize, &table);
    if (sent.size() != 1 || sent[0].command != NFBDataProxy::kInitializeReply) return false;
    const auto* reply = Read<nfb_wire::InitializeRepData>(sent[0]);
    return reply != nullptr && reply->message() != nullptr && reply->message()->str().empty();
  }

  // Trains with the formulas and lets a period pass.
  void Ready(const std::vector<std::string>& formulas) {
    // The expected answers make this usable once per fresh proxy: adding must answer untrained,
    // and a second Train would answer that the model is already trained.
    for (const auto& f : formulas) ASSERT_EQ(AddFeedback(f), std::make_pair(false, std::string()));
    ASSERT_EQ(Train(), std::make_pair(true, std::string()));
    AdvanceMs(50);
  }

  // The messages one spectrum gives.
  std::vector<Sent> Process(event::PSDEvent psd) {
    Fire<event::Event::PSDReady>(std::move(psd));
    return ClientReceives();
  }

  std::unique_ptr<NFBDataProxy> proxy_;
};

TEST_F(NFBProxyTest, ClampsEachFormulaValueAndReportsQualityAndArtifacts) {
  // From index 1 on the bands are theta, alpha, smr and beta, so {0, 1, 3, 0, 0} gives 3 / (3 + 1)
  // = 0.75. The second case is 0.2 - 0.5 = -0.3, which is raised to the floor 0.000001, not to 0.
  struct Case {
    const char* formula;
    ChannelBands bands;
    float expected;
  } cases[] = {
      {"alpha / (alpha + theta)", {0, 1, 3, 0, 0}, 0.75F},
      {"alpha - beta", {0, 0, 0.2, 0, 0.5}, 0.000001F},  // below the floor
      {"alpha", {0, 0, 1.5, 0, 0}, 1.0F},                // above 1
      {"smr", {0, 0, 0, 0.4, 0}, 0.4F},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh proxy, untrained and without the earlier formula, so one value is
    // expected. The assignment builds the new proxy before it destroys the old one, and the bus
    // settles after the swap.
    proxy_ = std::make_unique<NFBDataProxy>(session_, provider_, Queue());
    SettleBus();
    Ready({c.formula});
    // Sums of band powers 2e-9 and 5e-10 against the limit 1e-9.
    auto psd = Spectrum({c.bands});
    // Rows are bands and columns are channels. Quality is the limit divided by the column sum:
    // 1e-9 / 2e-9 = 0.5 for the first channel, while 1e-9 / 5e-10 = 2 is held at 1 for the second.
    psd.bandPowers = {{1e-9, 1e-10}, {1e-9, 1e-10}, {0, 1e-10}, {0, 1e-10}, {0, 1e-10}};
    psd.spectra.push_back({{10.0}, {1.0}});
    psd.artifacts = {0, 1};
    const auto sent = Process(psd);
    ASSERT_EQ(sent.size(), 1u) << c.formula;
    EXPECT_EQ(sent[0].command, NFBDataProxy::kUserState);
    const auto* state = Read<nfb_wire::UserStateData>(sent[0]);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->values()->size(), 1u);
    EXPECT_FLOAT_EQ(state->values()->Get(0), c.expected) << c.formula;
    EXPECT_EQ(state->time(), utils::ToMicroseconds(utils::Now()));
    EXPECT_EQ(std::vector<std::uint8_t>(state->artifacts()->begin(), state->artifacts()->end()),
              (std::vector<std::uint8_t>{0, 1}));
    ASSERT_EQ(state->quality()->size(), 2u);
    EXPECT_FLOAT_EQ(state->quality()->Get(0), 0.5F);
    EXPECT_FLOAT_EQ(state->quality()->Get(1), 1.0F);
  }
}

TEST_F(NFBProxyTest, TakesTheFirstCleanChannelAndMarksTheArtifactsBeforeIt) {
  Ready({"alpha / (alpha + theta)"});
  const ChannelBands a{0, 1, 1, 0, 0};  // 0.5
  const ChannelBands b{0, 1, 3, 0, 0};  // 0.75
  const ChannelBands c{0, 3, 1, 0, 0};  // 0.25
  struct Case {
    std::vector<ChannelBands> channels;
    std::vector<std::uint8_t> artifacts;
    float expected;
    std::vector<std::uint32_t> marked;
  } cases[] = {
      {{a, b}, {0, 0}, 0.5F, {}},
      {{a, b}, {1, 0}, 0.75F, {0}},
      {{a, b, c}, {1, 1, 0}, 0.25F, {0, 1}},
      // Every channel an artifact: the values of the last clean channel seen (c).
      {{a, b}, {1, 1}, 0.25F, {0, 1}},
      {{}, {}, 0.0F, {}},  // no channels: 0
  };
  // One proxy serves the whole list, so the order of the cases matters: when every channel is an
  // artifact, the value is the one kept from the case before, c with 1 / (1 + 3) = 0.25, although
  // c is not among the channels sent.
  for (const auto& k : cases) {
    // A fresh tracker drops the marks of the previous case, which would otherwise show up in
    // marked.
    session_.activity = session::ActivityTracker();
    AdvanceMs(50);
    auto psd = Spectrum(k.channels, k.artifacts);
    const auto sent = Process(psd);
    ASSERT_EQ(sent.size(), 1u);
    const auto* state = Read<nfb_wire::UserStateData>(sent[0]);
    ASSERT_NE(state, nullptr);
    ASSERT_EQ(state->values()->size(), 1u);
    EXPECT_FLOAT_EQ(state->values()->Get(0), k.expected);
    std::vector<std::uint32_t> marked;
    for (const auto& [channel, time] : session_.activity.ArtifactMarks()) {
      marked.push_back(channel);
      EXPECT_EQ(time, utils::Now());
    }
    EXPECT_EQ(marked, k.marked);
  }
}

TEST_F(NFBProxyTest, EventsEveryTenMillisecondsGiveOneValuePerPeriod) {
  ASSERT_TRUE(Initialize(0.05F));
  EXPECT_EQ(session_.psdRequests, (std::vector<std::int64_t>{50}));
  for (const auto& f : {"alpha", "theta"}) AddFeedback(f);
  Train();
  std::vector<std::int64_t> times;
  for (int step = 1; step <= 30; ++step) {
    AdvanceMs(10);
    for (const auto& sent : Process(Spectrum({{0, 0.2, 0.8, 0, 0}}))) {
      times.push_back(Read<nfb_wire::UserStateData>(sent)->time());
    }
  }
  // 30 steps of 10 ms make 300 ms, and one value per 50 ms gives 6. The spectra in between bring
  // no message at all.
  ASSERT_EQ(times.size(), 6u);
  for (std::size_t i = 1; i < times.size(); ++i) EXPECT_EQ(times[i] - times[i - 1], 50'000);
}

TEST_F(NFBProxyTest, FormulasAddedAfterTrainingTakePartFromTheNextComputation) {
  // Training without formulas succeeds, but a spectrum then sends nothing, not a message with an
  // empty list.
  EXPECT_EQ(Train(), std::make_pair(true, std::string()));
  AdvanceMs(50);
  EXPECT_TRUE(Process(Spectrum({{0.1, 0.2, 0.3, 0.15, 0.25}})).empty());  // no formula, no value
  for (const auto& f : {"alpha", "beta", "theta"}) EXPECT_EQ(AddFeedback(f), std::make_pair(true, std::string()));
  AdvanceMs(50);
  const auto sent = Process(Spectrum({{0.1, 0.2, 0.3, 0.15, 0.25}}));
  ASSERT_EQ(sent.size(), 1u);
  const auto* values = Read<nfb_wire::UserStateData>(sent[0])->values();
  // Values keep the order in which the formulas were added, not the order of the bands in the
  // spectrum.
  EXPECT_EQ(std::vector<float>(values->begin(), values->end()), (std::vector<float>{0.3F, 0.25F, 0.2F}));
}

TEST_F(NFBProxyTest, TrainingRecordsTheFormulasOnceAndResetKeepsThem) {
  // Not trained: spectra give nothing.
  AddFeedback("alpha");
  AdvanceMs(50);
  EXPECT_TRUE(Process(Spectrum({{0, 0, 0.5, 0, 0}})).empty());
  EXPECT_EQ(AddFeedback("alpha / (alpha + theta)"), std::make_pair(false, std::string()));

  EXPECT_EQ(Train(), std::make_pair(true, std::string()));
  ASSERT_EQ(session_.nfbFunctions.size(), 1u);
  EXPECT_EQ(session_.nfbFunctions[0], nlohmann::json({"alpha", "alpha / (alpha + theta)"}));
  // The repeated request leaves the model trained and only adds a message; the formulas are not
  // recorded a second time.
  EXPECT_EQ(Train(), std::make_pair(true, std::string("Model is already trained")));
  EXPECT_EQ(session_.nfbFunctions.size(), 1u);
  EXPECT_TRUE(log_.Contains("error NFB model is already trained"));

  EXPECT_EQ(Reset(false), std::make_pair(true, std::string()));  // changes nothing
  EXPECT_EQ(Process(Spectrum({{0, 0, 0.5, 0, 0}})).size(), 1u);
  EXPECT_EQ(Reset(true), std::make_pair(false, std::string()));
  AdvanceMs(50);
  EXPECT_TRUE(Process(Spectrum({{0, 0, 0.5, 0, 0}})).empty());
  EXPECT_EQ(Train(), std::make_pair(true, std::string()));  // the formulas survived
  EXPECT_EQ(session_.nfbFunctions.back(), nlohmann::json({"alpha", "alpha / (alpha + theta)"}));
  // No time passes between the ignored spectrum above and this one, yet this one gives its values,
  // so no further wait is needed after training again.
  const auto sent = Process(Spectrum({{0, 0, 0.5, 0, 0}}));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(Read<nfb_wire::UserStateData>(sent[0])->values()->size(), 2u);
}

TEST_F(NFBProxyTest, RefusedFormulasAreAnsweredAndLeaveTheSetAsItWas) {
  // A function call, a name with a leading underscore, a power, a comparison and an unfinished sum
  // are all refused. Each refusal must carry a text, since the trained flag alone would look like
  // an ordinary answer.
  for (const auto* formula : {"sin(alpha)", "_pi", "alpha^2", "alpha > 1", "alpha +"}) {
    const auto [trained, message] = AddFeedback(formula);
    EXPECT_FALSE(trained);
    EXPECT_FALSE(message.empty()) << formula;
  }
  EXPECT_EQ(AddFeedback("alpha^2").second, "Failed to parse expression \"alpha^2\".");
  EXPECT_TRUE(log_.Contains("error NFB::AddFeedback - Failed to parse expression \"alpha^2\"."));
  EXPECT_EQ(proxy_->GetHandler().GetFunctionCount(), 0u);
}

TEST_F(NFBProxyTest, ATrainingTheSessionCannotRecordStaysTrainedWithItsError) {
  // The fake session refuses to record the formulas. That does not undo the training: the answer
  // combines a true flag with the error text.
  session_.nfbFunctionError = "disk full";
  AddFeedback("alpha");
  EXPECT_EQ(Train(), std::make_pair(true, std::string("disk full")));
  EXPECT_TRUE(proxy_->GetHandler().IsTrained());
  EXPECT_TRUE(log_.Contains("error NFB: failed to train: disk full"));
}

TEST_F(NFBProxyTest, AComputationErrorIsAnsweredInsteadOfAValue) {
  Ready({"alpha"});
  auto shortBands = Spectrum({{0, 0, 0.5, 0, 0}});
  // The two failures take different paths: too few relative values are logged as a calc error of
  // formula 0, missing band powers as a process error. Both are answered with a state update, and
  // the training survives, as the last spectrum shows.
  shortBands.relativeBandPowers[0].resize(3);  // fewer than five values
  auto sent = Process(shortBands);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, NFBDataProxy::kStateUpdate);
  EXPECT_TRUE(Read<nfb_wire::StateUpdateData>(sent[0])->trained());
  EXPECT_TRUE(log_.Contains("error NFB 0 calc error:"));

  AdvanceMs(50);
  auto missingPowers = Spectrum({{0, 0, 0.5, 0, 0}});
  missingPowers.bandPowers[2].clear();
  sent = Process(missingPowers);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, NFBDataProxy::kStateUpdate);
  EXPECT_TRUE(log_.Contains("error NFB process error:"));

  AdvanceMs(50);  // the next spectrum is tried again
  EXPECT_EQ(Process(Spectrum({{0, 0, 0.5, 0, 0}}))[0].command, NFBDataProxy::kUserState);
}

TEST_F(NFBProxyTest, InitializeAsksForSpectraAtWholeMilliseconds) {
  // Seconds become whole milliseconds by truncation: 0.1239 s is 123.9 ms and asks for 123. The
  // large cases lie on both sides of a limit: 1e9 s is 1e18 ns and fits a signed 64-bit count,
  // which ends near 9.2e18, while 1e10 s is 1e19 ns and does not.
  struct Case {
    float period;
    std::vector<std::int64_t> requests;
  } cases[] = {
      {0.05F, {50}},
      {0.1239F, {123}},
      {1e9F, {1'000'000'000'000}},  // about 32 years
      {0.0F, {0}},
      {std::numeric_limits<float>::quiet_NaN(), {}},  // logged, nothing asked
      {std::numeric_limits<float>::infinity(), {}},
      {1e30F, {}},  // no 64-bit count of milliseconds holds it
      {1e10F, {}},  // its nanoseconds would overflow the repetition's time
      {-1e10F, {}},
  };
  for (const auto& c : cases) {
    session_.psdRequests.clear();
    EXPECT_TRUE(Initialize(c.period));  // always answered
    EXPECT_EQ(session_.psdRequests, c.requests) << c.period;
  }
  // The 0 comes from the fourth case, the last usable one. The five cases after it are logged and
  // leave it alone.
  EXPECT_EQ(proxy_->GetHandler().GetPeriod(), 0.0F);  // the unusable periods were not kept
  EXPECT_EQ(log_.Count("NFB::Initialize - the period"), 5u);

  session_.psdRequestError = "Spectra requested from a session without a spectral source";
  // A session that cannot supply spectra is only logged. The client gets the same empty message as
  // on success, so the answer does not tell it of the failure.
  EXPECT_TRUE(Initialize(0.1F));
  EXPECT_TRUE(log_.Contains("error NFB::Initialize - Spectra requested"));
}

TEST_F(NFBProxyTest, MalformedRequestsChangeNothingAndAreStillAnswered) {
  // The proxy is trained first so that the answers below can show the flag surviving; untrained,
  // they would be false in any case.
  ASSERT_EQ(Train(), std::make_pair(true, std::string()));
  const zmq::message_t garbage(std::string("\x01\x02\x03 not a table"));

  // Reset: answered with the current flag, still trained.
  ClientSends(InterfaceID::NFB, NFBDataProxy::kReset, zmq::message_t(std::string("\xff\xff\xff\xff")));
  Deliver();
  EXPECT_EQ(StateOf(ClientReceives()), std::make_pair(true, std::string()));
  EXPECT_TRUE(proxy_->GetHandler().IsTrained());

  // Initialize: answered, no spectra asked for.
  ClientSends(InterfaceID::NFB, NFBDataProxy::kInitialize, zmq::message_t(garbage.data(), garbage.size()));
  // A zmq message can be moved but not copied, so each send builds a new one from the bytes of
  // garbage.
  Deliver();
  const auto initialized = ClientReceives();
  ASSERT_EQ(initialized.size(), 1u);
  EXPECT_EQ(initialized[0].command, NFBDataProxy::kInitializeReply);
  EXPECT_TRUE(session_.psdRequests.empty());

  // Add feedback: not a table, no inner table, no text.
  flatbuffers::FlatBufferBuilder noFunction;
  // This table and the next are well formed but leave out an optional part, so a valid buffer
  // alone does not make a usable request.
  noFunction.Finish(nfb_wire::CreateAddFeedbackRequestData(noFunction));
  flatbuffers::FlatBufferBuilder noText;
  noText.Finish(nfb_wire::CreateAddFeedbackRequestData(noText, nfb_wire::CreateFeedbackFunctionData(noText)));
  ClientSends(InterfaceID::NFB, NFBDataProxy::kAddFeedback, zmq::message_t(garbage.data(), garbage.size()));
  ClientSends(InterfaceID::NFB, NFBDataProxy::kAddFeedback);  // empty payload
  ClientSends(InterfaceID::NFB, NFBDataProxy::kAddFeedback, noFunction);
  ClientSends(InterfaceID::NFB, NFBDataProxy::kAddFeedback, noText);
  Deliver();
  const auto answers = ClientReceives();
  ASSERT_EQ(answers.size(), 4u);
  for (const auto& answer : answers) {
    const auto* state = Read<nfb_wire::StateUpdateData>(answer);
    ASSERT_NE(state, nullptr);
    EXPECT_TRUE(state->trained());
    EXPECT_EQ(state->message()->str(), "Malformed feedback request");
  }
  EXPECT_EQ(proxy_->GetHandler().GetFunctionCount(), 0u);
  EXPECT_EQ(log_.Count("warning NFB Data Proxy dropped a malformed"), 6u);
}

TEST_F(NFBProxyTest, UnknownCommandsGetNoAnswerAndChangeNothing) {
  // 1 and 6 are numbers the proxy uses for its own answers; as requests they are as unknown as the
  // rest.
  for (const std::int32_t command : {0, 1, 4, 6, 8, -1, 1000}) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(nfb_wire::CreateResetRequestData(table, true));
    EXPECT_TRUE(Request(command, &table).empty()) << command;
  }
  EXPECT_FALSE(proxy_->GetHandler().IsTrained());
  EXPECT_EQ(proxy_->GetHandler().GetFunctionCount(), 0u);
}

TEST_F(NFBProxyTest, SpectraOfOtherDevicesAreNotTaken) {
  Ready({"alpha"});
  auto other = Spectrum({{0, 0, 0.5, 0, 0}});
  other.deviceId = "device-2";
  // The spectrum of the other device does not use up the period either: the next one comes with no
  // time between and still gives its value.
  EXPECT_TRUE(Process(other).empty());
  EXPECT_EQ(Process(Spectrum({{0, 0, 0.5, 0, 0}})).size(), 1u);
}

TEST_F(NFBProxyTest, AnEmptyPayloadTravelsAsAnEmptyFrame) {
  // The message has three frames: interface, command and payload. An empty payload is sent with
  // length zero and not left out, so the reader still finds it at index 2.
  proxy_->SendData(InterfaceID::NFB, 9, {});
  zmq::multipart_t message;
  ASSERT_TRUE(client_.ReceiveMultipart(message));
  ASSERT_EQ(message.size(), 3u);
  EXPECT_EQ(transport::ReadInt32Frame(message[0]), 0);
  EXPECT_EQ(transport::ReadInt32Frame(message[1]), 9);
  EXPECT_EQ(message[2].size(), 0u);
}

TEST_F(NFBProxyTest, AnEventQueuedBeforeDestructionNeverReachesTheProxy) {
  Ready({"alpha"});
  // FireEvent is used directly so that the job stays in the queue until RunPending, when the proxy
  // is already destroyed.
  bus_.FireEvent<event::Event::PSDReady>(std::make_shared<const event::PSDEvent>(Spectrum({{0, 0, 0.5, 0, 0}})));
  ASSERT_TRUE(Queue().WaitForPending(lumaro::test::kQueueWaitLimit));  // the job waits in the session queue
  proxy_.reset();
  Queue().RunPending();
  EXPECT_TRUE(ClientReceives().empty());

  // Unregistered too: its requests are dropped.
  ClientSends(InterfaceID::NFB, NFBDataProxy::kTrain);
  Deliver();
  EXPECT_TRUE(ClientReceives().empty());
}

}  // namespace
}  // namespace kestrel::core::processor
