/*
 * Drives the proxy from both of its sides while the test plays the client. Requests travel through
 * the session channel and the provider, while spectra, PPG blocks, sub-band powers and individual
 * NFB outcomes arrive as bus events, and whatever the proxy sends is read back as commands and
 * tables. The order of the steps matters: spectra count towards a calibration only once it has
 * been requested, the cardio handler is ready and the latest individual NFB outcome is a success.
 * The state weights follow after that calibration.
 */
#include "Source/Processors/physiological_states_data_proxy.h"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "physiological_states_generated.h"
#include "processor_fixture.h"
#include "support/ppg_fixture.h"

namespace kestrel::core::processor {
namespace {

namespace states_wire = transport::physiological_states;
using transport::InterfaceID;

// The step counter and the PPG time run on through a whole test, so the alpha cycle and the sample
// timestamps continue across helper calls instead of starting again.
class PhysiologicalStatesProxyTest : public test::ProcessorTest {
 protected:
  // The drain lets the subscriptions reach the bus before a test fires its first event.
  PhysiologicalStatesProxyTest() {
    proxy_ = std::make_unique<PhysiologicalStatesDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  // The proxy was built on the session, provider and queue of the base class, which are destroyed
  // only after this body has run, so it has to go first.
  ~PhysiologicalStatesProxyTest() override {
    proxy_.reset();
    SettleBus();
  }

  // Returns everything waiting at the client after one provider tick. A message left unread by an
  // earlier step would therefore be counted as part of this answer.
  std::vector<Sent> Request(std::int32_t command, zmq::message_t payload = {}) {
    ClientSends(InterfaceID::PhysiologicalStates, command, std::move(payload));
    Deliver();
    return ClientReceives();
  }
  // Command 0; returns the message of its answer (or "<no answer>").
  std::string Initialize(const float* period) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(period != nullptr ? states_wire::CreateInitializeRequestData(table, *period)
                                   : states_wire::CreateInitializeRequestData(table));
    return AnswerOf(Request(PhysiologicalStatesDataProxy::kInitialize, transport::MakeTableFrame(table)));
  }
  static std::string AnswerOf(const std::vector<Sent>& sent) {
    // The answer must be the only message sent: a second message or another command gives the same
    // "<no answer>" as silence. A reply without text gives an empty string, which the tests expect
    // after a successful training.
    if (sent.size() != 1 || sent[0].command != PhysiologicalStatesDataProxy::kInitialized) return "<no answer>";
    const auto* reply = Read<states_wire::InitializeRepData>(sent[0]);
    if (reply == nullptr) return "<no answer>";
    return reply->message() != nullptr ? reply->message()->str() : "";
  }

  std::vector<Sent> Spectrum(std::vector<std::uint8_t> artifacts = {0, 0}) {
    AdvanceMs(300);
    // Alpha cycles through 0.30, 0.31 and 0.32, so the baseline is a median of differing values.
    const float wobble = 0.01F * static_cast<float>(steps_++ % 3);
    Fire<event::Event::PSDReady>(test::BandSpectrum(0.3 + wobble, 0.2, 0.1, std::move(artifacts)));
    return ClientReceives();
  }

  // Without an explicit id the outcome is one the proxy accepts as its own session's; the test
  // with "other" relies on that difference.
  void IndividualNFB(bool success, std::string uuid = "00000000-0000-0000-0000-000000000007") {
    event::IndividualNFBEvent e;
    e.sessionUuid = std::move(uuid);
    if (success) {
      e.outcome = nfb::IndividualNFBData{};
    } else {
      e.outcome = nfb::CalibrationFailReason::TooManyArtifacts;
    }
    Fire<event::Event::IndividualNFBReady>(std::move(e));
  }

  // The synthetic PPG in blocks of 32 samples, until the cardio handler is ready.
  void FeedPPGUntilReady() {
    const auto& fixture = lumaro::test::LoadPPGFixture();
    const auto values = fixture.Values();
    // Stops at the first block after which the handler is ready. A tail of fewer than 32 samples
    // is not sent.
    for (std::size_t i = 0; i + 32 <= values.size() && !proxy_->GetCardioHandler().IsReady(); i += 32) {
      FirePPG(std::vector<float>(values.begin() + static_cast<std::ptrdiff_t>(i),
                                 values.begin() + static_cast<std::ptrdiff_t>(i + 32)));
    }
    ASSERT_TRUE(proxy_->GetCardioHandler().IsReady());
  }
  void FirePPG(const std::vector<float>& values) {
    event::EEGTimeData block;
    block.deviceId = "device-1";
    for (const float v : values) {
      block.samples.push_back({v, 0.0F});
      block.timestamps.push_back(ppgTimeUs_);
      // 10'000 µs between samples makes 100 samples a second, so a block of 32 covers 0.32 s.
      ppgTimeUs_ += 10'000;
    }
    Fire<event::Event::PPGData>(std::move(block));
  }

  static std::vector<std::int32_t> Commands(const std::vector<Sent>& sent) {
    std::vector<std::int32_t> commands;
    for (const auto& s : sent) commands.push_back(s.command);
    return commands;
  }

  std::unique_ptr<PhysiologicalStatesDataProxy> proxy_;
  int steps_ = 0;
  std::int64_t ppgTimeUs_ = 1'767'225'600'000'000;
};

TEST_F(PhysiologicalStatesProxyTest, CommandZeroTrainsAndAnswersWithTheTrainingMessage) {
  const float period = 10.0F;
  EXPECT_EQ(Initialize(&period), "");
  EXPECT_EQ(proxy_->GetStatesHandler().GetCalculationPeriod(), 10.0F);
  EXPECT_TRUE(proxy_->GetNFBHandler().IsTrained());
  EXPECT_EQ(proxy_->GetNFBHandler().GetFunctionCount(), 3u);
  EXPECT_EQ(session_.psdRequests, (std::vector<std::int64_t>{50}));
  // Without the field the period is 0; the model is already trained.
  EXPECT_EQ(Initialize(nullptr), "Model is already trained");
  EXPECT_EQ(proxy_->GetStatesHandler().GetCalculationPeriod(), 0.0F);
  // A payload that does not verify changes nothing and is still answered.
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3};
  EXPECT_EQ(AnswerOf(Request(PhysiologicalStatesDataProxy::kInitialize, zmq::message_t(garbage, sizeof garbage))),
            "Malformed initialize request");
  // Both well-formed requests added three functions, although the second found the model trained,
  // and the malformed one added none: 3 + 3 + 0 = 6.
  EXPECT_EQ(proxy_->GetNFBHandler().GetFunctionCount(), 6u);
  EXPECT_TRUE(Request(PhysiologicalStatesDataProxy::kStartCalibration).empty());
  EXPECT_TRUE(Request(9).empty());
}

TEST_F(PhysiologicalStatesProxyTest, SubBandRatiosComeFromTheSessionsEvents) {
  const struct { float lower, upper, ratio; } cases[] = {{0.4F, 0.6F, 1.5F}, {0.0F, 0.6F, 0.0F}, {-0.2F, 0.6F, 0.0F}};
  for (const auto& c : cases) {
    Fire<event::Event::IndividualAlphaReady>({session_.GetUUID(), c.lower, c.upper});
    // Beta gets the pair swapped: in the first case alpha gives 0.6 / 0.4 = 1.5 and beta 0.4 /
    // 0.6, so a mix-up of the two ratios would show.
    Fire<event::Event::IndividualBetaReady>({session_.GetUUID(), c.upper, c.lower});
    EXPECT_EQ(proxy_->GetStatesHandler().GetAlphaSubBandRatio(), c.ratio) << c.lower;
    EXPECT_EQ(proxy_->GetStatesHandler().GetBetaSubBandRatio(), physiological_states::SubBandRatio(c.upper, c.lower))
        << c.lower;
  }
  // Another session's events do not reach it.
  Fire<event::Event::IndividualAlphaReady>({"other", 1.0F, 3.0F});
  // The last case left 0 behind, so a ratio of 3.0 / 1.0 = 3 would be visible had the event been
  // taken.
  EXPECT_EQ(proxy_->GetStatesHandler().GetAlphaSubBandRatio(), 0.0F);
  IndividualNFB(true, "other");
  EXPECT_FALSE(proxy_->IsIndividualNFBSucceeded());
  IndividualNFB(true);
  EXPECT_TRUE(proxy_->IsIndividualNFBSucceeded());
  IndividualNFB(false);
  EXPECT_FALSE(proxy_->IsIndividualNFBSucceeded());
}

TEST_F(PhysiologicalStatesProxyTest, NothingIsProcessedBeforeASuccessOrWhileTheCardioHandlerIsNotReady) {
  const float period = 0.0F;
  ASSERT_EQ(Initialize(&period), "");
  // Requested before any success and not repeated below, so the request has to stay pending
  // through all the ignored spectra.
  Request(PhysiologicalStatesDataProxy::kStartCalibration);

  // Success, but no PPG: the cardio handler is not ready.
  IndividualNFB(true);
  // 120 spectra are more than the 99 a calibration takes, so wrongly counted ones would end in a
  // calibration message.
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(Spectrum().empty());
  // Ready cardio handler, but the last outcome is a failure: neither spectra
  // nor stress indices reach the states handler.
  IndividualNFB(false);
  FeedPPGUntilReady();
  EXPECT_EQ(proxy_->GetStatesHandler().GetStressIndex(), 0.0F);
  for (int i = 0; i < 120; ++i) ASSERT_TRUE(Spectrum().empty());

  // Success: 99 clean steps calibrate, then every step closes a period. (The
  // sub-band ratios must have come: a median of 0 makes the weights NaN.)
  Fire<event::Event::IndividualAlphaReady>({session_.GetUUID(), 0.4F, 0.6F});
  Fire<event::Event::IndividualBetaReady>({session_.GetUUID(), 0.5F, 0.4F});
  IndividualNFB(true);
  FirePPG(std::vector<float>(32, 0.002F));
  // The 240 ignored spectra are 80 full alpha cycles, so the 99 that count hold 0.30, 0.31 and
  // 0.32 33 times each and their median is 0.31.
  for (int i = 0; i < 98; ++i) ASSERT_TRUE(Spectrum().empty()) << i;
  const auto calibrated = Spectrum();
  ASSERT_EQ(Commands(calibrated), (std::vector<std::int32_t>{PhysiologicalStatesDataProxy::kCalibrated}));
  const auto* baselines = Read<states_wire::Baselines>(calibrated[0]);
  ASSERT_NE(baselines, nullptr);
  EXPECT_FLOAT_EQ(baselines->alpha(), 0.31F);
  EXPECT_FLOAT_EQ(baselines->beta(), 0.2F);
  EXPECT_FLOAT_EQ(baselines->alphaSubBandRatio(), 1.5F);
  EXPECT_FLOAT_EQ(baselines->betaSubBandRatio(), 0.8F);

  EXPECT_TRUE(Spectrum().empty());  // starts the period
  for (int i = 0; i < 3; ++i) {
    const auto sent = Spectrum();
    ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{PhysiologicalStatesDataProxy::kStates}));
    const auto* s = Read<states_wire::PhysiologicalStates>(sent[0]);
    ASSERT_NE(s, nullptr);
    EXPECT_NEAR(s->raisedAlpha() + s->raisedAlphaMixed() + s->neutral() + s->raisedBetaAlpha() + s->highBetaAlpha() +
                    s->cardioStress(),
                1.0F, 1e-6F);
  }
  // A later failure stops the processing again.
  IndividualNFB(false);
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(Spectrum().empty());
}

}  // namespace
}  // namespace kestrel::core::processor
