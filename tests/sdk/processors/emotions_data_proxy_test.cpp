/*
 * Tests how band values become five emotion scores, first on the handler alone and then through
 * the proxy that feeds it spectra and client commands. Both fixtures run on hand-moved time,
 * because a baseline takes an entry only 0.3 s after its newest one and averages are made by the
 * minute. The first 99 steps fill the baselines, and during them only scores trimmed by a pair
 * limit are reported. After that a complete step reports five scores, and the first such step also
 * reports calibration. Trackers keep their state between steps, so the order of steps decides the
 * expected values.
 */
#include "Source/Processors/emotions_data_proxy.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common_generated.h"
#include "emotions_generated.h"
#include "processor_fixture.h"
#include "sdk/session/transport_test_support.h"

namespace kestrel::core::processor {
namespace {

namespace emotions_wire = transport::emotions;
using emotions::Emotion;
using transport::InterfaceID;
using transport::test::HasField;
using transport::test::PresentFieldCount;

// This is the callback order and the wire numbering too: the tests index scores 0 to 4 by it, with
// Focus as 0 and SelfControl as 4.
constexpr Emotion kEmotions[] = {Emotion::Focus, Emotion::Chill, Emotion::Stress, Emotion::Anger, Emotion::SelfControl};

// The default artifact list is one channel flagged 0, which counts as clean. An empty list has no
// clean channel and gives an adaptation rate of 0, the same as a list of ones.
NFBValue BandValue(float alpha, float beta, float theta, utils::TimePoint time,
                   std::vector<std::uint8_t> artifacts = {0}) {
  return NFBValue{time, {alpha, beta, theta}, std::move(artifacts), {}};
}

// The handler alone: band values in, scores and callbacks out. Device time and
// the monotonic clock (the minute timer) are manual.
class EmotionsHandlerTest : public ::testing::Test {
 protected:
  EmotionsHandlerTest() {
    for (const auto e : kEmotions) {
      handler_.GetTracker(e).onValue = [this, e](EmotionsDataHandler&, float v) { values_.push_back({e, v}); };
    }
    handler_.onStates = [this](EmotionsDataHandler&, const emotions::EmotionalStates&) { ++states_; };
    handler_.onCalibrated = [this](EmotionsDataHandler&) { ++calibrated_; };
  }

  // One step 0.3 s after the previous one (every step is taken by the baselines).
  emotions::EmotionalStatesAverage Step(float alpha, float beta, float theta,
                                        std::vector<std::uint8_t> artifacts = {0}) {
    // Device time spaces the baseline entries and the monotonic clock drives the minute timer, so
    // both move by the same 0.3 s. With only one of them moving, either the baselines or the
    // averages would stand still.
    time_ += utils::SecondsToTicks(0.3);
    monotonic_.Advance(std::chrono::milliseconds(300));
    values_.clear();
    return handler_.ProcessNFBValue(BandValue(alpha, beta, theta, time_, std::move(artifacts)));
  }

  // Fills every baseline with slightly varying bands around (0.4, 0.3, 0.2).
  void WarmUp() {
    for (int i = 0; i < 99; ++i) {
      // The wobble runs from 0 to 0.06 so that the ratios differ and the ranges get a real width:
      // beta / alpha goes from 0.3 / 0.4 = 0.75 down to 0.27 / 0.46, about 0.59.
      const float wobble = 0.01F * static_cast<float>(i % 7);
      Step(0.4F + wobble, 0.3F - wobble / 2, 0.2F + wobble / 3);
    }
    // A failed ASSERT leaves only this helper, so the calling test would still run on with
    // unfilled baselines.
    for (const auto e : kEmotions) ASSERT_TRUE(handler_.GetTracker(e).baseline.IsFull());
  }

  std::vector<Emotion> Updated() const {
    std::vector<Emotion> updated;
    for (const auto& [e, v] : values_) updated.push_back(e);
    return updated;
  }

  // The declaration order matters: members are built from top to bottom, so the manual clock is in
  // place before the handler exists and goes away only after the handler is destroyed.
  event::ManualQueueClock monotonic_;
  event::ScopedQueueClock scopedMonotonic_{monotonic_};
  utils::TimePoint time_ = utils::FromTicks(1'000 * utils::kTicksPerSecond);
  EmotionsDataHandler handler_{nullptr, 0.005, 0.005};
  std::vector<std::pair<Emotion, float>> values_;
  int states_ = 0;
  int calibrated_ = 0;
};

TEST_F(EmotionsHandlerTest, EachEmotionFollowsItsRatio) {
  // alpha 0.2, beta 0.5, theta 0.1: the first warm-up entry of each tracker is its ratio.
  Step(0.2F, 0.5F, 0.1F);
  // The floats are widened before dividing, so the expected ratios are double quotients of the
  // very inputs the handler got, for example about 2.5 for Focus. They are rounded to float only
  // in the comparison, which is exact.
  const double alpha = 0.2F;
  const double beta = 0.5F;
  const double theta = 0.1F;
  const struct {
    Emotion emotion;
    double ratio;
  } cases[] = {
      {Emotion::Focus, beta / alpha}, {Emotion::Chill, alpha / beta},       {Emotion::Stress, theta / alpha},
      {Emotion::Anger, beta / theta}, {Emotion::SelfControl, alpha / beta},
  };
  for (const auto& c : cases) {
    const auto& tracker = handler_.GetTracker(c.emotion);
    ASSERT_EQ(tracker.baseline.Count(), 1u);
    EXPECT_EQ(tracker.baseline.Entries().front().first, static_cast<float>(c.ratio));
    // One entry: the bounds are moved apart around it and the score sits in the middle.
    EXPECT_LT(tracker.low, tracker.high);
    EXPECT_NEAR(tracker.value, 0.5F, 1e-6F);
  }
  // Warm-up scores stay in the trackers unreported. Each is 0.5 here, so any pair sums to 1.0 and
  // no limit trims it.
  EXPECT_TRUE(values_.empty());
  EXPECT_EQ(states_, 0);
}

TEST_F(EmotionsHandlerTest, WarmUpSetsTheRangeFromPercentilesAndDeviation) {
  // Focus ratios 1, 2, 3: 5th percentile 1, median 2, 95th 3, deviation sqrt(6)/3.
  for (const float focus : {1.0F, 3.0F, 2.0F}) Step(0.5F, 0.5F * focus, 0.25F);
  const auto& focus = handler_.GetTracker(Emotion::Focus);
  // The mean is 2 and the squared distances 1, 1 and 0 average 2/3, whose root is about 0.816. The
  // range is therefore about 0.184 to 3.816, and the median 2 lies halfway, hence the score 0.5.
  const double s = std::sqrt(6.0) / 3.0;
  EXPECT_DOUBLE_EQ(focus.low, 1.0 - s);
  EXPECT_DOUBLE_EQ(focus.high, 3.0 + s);
  EXPECT_FLOAT_EQ(focus.value, 0.5F);
  // A push less than 0.3 s after the newest entry is not taken; the range stays.
  handler_.ProcessNFBValue(BandValue(0.5F, 5.0F, 0.25F, time_ + utils::SecondsToTicks(0.1)));
  EXPECT_EQ(focus.baseline.Count(), 3u);
  EXPECT_DOUBLE_EQ(focus.high, 3.0 + s);
}

TEST_F(EmotionsHandlerTest, RoundingBelowZeroInTheDeviationCountsAsZero) {
  // beta / alpha = 0.9f / 0.3f: with 57 equal entries N·Σx² − (Σx)² rounds to
  // about −3.6e-12 in double, whose square root would be NaN.
  for (int i = 1; i <= 99; ++i) {
    // The inputs never change, so each tracker sees one constant ratio, such as 3 for Focus and 2
    // for Stress, and its score must stay in the middle. Running 99 steps covers the count of 57
    // and the other warm-up lengths.
    Step(0.3F, 0.9F, 0.6F);
    for (const auto e : kEmotions) {
      const auto& t = handler_.GetTracker(e);
      ASSERT_TRUE(std::isfinite(t.low) && std::isfinite(t.high)) << "step " << i;
      ASSERT_NEAR(t.value, 0.5F, 1e-6F) << "step " << i;
    }
  }
}

TEST_F(EmotionsHandlerTest, PairLimitsTrimDuringWarmUpAndReportOnlyTheTrimmedScores) {
  // Second step: alpha/beta and theta/alpha each have two entries (score 0.75),
  // beta/theta stays 1 (0.5): SelfControl + Anger and Stress + Chill exceed 1.1.
  // Third step: alpha/beta 0.5, 1, 1 (0.757) and theta/alpha 2, 1, 1 (0.243):
  // only SelfControl + Anger exceeds its limit.
  Step(0.2F, 0.4F, 0.4F);
  EXPECT_TRUE(values_.empty());
  // The score follows the median, here the larger of two entries: theta / alpha holds 2 and 1,
  // with mean 1.5 and deviation 0.5, so the range is 0.5 to 2.5 and 2 lands at 0.75. Focus has the
  // same two ratios, yet it is not reported, because no trimmed pair includes it.
  Step(0.4F, 0.4F, 0.4F);
  EXPECT_EQ(Updated(), (std::vector<Emotion>{Emotion::Chill, Emotion::Stress, Emotion::Anger, Emotion::SelfControl}));
  Step(0.4F, 0.4F, 0.4F);
  EXPECT_EQ(Updated(), (std::vector<Emotion>{Emotion::Anger, Emotion::SelfControl}));
  EXPECT_NEAR(values_[0].second + values_[1].second, 1.1F, 1e-6F);
  EXPECT_EQ(states_, 0);
  EXPECT_EQ(calibrated_, 0);
  // Anger + Chill stays within 1.2 after the first trim.
  EXPECT_LE(handler_.GetTracker(Emotion::Anger).value + handler_.GetTracker(Emotion::Chill).value, 1.2F);
}

TEST_F(EmotionsHandlerTest, AdaptedStepsMoveScoresAtMostOneStepAndPullTheBoundsTowardTheRatio) {
  WarmUp();
  struct Case {
    const char* name;
    std::vector<std::uint8_t> artifacts;
    double rate;
  } cases[] = {
      {"clean", {0, 1}, 0.005},
      {"every channel an artifact", {1, 1}, 0.0},
      {"no channel", {}, 0.0},
  };
  for (const auto& c : cases) {
    auto& focus = handler_.GetTracker(Emotion::Focus);
    const double low = focus.low;
    const double high = focus.high;
    const float before = focus.value;
    // Focus ratio 2 (above the range): the score rises by min(0.005, rate × B).
    const double m = static_cast<double>(0.6F) / static_cast<double>(0.3F);
    // B is the distance from the score to the place of the ratio in the range. With bounds near
    // 0.53 and 0.80 the ratio 2 lands above 5, so 0.005 × B is about 0.025 and the cap of 0.005
    // decides. With rate 0 the score stays put.
    const double b = (m - low) / (high - low) - before;
    Step(0.3F, 0.6F, 0.3F, c.artifacts);
    EXPECT_EQ(handler_.GetRate(), c.rate) << c.name;
    const float expected = std::min(static_cast<float>(before + std::min(0.005, c.rate * b)), 1.0F);
    EXPECT_FLOAT_EQ(focus.value, expected) << c.name;
    // Bounds in ratio units, pulled by 0.001 of their distance to m.
    EXPECT_DOUBLE_EQ(focus.low, low + (m - low) * 0.001) << c.name;
    // The bounds are pulled in all three cases, so unlike the score they move even without a clean
    // channel.
    EXPECT_DOUBLE_EQ(focus.high, high + (m - high) * 0.001) << c.name;
    // Every score is reported, the step is complete.
    EXPECT_EQ(Updated(), std::vector<Emotion>(std::begin(kEmotions), std::end(kEmotions))) << c.name;
  }
  // Calibration fires once for three complete steps, and the 99 warm-up steps add nothing to
  // either count.
  EXPECT_EQ(calibrated_, 1);
  EXPECT_EQ(states_, 3);
}

TEST_F(EmotionsHandlerTest, ScoresClampToTheUnitRangeAndStretchTheBounds) {
  WarmUp();
  auto& focus = handler_.GetTracker(Emotion::Focus);
  // Setting the value directly puts the score within one 0.005 step of the edge, so a single step
  // crosses it: 0.002 would fall below 0 and 0.998 rise above 1. On such a clamp the bound on that
  // side first jumps to the ratio, then both are pulled by 0.001. The jumped bound has no distance
  // left and ends exactly on the ratio.
  const auto clampCase = [&](float start, float alpha, float beta, float expected, bool stretchesLow) {
    focus.value = start;
    const double low = focus.low;
    const double high = focus.high;
    const double m = static_cast<double>(beta) / static_cast<double>(alpha);
    Step(alpha, beta, 0.3F);
    EXPECT_EQ(focus.value, expected);
    const double newLow = stretchesLow ? m : low;
    const double newHigh = stretchesLow ? high : m;
    EXPECT_DOUBLE_EQ(focus.low, newLow + (m - newLow) * 0.001);
    EXPECT_DOUBLE_EQ(focus.high, newHigh + (m - newHigh) * 0.001);
  };
  clampCase(0.002F, 0.8F, 0.1F, 0.0F, true);   // ratio 0.125, far below the range
  clampCase(0.998F, 0.1F, 0.8F, 1.0F, false);  // ratio 8, far above
}

TEST_F(EmotionsHandlerTest, NonFiniteRatiosSkipTheirEmotionAndMakeTheStepIncomplete) {
  WarmUp();
  const float nan = std::nanf("");
  Step(0.4F, 0.3F, nan);  // theta NaN: Stress and Anger skipped
  EXPECT_EQ(Updated(), (std::vector<Emotion>{Emotion::Focus, Emotion::Chill, Emotion::SelfControl}));
  // The three reported emotions use only alpha and beta. Full baselines are not enough for the
  // states and calibrated callbacks: they also need all five ratios to be finite.
  EXPECT_EQ(states_, 0);
  EXPECT_EQ(calibrated_, 0);
}

TEST_F(EmotionsHandlerTest, MinuteAveragesNeedAnAddressAndCoverEveryCompleteStepSinceTheTimerStarted) {
  WarmUp();
  // 61 s of complete steps without an address: nothing, the sums keep growing.
  std::vector<std::array<double, 5>> scores;
  // The timer starts with the first of these steps, so the last one comes 203 × 0.3 = 60.9 s
  // later, past the minute. Only the address is lacking, as the step after setting it shows.
  for (int i = 0; i < 204; ++i) {
    ASSERT_FALSE(Step(0.4F, 0.3F + 0.001F * static_cast<float>(i % 5), 0.2F).present);
    std::array<double, 5> s{};
    for (std::size_t e = 0; e < 5; ++e) s[e] = static_cast<double>(values_[e].second) * 100.0;
    scores.push_back(s);
  }
  EXPECT_FALSE(handler_.GetPlatformAddress());
  handler_.SetPlatformAddress("");  // an empty address still gives averages
  const auto average = Step(0.4F, 0.3F, 0.2F);
  ASSERT_TRUE(average.present);
  std::array<double, 5> s{};
  for (std::size_t e = 0; e < 5; ++e) s[e] = static_cast<double>(values_[e].second) * 100.0;
  scores.push_back(s);
  for (std::size_t e = 0; e < 5; ++e) {
    double sum = 0.0;
    for (const auto& step : scores) sum += step[e];
    // The cast drops the fraction, so a mean of 49.9 is expected as 49. The mean covers all 205
    // complete steps, not just the last 60 s.
    EXPECT_EQ(average.values[e], static_cast<std::int32_t>(sum / static_cast<double>(scores.size()))) << e;
  }
  // The next minute starts empty.
  EXPECT_FALSE(Step(0.4F, 0.3F, 0.2F).present);
}

// The proxy on its session channel.
class EmotionsProxyTest : public test::ProcessorTest {
 protected:
  EmotionsProxyTest() {
    proxy_ = std::make_unique<EmotionsDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  ~EmotionsProxyTest() override {
    // Releasing the proxy here, not in the member destructor, lets the bus settle after it is gone
    // and while the base fixture still lives.
    proxy_.reset();
    SettleBus();
  }

  std::vector<Sent> Request(std::int32_t command, zmq::message_t payload = {}) {
    ClientSends(InterfaceID::Emotions, command, std::move(payload));
    Deliver();
    return ClientReceives();
  }
  std::vector<Sent> Initialize(const char* address) {
    flatbuffers::FlatBufferBuilder table;
    table.Finish(address != nullptr ? emotions_wire::CreateInitializeRequestDataDirect(table, address)
                                    : emotions_wire::CreateInitializeRequestData(table));
    return Request(EmotionsDataProxy::kInitialize, transport::MakeTableFrame(table));
  }

  // A spectrum 0.3 s after the previous one whose first clean channel has these relative bands.
  std::vector<Sent> Spectrum(float alpha, float beta, float theta, std::vector<std::uint8_t> artifacts = {0}) {
    AdvanceMs(300);
    auto psd = test::BandSpectrum(alpha, beta, theta, std::move(artifacts));
    Fire<event::Event::PSDReady>(std::move(psd));
    return ClientReceives();
  }

  void Start() {
    ASSERT_EQ(Initialize("https://collector.example/api").size(), 1u);
    EXPECT_TRUE(Request(EmotionsDataProxy::kStartCalibration).empty());
  }
  void WarmUp() {
    for (int i = 0; i < 99; ++i) {
      const float wobble = 0.01F * static_cast<float>(i % 7);
      for (const auto& sent : Spectrum(0.4F + wobble, 0.3F - wobble / 2, 0.2F + wobble / 3)) {
        ASSERT_EQ(sent.command, EmotionsDataProxy::kValue) << "only pair-limit trims during warm-up";
      }
    }
  }

  static std::vector<std::int32_t> Commands(const std::vector<Sent>& sent) {
    std::vector<std::int32_t> commands;
    for (const auto& s : sent) commands.push_back(s.command);
    return commands;
  }

  std::unique_ptr<EmotionsDataProxy> proxy_;
};

TEST_F(EmotionsProxyTest, NothingIsSentBeforeCommandFourAndCommandZeroIsAlwaysAnswered) {
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Spectrum(0.4F, 0.3F, 0.2F).empty());
  const auto answer = Initialize("https://collector.example/api");
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0].command, EmotionsDataProxy::kInitialized);
  EXPECT_NE(Read<transport::EmptyData>(answer[0]), nullptr);
  // Initializing asks the session once for spectra at 50 ms but does not start the sending: the
  // spectra below still bring the client nothing.
  EXPECT_EQ(session_.psdRequests, (std::vector<std::int64_t>{50}));
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Spectrum(0.4F, 0.3F, 0.2F).empty());
  EXPECT_TRUE(Request(99).empty());  // unknown commands: no answer
}

TEST_F(EmotionsProxyTest, CommandZeroWithoutTextIsAnEmptyAddressAndAMalformedOneChangesNothing) {
  ASSERT_EQ(Initialize(nullptr).size(), 1u);
  EXPECT_EQ(proxy_->GetEmotionsHandler().GetPlatformAddress(), std::optional<std::string>(""));
  ASSERT_EQ(Initialize("https://a.example").size(), 1u);
  const std::uint8_t garbage[] = {0xff, 0xff, 0xff, 0x7f, 1, 2, 3};
  // A broken payload and an empty one are answered like a good request. The address of the last
  // good request stays, and the count of 2 spectra requests comes from the two good ones alone.
  for (const bool empty : {false, true}) {
    const auto answer =
        Request(EmotionsDataProxy::kInitialize, empty ? zmq::message_t() : zmq::message_t(garbage, sizeof garbage));
    ASSERT_EQ(answer.size(), 1u);
    EXPECT_EQ(answer[0].command, EmotionsDataProxy::kInitialized);
  }
  EXPECT_EQ(proxy_->GetEmotionsHandler().GetPlatformAddress(), std::optional<std::string>("https://a.example"));
  EXPECT_EQ(session_.psdRequests.size(), 2u);
}

TEST_F(EmotionsProxyTest, CompleteStepsSendFiveScoresInOrderThenTheirUpdateAndCalibratedOnce) {
  Start();
  WarmUp();
  for (int step = 0; step < 2; ++step) {
    const auto sent = Spectrum(0.3F, 0.6F, 0.3F);
    // 2 is a score, 5 the calibration notice and 3 the update. In the first complete step the 5
    // sits between the scores and the update, so the client learns of calibration before its first
    // update.
    const std::vector<std::int32_t> expected =
        step == 0 ? std::vector<std::int32_t>{2, 2, 2, 2, 2, 5, 3} : std::vector<std::int32_t>{2, 2, 2, 2, 2, 3};
    ASSERT_EQ(Commands(sent), expected);
    std::vector<float> scores;
    for (std::size_t i = 0; i < 5; ++i) {
      const auto* value = Read<emotions_wire::EmotionsValue>(sent[i]);
      ASSERT_NE(value, nullptr);
      EXPECT_EQ(value->emotion(), static_cast<std::int32_t>(i));
      scores.push_back(value->value());
    }
    const auto* update = Read<emotions_wire::EmotionsUpdate>(sent.back());
    ASSERT_NE(update, nullptr);
    EXPECT_EQ(update->focus(), scores[0] * 100.0F);
    EXPECT_EQ(update->chill(), scores[1] * 100.0F);
    EXPECT_EQ(update->stress(), scores[2] * 100.0F);
    EXPECT_EQ(update->anger(), scores[3] * 100.0F);
    EXPECT_EQ(update->selfControl(), scores[4] * 100.0F);
  }
}

TEST_F(EmotionsProxyTest, ArtifactStepsAreReportedWithUnchangedScoresAndZeroScoresAreOmitted) {
  Start();
  WarmUp();
  // This first complete step uses up the single calibration notice, so the steps below give the
  // plain sequence without a 5.
  Spectrum(0.3F, 0.6F, 0.3F);
  std::vector<float> before;
  for (const auto e : kEmotions) before.push_back(proxy_->GetEmotionsHandler().GetTracker(e).value);
  const auto sent = Spectrum(0.9F, 0.1F, 0.1F, {1, 1, 1});
  ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{2, 2, 2, 2, 2, 3}));
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(Read<emotions_wire::EmotionsValue>(sent[i])->value(), before[i]);

  // Focus pushed to exactly 0: its table carries neither field, and reads back as 0.
  proxy_->GetEmotionsHandler().GetTracker(Emotion::Focus).value = 0.001F;
  // The ratio 0.1 / 0.9 is far below the range, so the score drops from 0.001 and is clamped to 0.
  // FlatBuffers leaves out scalars equal to their default, and Focus is emotion 0, so both fields
  // are missing.
  const auto zero = Spectrum(0.9F, 0.1F, 0.1F);
  ASSERT_EQ(Commands(zero), (std::vector<std::int32_t>{2, 2, 2, 2, 2, 3}));
  EXPECT_EQ(PresentFieldCount(zero[0].payload), 0);
  EXPECT_EQ(Read<emotions_wire::EmotionsValue>(zero[0])->value(), 0.0F);
  EXPECT_FALSE(HasField(zero.back().payload, emotions_wire::EmotionsUpdate::VT_FOCUS));
  EXPECT_EQ(Read<emotions_wire::EmotionsUpdate>(zero.back())->focus(), 0.0F);
  // Another emotion carries both fields.
  EXPECT_EQ(PresentFieldCount(zero[1].payload), 2);
}

TEST_F(EmotionsProxyTest, AComputationErrorIsSentAsCommandSix) {
  Start();
  // A channel with fewer than five relative band values: the NFB handler reports an error.
  AdvanceMs(300);
  event::PSDEvent psd;
  psd.deviceId = "device-1";
  psd.spectra.push_back({{10.0}, {1.0}});
  psd.bandPowers.assign(5, {1e-9});
  // This list goes by channel and then band, while bandPowers above goes by band and then channel.
  psd.relativeBandPowers = {{0.0, 0.2, 0.5}};
  psd.artifacts = {0};
  Fire<event::Event::PSDReady>(std::move(psd));
  const auto sent = ClientReceives();
  ASSERT_EQ(Commands(sent), (std::vector<std::int32_t>{6}));
  const auto* error = Read<emotions_wire::Error>(sent[0]);
  ASSERT_NE(error, nullptr);
  ASSERT_NE(error->message(), nullptr);
  EXPECT_FALSE(error->message()->str().empty());
}

TEST_F(EmotionsProxyTest, AMinuteOfCompleteStepsPostsOneEmotionRecord) {
  Start();
  WarmUp();
  for (int i = 0; i < 201; ++i) Spectrum(0.3F, 0.6F, 0.3F);  // 60.3 s from the first complete step
  // The 201 steps span 200 gaps of 0.3 s, exactly 60.0 s, which does not yet post a record. The
  // next step, at 60.3 s, does.
  EXPECT_TRUE(session_.uploads.empty());
  Spectrum(0.3F, 0.6F, 0.3F);
  ASSERT_EQ(session_.uploads.size(), 1u);
  const auto& upload = session_.uploads[0];
  EXPECT_EQ(upload.url, "https://collector.example/api/sessions-states/add/");
  EXPECT_EQ(upload.type, network::RequestMethod::Post);
  EXPECT_EQ(upload.label, "Upload states");
  const auto body = nlohmann::json::parse(upload.body);
  EXPECT_EQ(upload.body, body.dump());  // compact, keys in byte order
  const auto now = utils::Now();
  EXPECT_EQ(body["microTime"], utils::ToMicroseconds(now));
  const std::time_t seconds = utils::ToTicks(now) / utils::kTicksPerSecond;
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  EXPECT_EQ(body["detectedAt"], text);
  EXPECT_EQ(body["externalSessionId"], session_.GetUUID());
  EXPECT_EQ(body["externalUuid"].get<std::string>().size(), 36u);
  EXPECT_EQ(body["type"], "EMOTION");
  std::vector<std::string> names;
  // The JSON object iterates in key order, so the names come out alphabetically and not in the
  // order of kEmotions.
  for (const auto& [name, value] : body["states"].items()) {
    names.push_back(name);
    EXPECT_TRUE(value.is_number_integer());
    EXPECT_GE(value.get<int>(), 0);
    EXPECT_LE(value.get<int>(), 100);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Anger", "Chill", "Focus", "SelfControl", "Stress"}));
  EXPECT_EQ(body.size(), 6u);
}

}  // namespace
}  // namespace kestrel::core::processor
