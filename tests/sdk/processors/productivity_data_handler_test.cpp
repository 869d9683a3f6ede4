/*
 * Steps the productivity handler by hand and checks its indices, baselines, score, accumulated
 * fatigue and state reports. A step sets the band values first, because the later calls work on
 * what was set. While the handler is calibrating, the step then updates the baselines, and after
 * that it updates the score or the state window. Both clocks are manual, so the tests can count
 * exactly how many steps fill the baselines or end a window. The score's smoothing and the fatigue
 * level are compared with reference values from a JSON fixture.
 */
#include "Source/Processors/productivity_data_handler.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Source/Processors/productivity_data_proxy.h"
#include "library_test_paths.h"
#include "processor_fixture.h"

namespace kestrel::core::processor {
namespace {

using productivity::StressState;
using productivity::UserState;
using test::Flags;
using test::PeakAt;

using test::kAllArtifacts;
using test::kClean;

// Values are written in the order alpha, beta, theta, unlike the theta-before-alpha order of a
// spectrum's channel bands. All three are floats, so a swapped pair still compiles.
struct ThreeBands {
  float alpha;
  float beta;
  float theta;
};

// The handler of a processor that receives nothing: the test makes its steps
// as the processor would, on manual clocks.
class ProductivityHandlerTest : public test::ProcessorTest {
 protected:
  // Lets the subscriptions of the new proxy settle before the test touches the handler.
  ProductivityHandlerTest() {
    proxy_ = std::make_unique<ProductivityDataProxy>(session_, provider_, Queue());
    SettleBus();
  }
  // The proxy uses the session, provider and queue of the base class, so it is destroyed while
  // they still exist.
  ~ProductivityHandlerTest() override {
    proxy_.reset();
    SettleBus();
  }

  // Looks the handler up on each call because StateRules replaces the proxy for every case; a
  // reference kept across that would dangle.
  ProductivityDataHandler& H() { return proxy_->GetHandler(); }

  // Stamps the step with the current device time but does not move the clock, so callers advance
  // it first where time counts. The default flags put one of two channels in artifact, which still
  // makes a clean step.
  void SetData(ThreeBands bands, float gravity = 1.0F, Flags flags = kClean) {
    H().SetData(utils::Now(), bands.alpha, bands.beta, bands.theta, gravity, std::move(flags));
  }

  // Calibration steps every `stepMs` until the baselines are full; returns the
  // steps taken (the last one filled them).
  int Calibrate(ThreeBands bands, float gravity = 1.0F, int stepMs = 300) {
    // The limit turns a calibration that does not end into a failure instead of an endless loop.
    // ADD_FAILURE is used here because fatal assertions need a function that returns void.
    for (int step = 1; step <= 10'000; ++step) {
      AdvanceMs(stepMs);
      SetData(bands, gravity);
      // Setting data must not end the calibration by itself; that is expected from the baseline
      // update below.
      if (!H().IsCalibrating()) {
        ADD_FAILURE() << "calibrated before a step";
        return step;
      }
      H().UpdateBaselines();
      if (!H().IsCalibrating()) return step;
    }
    ADD_FAILURE() << "never calibrated";
    return 0;
  }

  // One step of the state window, 50 ms after the previous one.
  void StateStep(ThreeBands bands, float gravity, Flags flags = kClean) {
    AdvanceMs(50);
    SetData(bands, gravity, std::move(flags));
    // A fatal failure leaves only this helper, and the calling test goes on with its next
    // statement.
    ASSERT_FALSE(H().IsCalibrating());
    H().CalculateState();
  }

  std::unique_ptr<ProductivityDataProxy> proxy_;
};

TEST_F(ProductivityHandlerTest, IndicesOfOneStepAndTheConcentrationThresholds) {
  // Fatigue is (alpha + theta) / beta = 0.75 / 0.25 = 3 and its reverse is 1/3. Concentration is
  // beta / alpha = 0.25 / 0.5 = 0.5. The single flag among three channels does not stop the step
  // from counting.
  SetData({0.5F, 0.25F, 0.25F}, 0.75F, {0, 1, 0});
  const auto& v = H().GetValue();
  EXPECT_EQ(v.time, utils::Now());
  EXPECT_FLOAT_EQ(v.fatigue, 3.0F);
  EXPECT_FLOAT_EQ(v.reverseFatigue, 1.0F / 3.0F);
  EXPECT_FLOAT_EQ(v.relaxation, 2.0F);
  EXPECT_FLOAT_EQ(v.concentration, 0.5F);
  EXPECT_FLOAT_EQ(v.alphaGravity, 0.75F);
  EXPECT_FLOAT_EQ(v.productivityInput, 3.0F);  // no individual NFB data: the fatigue
  EXPECT_FLOAT_EQ(v.alpha, 0.5F);
  EXPECT_EQ(v.reserved, 0.0F);
  EXPECT_EQ(v.artifacts, (Flags{0, 1, 0}));

  // The limits 1.1 and 1.7 belong to the lower level. The next float above each one must already
  // give the higher level, which fixes the comparison as strictly greater.
  const struct {
    float beta;  // alpha is 1
    std::int32_t level;
  } cases[] = {{0.5F, 1}, {1.1F, 1}, {std::nextafter(1.1F, 2.0F), 2},
               {1.5F, 2}, {1.7F, 2}, {std::nextafter(1.7F, 2.0F), 3},
               {4.0F, 3}};
  for (const auto& c : cases) {
    SetData({1.0F, c.beta, 0.1F});
    EXPECT_EQ(H().GetValue().concentrationLevel, c.level) << c.beta;
  }
}

TEST_F(ProductivityHandlerTest, ProductivityInputIsTheGravityFromAnIndividualPeakOfTenHertz) {
  // Exactly 10.0 already selects the gravity, 0.6. Below it, or after a failed individual
  // calibration, the input is the fatigue, (0.5 + 0.5) / 0.5 = 2.
  const struct {
    std::optional<float> iapf;
    float expected;
  } cases[] = {{std::nullopt, 2.0F}, {9.9F, 2.0F}, {10.0F, 0.6F}, {12.0F, 0.6F}};
  for (const auto& c : cases) {
    if (c.iapf) {
      H().SetIndividualNFB(PeakAt(*c.iapf));
    } else {
      H().SetIndividualNFB(nfb::CalibrationFailReason::TooManyArtifacts);
    }
    // The input is computed when data is set, so the individual outcome has to be in place before
    // this call.
    SetData({0.5F, 0.5F, 0.5F}, 0.6F);
    EXPECT_FLOAT_EQ(H().GetValue().productivityInput, c.expected);
  }
}

TEST_F(ProductivityHandlerTest, BaselinesAreFullAtTheNinetyNinthValue) {
  // Steps every 50 ms: a value is taken every 0.3 s, the 99th 29.4 s after the first.
  const auto first = utils::Now() + utils::SecondsToTicks(0.05);
  EXPECT_EQ(H().GetBaselines(), productivity::ProductivityBaselineState{});
  const int steps = Calibrate({0.5F, 0.25F, 0.25F}, 0.8F, 50);
  EXPECT_EQ(utils::Now() - first, utils::SecondsToTicks(29.4));
  // The 99 values have 98 gaps of 0.3 s, each 6 steps of 50 ms long. The step that takes the first
  // value is added: 98 * 6 + 1 = 589.
  EXPECT_EQ(steps, 98 * 6 + 1);
  const auto baselines = H().GetBaselines();
  EXPECT_FLOAT_EQ(baselines.gravity, 0.8F);
  EXPECT_FLOAT_EQ(baselines.productivity, 3.0F);
  EXPECT_FLOAT_EQ(baselines.fatigue, 3.0F);
  EXPECT_FLOAT_EQ(baselines.reverseFatigue, 1.0F / 3.0F);
  EXPECT_FLOAT_EQ(baselines.relaxation, 2.0F);
  EXPECT_FLOAT_EQ(baselines.concentration, 0.5F);
  EXPECT_TRUE(H().IsProductivityCalibrated());
}

TEST_F(ProductivityHandlerTest, StepsWithEveryChannelInArtifactChangeOnlyTheArtifactHistory) {
  // During calibration they feed nothing; an empty flag list is clean.
  for (int i = 0; i < 200; ++i) {
    AdvanceMs(300);
    SetData({0.5F, 0.25F, 0.25F}, 1.0F, kAllArtifacts);
    ASSERT_TRUE(H().IsCalibrating());
    H().UpdateBaselines();
  }
  EXPECT_EQ(H().GetBaselines(), productivity::ProductivityBaselineState{});
  int steps = 0;
  for (; H().IsCalibrating(); ++steps) {
    AdvanceMs(300);
    SetData({0.5F, 0.25F, 0.25F}, 1.0F, {});
    if (H().IsCalibrating()) H().UpdateBaselines();
  }
  // All 99 values had to come from this loop, which shows that the 200 artifact steps left nothing
  // behind.
  EXPECT_EQ(steps, 99);

  // Calibrated: the score stays and the state window records only the flag.
  SetData({0.5F, 1.5F, 0.25F}, 1.0F, {});  // concentration 3
  H().UpdateProductivityScore(false);
  const float score = H().GetValue().productivity;
  const float fatigue = H().GetValue().accumulatedFatigue;
  EXPECT_GT(fatigue, 0.0F);  // the first step after calibration counted
  // The bands and gravity differ from the calibration values, so a step that was wrongly counted
  // could move the score or the fatigue.
  for (int i = 0; i < 10; ++i) {
    StateStep({0.5F, 1.5F, 0.25F}, 5.0F, kAllArtifacts);
    H().UpdateProductivityScore(true);
    EXPECT_EQ(H().GetValue().productivity, score);
    EXPECT_EQ(H().GetValue().accumulatedFatigue, fatigue);
  }
  // The jump takes the window past its 100 s, and the clean step after it closes the window. That
  // step adds the eleventh flag.
  AdvanceMs(100'000);
  StateStep({0.5F, 0.25F, 0.25F}, 1.0F);
  const auto state = H().GetState();
  ASSERT_TRUE(state);
  EXPECT_TRUE(state->artifacts);  // 10 of 11
}

// The state rules over a window: calibration with gravity 1 (g50 = 1), then
// the steps, then 100 s later one step in artifact that ends the window.
TEST_F(ProductivityHandlerTest, StateRules) {
  struct Step {
    float gravity;
    ThreeBands bands;
  };
  const ThreeBands calm{0.5F, 0.5F, 0.5F};        // fatigue 2 (the median), concentration 1
  const ThreeBands tired{1.0F, 0.25F, 0.5F};      // fatigue 6: dF 4
  const ThreeBands tired8{1.0F, 0.25F, 1.0F};     // fatigue 8: dF 6
  const ThreeBands tired10{1.0F, 0.25F, 1.5F};    // fatigue 10: dF 8
  const ThreeBands exhausted{1.0F, 0.2F, 1.4F};   // fatigue 12: dF 10
  const ThreeBands focused{0.02F, 0.5F, 0.48F};   // concentration 25, fatigue 1
  const ThreeBands strained{0.01F, 0.5F, 0.49F};  // concentration 50, fatigue 1
  // The calibration bands set the fatigue median that dF is measured from. The stress cases
  // calibrate on the same bands they step with, which keeps dF at 0 and leaves concentration to
  // decide: 0.5 / 0.02 = 25 for anxiety, 0.5 / 0.01 = 50 for stress.
  const struct Case {
    const char* name;
    std::optional<float> iapf;
    ThreeBands calibration;
    std::vector<Step> steps;
    UserState state;
    StressState stress;
  } cases[] = {
      {"no individual peak",
       std::nullopt,
       calm,
       {{1.5F, calm}, {0.5F, calm}, {1.5F, tired}},
       UserState::None,
       StressState::None},
      // The ring starts with zeros; the first step sees gmax 0.
      {"involvement", 10.0F, calm, {{1.3F, calm}, {1.0F, calm}}, UserState::Involvement, StressState::None},
      {"one step is not enough", 10.0F, calm, {{1.5F, calm}}, UserState::None, StressState::None},
      {"relaxation after involvement",
       10.0F,
       calm,
       {{1.5F, calm}, {1.0F, calm}},
       UserState::Relaxation,
       StressState::None},
      {"peak above 11.5", 11.6F, calm, {{1.5F, calm}, {1.0F, calm}}, UserState::None, StressState::None},
      {"slight fatigue", 10.0F, calm, {{1.0F, tired}}, UserState::SlightFatigue, StressState::None},
      {"slight fatigue over relaxation",
       10.0F,
       calm,
       {{1.5F, calm}, {1.0F, calm}, {1.0F, tired}},
       UserState::SlightFatigue,
       StressState::None},
      {"slight fatigue ends below dF 8", 10.0F, calm, {{1.0F, tired10}}, UserState::None, StressState::None},
      {"slight fatigue needs a peak to 11", 11.2F, calm, {{1.0F, tired}}, UserState::None, StressState::None},
      {"severe fatigue", 8.0F, calm, {{1.0F, tired8}}, UserState::SevereFatigue, StressState::None},
      {"chronic fatigue", 8.0F, calm, {{1.0F, exhausted}}, UserState::ChronicFatigue, StressState::None},
      {"chronic fatigue stays",
       8.0F,
       calm,
       {{1.0F, exhausted}, {1.0F, tired8}},
       UserState::ChronicFatigue,
       StressState::None},
      {"anxiety", 9.0F, focused, {{1.0F, focused}}, UserState::None, StressState::Anxiety},
      {"stress after anxiety", 9.0F, strained, {{1.0F, strained}}, UserState::None, StressState::Stress},
      {"no stress above 10 Hz", 10.5F, strained, {{1.0F, strained}}, UserState::None, StressState::None},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new proxy brings a new handler, so baselines, window and earlier states do not carry over
    // between cases. The clocks do run on.
    proxy_ = std::make_unique<ProductivityDataProxy>(session_, provider_, Queue());
    if (c.iapf) H().SetIndividualNFB(PeakAt(*c.iapf));
    // The individual peak is set before this because it selects the productivity input that the
    // baselines collect.
    Calibrate(c.calibration);
    for (const auto& step : c.steps) StateStep(step.bands, step.gravity);
    // The few steps span far less than 100 s, so no report may exist yet.
    EXPECT_FALSE(H().GetState());
    AdvanceMs(100'000);
    // All channels are in artifact, so this step ends the window without being classified and
    // cannot change the state under test.
    StateStep(c.calibration, 1.0F, kAllArtifacts);
    const auto state = H().GetState();
    ASSERT_TRUE(state);
    EXPECT_EQ(state->state, c.state);
    EXPECT_EQ(state->stressState, c.stress);
    // The time of the last classified step, before the one in artifact.
    EXPECT_EQ(state->time, utils::Now() - utils::SecondsToTicks(100.05));
    EXPECT_EQ(state->baselines, H().GetBaselines());
  }
}

TEST_F(ProductivityHandlerTest, OneStateReportPerRequestAfterTheBaselinesRefill) {
  const ThreeBands calm{0.5F, 0.5F, 0.5F};
  Calibrate(calm);
  // The first window runs from the end of the first calibration.
  int steps = 0;
  std::optional<productivity::IndexesState> state;
  while (!state && steps < 3000) {
    // Steps whose count ends in 0, 1 or 2 are in artifact, three in every ten. That share is
    // enough to set the report's artifact flag.
    StateStep(calm, 1.0F, ++steps % 10 < 3 ? kAllArtifacts : kClean);  // 30% in artifact
    state = H().GetState();
  }
  ASSERT_TRUE(state);
  // 2000 steps of 50 ms make exactly 100 s, which does not end the window yet; step 2001 does.
  EXPECT_EQ(steps, 2001);  // more than 100 s at 50 ms
  EXPECT_TRUE(state->artifacts);
  StateStep(calm, 1.0F);
  EXPECT_FALSE(H().GetState());

  // A request: the baselines refill over 30 s, then a new 100-s window.
  H().RequestState();
  EXPECT_TRUE(H().IsCalibrating());
  const auto start = utils::Now();
  while (H().IsCalibrating()) {
    AdvanceMs(50);
    SetData(calm, 1.0F);
    if (H().IsCalibrating()) H().UpdateBaselines();
    // Called during the refill too, to show that no state comes out before the new baselines are
    // full.
    H().CalculateState();
    ASSERT_FALSE(H().GetState());
  }
  // The refill takes 589 steps of 50 ms, 29.45 s. That is 29.4 s between the first and last value
  // plus the step that leads up to the first.
  EXPECT_EQ(utils::Now() - start, utils::SecondsToTicks(29.45));
  steps = 0;
  state.reset();
  while (!state && steps < 3000) {
    StateStep(calm, 1.0F);
    ++steps;
    state = H().GetState();
  }
  ASSERT_TRUE(state);
  EXPECT_EQ(steps, 2001);
  // The artifact steps of the first window must not count towards this one, whose steps are all
  // clean.
  EXPECT_FALSE(state->artifacts);
  for (int i = 0; i < 100; ++i) {
    StateStep(calm, 1.0F);
    ASSERT_FALSE(H().GetState());
  }
}

// The value is the sum of the kept fatigue levels times 10, divided by 6000 even while fewer are
// kept. The clock stands still after calibration, so each clean SetData call adds one level
// whatever the time.
TEST_F(ProductivityHandlerTest, AccumulatedFatigueKeepsTheLargestValuesAndStartsAgainAfterAReset) {
  const ThreeBands calm{0.5F, 0.5F, 0.5F};  // concentration 1
  Calibrate(calm);
  const float atOne = ProductivityDataHandler::FatigueLevel(1.0F);
  const float atThree = ProductivityDataHandler::FatigueLevel(3.0F);
  ASSERT_GT(atThree, atOne);
  EXPECT_EQ(H().GetValue().accumulatedFatigue, 0.0F);  // from the step after calibration on
  SetData(calm);
  EXPECT_FLOAT_EQ(H().GetValue().accumulatedFatigue, atOne * 10.0F / 6000.0F);
  for (int i = 0; i < 4; ++i) SetData({0.5F, 1.5F, 0.5F});  // concentration 3
  SetData(calm, 1.0F, {});                                  // empty flags: clean
  SetData({0.5F, 1.5F, 0.5F}, 1.0F, kAllArtifacts);         // not counted
  // Two steps with concentration 1 and four with concentration 3 were clean; the step in artifact
  // adds no seventh level.
  EXPECT_FLOAT_EQ(H().GetValue().accumulatedFatigue, (2 * atOne + 4 * atThree) * 10.0F / 6000.0F);

  // The reset leaves the published value as it was. The next clean step starts the sum again, so
  // only its own level is in the result.
  H().ResetAccumulatedFatigue();
  EXPECT_FLOAT_EQ(H().GetValue().accumulatedFatigue, (2 * atOne + 4 * atThree) * 10.0F / 6000.0F);
  SetData({0.5F, 1.5F, 0.5F});
  EXPECT_FLOAT_EQ(H().GetValue().accumulatedFatigue, atThree * 10.0F / 6000.0F);

  // Only the 6000 largest stay: 6000 high values push every low one out.
  for (int i = 0; i < 6000; ++i) SetData({0.5F, 1.5F, 0.5F});
  // The low level arrives when the 6000 places already hold high ones, so it is not kept and the
  // result stays at atThree * 10. The tolerance leaves room for rounding in a sum of 6000 floats.
  SetData(calm);
  EXPECT_NEAR(H().GetValue().accumulatedFatigue, atThree * 10.0F, 1e-3F);
}

// Parsing an unreadable file throws, so a missing fixture fails the test rather than passing it
// with no cases.
nlohmann::json Reference() {
  std::ifstream file(std::string(LUMARO_FIXTURES_DIR) + "/productivity/reference.json");
  return nlohmann::json::parse(file);
}

TEST(ProductivityReference, FatigueLevelMatchesTheSinglePrecisionReference) {
  const auto reference = Reference();
  // Each entry is a pair of the input and its expected level.
  for (const auto& pair : reference["fatigueLevel"]) {
    const float x = pair[0].get<float>();
    EXPECT_FLOAT_EQ(ProductivityDataHandler::FatigueLevel(x), pair[1].get<float>()) << x;
  }
}

TEST_F(ProductivityHandlerTest, SmoothingMatchesTheSinglePrecisionReference) {
  // The smoothing part is copied out of the temporary document; binding a reference to it would
  // leave it dangling after this statement.
  const auto reference = Reference()["smoothing"];
  for (const auto& bands : reference["calibration"]) {
    AdvanceMs(300);
    SetData({bands[0].get<float>(), bands[1].get<float>(), bands[2].get<float>()});
    // The calibration rows must fill the baselines exactly: still calibrating before each update,
    // finished after the last.
    ASSERT_TRUE(H().IsCalibrating());
    H().UpdateBaselines();
  }
  ASSERT_FALSE(H().IsCalibrating());
  const auto& first = reference["first"];
  EXPECT_FLOAT_EQ(H().GetBaselines().productivity, first["median"].get<float>());
  EXPECT_FLOAT_EQ(H().GetLowerBound(), first["lower"].get<float>());
  EXPECT_FLOAT_EQ(H().GetUpperBound(), first["upper"].get<float>());
  // The score has not been updated separately at this point, so the step that fills the baselines
  // must also set the bounds and the first score.
  EXPECT_FLOAT_EQ(H().GetValue().productivity, first["score"].get<float>());

  const auto& steps = reference["steps"];
  const auto& expected = reference["expected"];
  ASSERT_EQ(steps.size(), expected.size());
  for (std::size_t i = 0; i < steps.size(); ++i) {
    // The fourth column marks a step in artifact. The flag goes in twice, as channel flags with
    // the data and as the argument of the score update, and the two have to agree.
    const bool allArtifacts = steps[i][3].get<bool>();
    AdvanceMs(50);
    SetData({steps[i][0].get<float>(), steps[i][1].get<float>(), steps[i][2].get<float>()}, 1.0F,
            allArtifacts ? kAllArtifacts : kClean);
    H().UpdateProductivityScore(allArtifacts);
    // Each score builds on the one before, so the test stops at the first mismatch instead of
    // reporting all the steps that follow from it.
    ASSERT_FLOAT_EQ(H().GetValue().productivity, expected[i][0].get<float>()) << "step " << i;
    ASSERT_FLOAT_EQ(H().GetLowerBound(), expected[i][1].get<float>()) << "step " << i;
    ASSERT_FLOAT_EQ(H().GetUpperBound(), expected[i][2].get<float>()) << "step " << i;
  }
}

TEST_F(ProductivityHandlerTest, EqualBaselineValuesNeverMakeTheBoundsOrTheScoreNaN) {
  H().SetIndividualNFB(PeakAt(10.0F));  // the productivity input is the gravity
  const ThreeBands calm{0.5F, 0.5F, 0.5F};
  // 99 times 0.1: n·Σv² − (Σv)² rounds to slightly below 0.
  Calibrate(calm, 0.1F);
  // The square root of a slightly negative spread would be NaN and would pass into both bounds and
  // the score.
  EXPECT_TRUE(std::isfinite(H().GetLowerBound()));
  EXPECT_TRUE(std::isfinite(H().GetUpperBound()));
  EXPECT_LT(H().GetLowerBound(), 0.1F);  // nearly equal bounds are widened
  EXPECT_GT(H().GetUpperBound(), 0.1F);
  // The input 0.1 lies midway between the widened bounds, which gives a score of one half.
  EXPECT_FLOAT_EQ(H().GetValue().productivity, 0.5F);
}

TEST_F(ProductivityHandlerTest, ABaselineOfZerosLeavesTheScoreFinite) {
  H().SetIndividualNFB(PeakAt(10.0F));
  const ThreeBands calm{0.5F, 0.5F, 0.5F};
  Calibrate(calm, 0.0F);  // no gravity yet: the bounds coincide at 0
  // With a baseline of zeros the bounds stay equal, so the score's target is a division by zero
  // and the steps below have to cope with it.
  EXPECT_EQ(H().GetLowerBound(), 0.0F);
  EXPECT_EQ(H().GetUpperBound(), 0.0F);
  EXPECT_EQ(H().GetValue().productivity, 0.0F);  // keeps its previous value

  SetData(calm, 0.0F);
  H().UpdateProductivityScore(false);  // target 0/0: unchanged
  EXPECT_EQ(H().GetValue().productivity, 0.0F);
  SetData(calm, 0.6F, kAllArtifacts);
  H().UpdateProductivityScore(true);  // an infinite target, but nothing may move
  EXPECT_EQ(H().GetValue().productivity, 0.0F);
  SetData(calm, 0.6F);
  H().UpdateProductivityScore(false);  // an infinite target: one step up
  // An update moves the score by a limited step, here 0.005, so even an infinite target gives a
  // finite result.
  EXPECT_FLOAT_EQ(H().GetValue().productivity, 0.005F);
  // At 0.005 a step, 200 steps would be enough to go from 0 to 1, so 1000 steps also test that the
  // score stays within its range.
  for (int i = 0; i < 1000; ++i) {
    SetData(calm, i % 2 == 0 ? 0.6F : 0.2F);
    H().UpdateProductivityScore(false);
    ASSERT_TRUE(std::isfinite(H().GetValue().productivity));
    ASSERT_GE(H().GetValue().productivity, 0.0F);
    ASSERT_LE(H().GetValue().productivity, 1.0F);
  }
}

}  // namespace
}  // namespace kestrel::core::processor
