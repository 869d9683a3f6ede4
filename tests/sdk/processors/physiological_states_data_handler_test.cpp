#include "Source/Processors/physiological_states_data_handler.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "Include/Core/queue_clock.h"
#include "library_test_paths.h"

namespace kestrel::core::processor {
namespace {

namespace ps = physiological_states;

float Sum(const ps::PhysiologicalStates& s) {
  return s.raisedAlpha + s.raisedAlphaMixed + s.neutral + s.raisedBetaAlpha + s.highBetaAlpha + s.cardioStress;
}

const ps::Baselines kMedians{0.3F, 0.2F, 1.2F, 0.8F, 0.6F};

TEST(PhysiologicalStatesFactors, MatchTheSinglePrecisionReference) {
  // tests/fixtures/physiological_states/factors.json, from tools/make_physiological_states_fixture.py.
  std::ifstream in(std::string(LUMARO_FIXTURES_DIR) + "/physiological_states/factors.json");
  ASSERT_TRUE(in) << "fixture missing";
  const auto cases = nlohmann::json::parse(in);
  ASSERT_EQ(cases.size(), 4u);
  for (const auto& c : cases) {
    const auto& i = c["inputs"];
    const auto& m = i["medians"];
    const ps::StepInputs inputs{
        i["alpha"],
        i["alphaSubBandRatio"],
        i["betaSubBandRatio"],
        i["thetaAlphaOverBeta"],
        i["betaOverAlpha"],
        i["stressIndex"],
        {m["alpha"], m["beta"], m["alphaSubBandRatio"], m["betaSubBandRatio"], m["betaAlphaRatio"]}};
    const auto f = ps::ComputeFactors(inputs);
    const auto& e = c["factors"];
    // A few ulps: the reference rounds a double exp, the library calls expf.
    const auto near = [](float actual, double expected) {
      return std::abs(actual - expected) <=
             4.0 * std::numeric_limits<float>::epsilon() * std::max(std::abs(expected), 1e-3);
    };
    EXPECT_PRED2(near, f.b, e["B"].get<double>()) << i.dump();
    EXPECT_PRED2(near, f.g, e["G"].get<double>()) << i.dump();
    EXPECT_PRED2(near, f.h, e["H"].get<double>()) << i.dump();
    EXPECT_PRED2(near, f.m, e["M"].get<double>()) << i.dump();
    EXPECT_PRED2(near, f.t, e["T"].get<double>()) << i.dump();
  }
}

TEST(PhysiologicalStatesFactors, SigmoidsPassOneHalfWhereTheirExponentIsZero) {
  ps::StepInputs in{0.33F, 1.2F, 0.8F, 2.5F, 0.6F * (1.0F + 7.0F / 11.0F), 9.5F / 0.045F, kMedians};
  const auto f = ps::ComputeFactors(in);
  EXPECT_NEAR(f.b, 0.5F, 1e-5F);  // alpha 10 % above its median
  EXPECT_NEAR(f.h, 0.5F, 1e-5F);  // stress index 211.1
  EXPECT_NEAR(f.t, 0.5F, 1e-5F);  // beta over alpha 7/11 above its median
  in.betaOverAlpha = 0.72F;       // 20 % above
  EXPECT_NEAR(ps::ComputeFactors(in).m, 0.5F, 1e-5F);
}

TEST(PhysiologicalStatesFactors, SixWeightsSumToOne) {
  const ps::StepInputs cases[] = {
      {0.3F, 1.2F, 0.8F, 2.5F, 0.6F, 100.0F, kMedians},
      {0.9F, 0.1F, 3.0F, 9.0F, 0.1F, 900.0F, kMedians},  // alpha far above: B near 1
      {0.01F, 5.0F, 0.0F, 0.0F, 3.0F, 0.0F, kMedians},   // beta over alpha far above: M, T near 1
      {0.3F, 0.0F, 0.0F, 0.0F, 0.0F, 250.0F, kMedians},  // sub-band ratios 0
      {1e-6F, 1.0F, 1.0F, 1.0F, 1e6F, 1e4F, kMedians},   // saturated exponents
  };
  for (const auto& in : cases) {
    const auto w = ps::WeightsOf(ps::ComputeFactors(in));
    EXPECT_NEAR(Sum(w), 1.0F, 4e-7F) << in.alpha;
    for (const float x :
         {w.raisedAlpha, w.raisedAlphaMixed, w.neutral, w.raisedBetaAlpha, w.highBetaAlpha, w.cardioStress}) {
      EXPECT_GE(x, 0.0F);
      EXPECT_LE(x, 1.0F);
    }
  }
}

TEST(PhysiologicalStatesFactors, SubBandRatioIsZeroForANonPositiveLowerPower) {
  const struct {
    float lower, upper, ratio;
  } cases[] = {{2.0F, 1.0F, 0.5F}, {0.25F, 0.5F, 2.0F}, {0.0F, 1.0F, 0.0F}, {-1.0F, 1.0F, 0.0F}};
  for (const auto& c : cases) EXPECT_EQ(ps::SubBandRatio(c.lower, c.upper), c.ratio) << c.lower;
}

// The handler alone, stepped every 0.3 s of device time and monotonic time.
class PhysiologicalStatesHandlerTest : public ::testing::Test {
 protected:
  PhysiologicalStatesHandlerTest() {
    handler_.onStates = [this](PhysiologicalStatesDataHandler&, const ps::PhysiologicalStates& s) {
      states_.push_back(s);
    };
    handler_.onBaselines = [this](PhysiologicalStatesDataHandler&, const ps::Baselines& b) { baselines_.push_back(b); };
  }

  void Bands(float alpha, float beta, float theta, std::vector<std::uint8_t> artifacts = {0, 0},
             std::int64_t stepMs = 300) {
    time_ += stepMs * 10'000;
    monotonic_.Advance(std::chrono::milliseconds(stepMs));
    handler_.OnBands(time_, alpha, beta, theta, std::move(artifacts));
  }

  // Calibrates on bands that vary around alpha 0.3, beta 0.2 (beta over alpha 2/3).
  void Calibrate() {
    handler_.SetAlphaSubBandRatio(1.2F);
    handler_.SetBetaSubBandRatio(0.8F);
    handler_.StartCalibration();
    for (int i = 0; i < 99; ++i) Bands(0.3F + 0.01F * static_cast<float>(i % 3 - 1), 0.2F, 0.1F);
    ASSERT_TRUE(handler_.IsCalibrated());
  }

  event::ManualQueueClock monotonic_;
  event::ScopedQueueClock scopedMonotonic_{monotonic_};
  std::int64_t time_ = 1'000 * utils::kTicksPerSecond;
  PhysiologicalStatesDataHandler handler_{nullptr};
  std::vector<ps::PhysiologicalStates> states_;
  std::vector<ps::Baselines> baselines_;
};

TEST_F(PhysiologicalStatesHandlerTest, CalibrationNeedsARequestAndNinetyNineCleanStepsAndReportsTheMedians) {
  for (int i = 0; i < 120; ++i) Bands(0.3F, 0.2F, 0.1F);
  EXPECT_FALSE(handler_.IsCalibrated());
  handler_.SetAlphaSubBandRatio(ps::SubBandRatio(0.4F, 0.5F));
  handler_.SetBetaSubBandRatio(ps::SubBandRatio(0.5F, 0.4F));
  handler_.StartCalibration();
  for (int i = 0; i < 50; ++i) Bands(0.3F, 0.2F, 0.1F, {1, 1});  // full artifacts are not taken
  EXPECT_FALSE(handler_.IsCalibrated());
  for (int i = 0; i < 98; ++i) Bands(0.3F + 0.01F * static_cast<float>(i % 3 - 1), 0.2F, 0.1F, {1, 0});
  EXPECT_TRUE(baselines_.empty());
  Bands(0.3F, 0.2F, 0.1F);
  ASSERT_EQ(baselines_.size(), 1u);
  EXPECT_FLOAT_EQ(baselines_[0].alpha, 0.3F);
  EXPECT_FLOAT_EQ(baselines_[0].beta, 0.2F);
  EXPECT_FLOAT_EQ(baselines_[0].alphaSubBandRatio, 1.25F);
  EXPECT_FLOAT_EQ(baselines_[0].betaSubBandRatio, 0.8F);
  EXPECT_FLOAT_EQ(baselines_[0].betaAlphaRatio, 0.2F / 0.3F);
  for (int i = 0; i < 10; ++i) Bands(0.3F, 0.2F, 0.1F);
  EXPECT_EQ(baselines_.size(), 1u);
}

TEST_F(PhysiologicalStatesHandlerTest, EveryChannelAnArtifactNeverCalibrates) {
  handler_.StartCalibration();
  for (int i = 0; i < 300; ++i) Bands(0.3F, 0.2F, 0.1F, {1, 1});
  EXPECT_FALSE(handler_.IsCalibrated());
  EXPECT_TRUE(baselines_.empty());
  EXPECT_TRUE(states_.empty());
}

TEST_F(PhysiologicalStatesHandlerTest, APeriodSendsTheAverageWeightsOfItsCleanStepsAndItsArtifactFlags) {
  handler_.SetCalculationPeriod(1.0F);
  Calibrate();
  // Period 1: clean steps at 0, 0.3 and 0.6 s, a full artifact at 0.9 s; the
  // step at 1.2 s closes it (and is summed into the next period).
  handler_.OnCardio(150.0F, false);
  handler_.OnCardio(400.0F, true);  // an artifact keeps 150
  EXPECT_EQ(handler_.GetStressIndex(), 150.0F);
  for (const float alpha : {0.33F, 0.3F, 0.36F}) Bands(alpha, 0.2F, 0.1F);
  Bands(0.9F, 0.9F, 0.9F, {1, 1});
  EXPECT_TRUE(states_.empty());
  Bands(0.3F, 0.2F, 0.1F);
  ASSERT_EQ(states_.size(), 1u);
  EXPECT_NEAR(Sum(states_[0]), 1.0F, 1e-6F);
  EXPECT_GT(states_[0].cardioStress, 0.0F);
  // Few band artifacts; one cardio artifact in two updates is not more than half.
  EXPECT_FALSE(states_[0].eegArtifacts);
  EXPECT_FALSE(states_[0].cardioArtifacts);

  // Period 2: the clean step that opened it, then only artifacts on both sides.
  handler_.OnCardio(500.0F, true);
  for (int i = 0; i < 4; ++i) Bands(0.3F, 0.2F, 0.1F, {1, 1});
  ASSERT_EQ(states_.size(), 2u);
  EXPECT_NEAR(Sum(states_[1]), 1.0F, 1e-6F);
  EXPECT_TRUE(states_[1].eegArtifacts);
  EXPECT_TRUE(states_[1].cardioArtifacts);
}

TEST_F(PhysiologicalStatesHandlerTest, PeriodAveragesAreTheMeansOfTheStepWeights) {
  handler_.SetCalculationPeriod(1.0F);
  Calibrate();
  const float alphas[] = {0.33F, 0.27F, 0.4F, 0.31F};
  for (const float alpha : alphas) Bands(alpha, 0.2F, 0.1F);  // 0, 0.3, 0.6, 0.9 s
  Bands(0.3F, 0.2F, 0.1F);                                    // 1.2 s: closes the period
  ASSERT_EQ(states_.size(), 1u);
  const auto& m = baselines_.at(0);
  ps::PhysiologicalStates sums;
  for (const float alpha : alphas) {
    const auto w = ps::WeightsOf(ps::ComputeFactors({alpha, 1.2F, 0.8F, (alpha + 0.1F) / 0.2F, 0.2F / alpha, 0.0F, m}));
    sums.raisedAlpha += w.raisedAlpha;
    sums.neutral += w.neutral;
    sums.raisedBetaAlpha += w.raisedBetaAlpha;
  }
  EXPECT_FLOAT_EQ(states_[0].raisedAlpha, sums.raisedAlpha / 4.0F);
  EXPECT_FLOAT_EQ(states_[0].neutral, sums.neutral / 4.0F);
  EXPECT_FLOAT_EQ(states_[0].raisedBetaAlpha, sums.raisedBetaAlpha / 4.0F);
  EXPECT_NEAR(Sum(states_[0]), 1.0F, 1e-6F);
}

TEST_F(PhysiologicalStatesHandlerTest, PeriodZeroClosesAPeriodAtEveryStepWithWhatCameBefore) {
  handler_.SetCalculationPeriod(0.0F);
  Calibrate();
  // The first step starts the timer and is summed; every later step (50 ms on)
  // sends what the step before it summed.
  Bands(0.33F, 0.2F, 0.1F, {0, 0}, 50);
  EXPECT_TRUE(states_.empty());
  Bands(0.3F, 0.2F, 0.1F, {0, 0}, 50);
  ASSERT_EQ(states_.size(), 1u);
  const auto first = ps::WeightsOf(
      ps::ComputeFactors({0.33F, 1.2F, 0.8F, (0.33F + 0.1F) / 0.2F, 0.2F / 0.33F, 0.0F, baselines_.at(0)}));
  EXPECT_FLOAT_EQ(states_[0].raisedAlpha, first.raisedAlpha);
  EXPECT_FLOAT_EQ(states_[0].neutral, first.neutral);
  Bands(0.3F, 0.2F, 0.1F, {1, 1}, 50);  // a full artifact still closes the period before it
  Bands(0.3F, 0.2F, 0.1F, {0, 0}, 50);
  ASSERT_EQ(states_.size(), 3u);
  EXPECT_EQ(Sum(states_[2]), 0.0F);  // the artifact step summed nothing
}

}  // namespace
}  // namespace kestrel::core::processor
