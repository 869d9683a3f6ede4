#include "Source/Processors/psd_calculator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "Include/Core/queue_clock.h"
#include "band_table_compare.h"
#include "fake_eeg_source.h"
#include "sdk/devices/spectrum_peak.h"

namespace kestrel::core {
namespace {

using test::FakeEEGSource;
using test::SineBlocks;
using lumaro::test::PeakFrequency;

constexpr double kRate = 250.0;
constexpr double kAmplitude = 1e-5;  // 10 uV, well inside the default thresholds

class PSDCalculatorTest : public ::testing::Test {
 protected:
  PSDCalculatorTest() : source_(kRate, {"O1", "O2", "T3", "T4"}), sine_(kRate, 4, 10.0, kAmplitude), calc_(nullptr) {
    calc_.Setup(source_);
    calc_.SetSignalQualityParams(source_.GetSignalQualityParams());
  }

  // Feeds `seconds` of the sine in 0.1 s blocks, running a step after each; returns the steps that produced output.
  std::vector<PSDStep> Run(double seconds) {
    std::vector<PSDStep> steps;
    const auto blocks = static_cast<int>(std::lround(seconds * 10));
    for (int i = 0; i < blocks; ++i) {
      const auto b = sine_.Next(25);
      calc_.ProcessBlock(b.samples, b.timePoints, source_);
      if (auto step = calc_.CalculateStep()) steps.push_back(std::move(*step));
    }
    return steps;
  }

  FakeEEGSource source_;
  SineBlocks sine_;
  PSDCalculator calc_;
};

TEST_F(PSDCalculatorTest, FirstStepNeedsFiveSecondsThenAnalysesTheLastFive) {
  EXPECT_TRUE(Run(4.9).empty());
  const auto steps = Run(1.2);
  ASSERT_FALSE(steps.empty());
  const PSDStep& step = steps.back();
  ASSERT_EQ(step.window.size(), 2u);  // bipolar: O1-O2, T3-T4
  EXPECT_EQ(step.window[0].size(), 1250u);
  ASSERT_EQ(step.spectra.size(), 2u);
  EXPECT_EQ(step.spectra[0].first.size(), 1251u);
  EXPECT_NEAR(step.spectra[0].first[1], 0.1, 1e-12);
  for (const auto& s : step.spectra) EXPECT_NEAR(PeakFrequency(s), 10.0, 1e-9);

  ASSERT_EQ(step.bandPowers.size(), 5u);
  EXPECT_EQ(step.bandPowers[2].size(), 2u);
  const auto alphaShare = step.relativeBandPowers[0][2];
  EXPECT_GT(alphaShare, 0.95);
  EXPECT_NEAR(std::accumulate(step.relativeBandPowers[0].begin(), step.relativeBandPowers[0].end(), 0.0), 1.0, 1e-12);
  EXPECT_EQ(step.artifacts, (std::vector<std::uint8_t>{0, 0}));
  EXPECT_TRUE(test::SameBands(step.bands, BandTable{}));
  EXPECT_DOUBLE_EQ(step.powerLimit, 1e-9);
  EXPECT_FALSE(step.individual.has_value());
}

TEST_F(PSDCalculatorTest, StepWithoutNewSamplesProducesNothing) {
  Run(5.5);
  EXPECT_FALSE(calc_.CalculateStep().has_value());
}

TEST_F(PSDCalculatorTest, ArtifactThresholdsFlagTheirChannels) {
  Run(6.0);
  struct Case {
    device::EEGDataSource::SignalQualityParams params;
    std::vector<std::uint8_t> flags;
  };
  // The derivations have amplitudes 3e-5 (1 - 4) and 7e-5 (9 - 16).
  const Case cases[] = {
      {{1e-4, 1.5e-10, 2e-10, 0.05, 1e-9}, {0, 0}},
      {{5e-5, 1.0, 1.0, 0.05, 1e-9}, {0, 1}},    // amplitude limit between the two
      {{1.0, 1e-30, 1.0, 0.05, 1e-9}, {1, 1}},   // beta power limit
      {{1.0, 1.0, 1e-30, 0.05, 1e-9}, {1, 1}},   // theta power limit
  };
  for (const auto& c : cases) {
    calc_.SetSignalQualityParams(c.params);
    const auto b = sine_.Next(25);
    calc_.ProcessBlock(b.samples, b.timePoints, source_);
    const auto step = calc_.CalculateStep();
    ASSERT_TRUE(step.has_value());
    EXPECT_EQ(step->artifacts, c.flags);
  }
}

TEST_F(PSDCalculatorTest, BipolarModeChangeEmptiesTheBufferAndRebuildsForAllChannels) {
  FakeEEGSource five(kRate, {"A", "B", "C", "D", "E"});
  SineBlocks sine(kRate, 5, 10.0, kAmplitude);
  PSDCalculator calc(nullptr);
  calc.Setup(five);
  auto b = sine.Next(25);
  EXPECT_EQ(calc.ProcessBlock(b.samples, b.timePoints, five)[0].size(), 2u);
  EXPECT_EQ(calc.GetBuffer().GetChannelCount(), 2u);
  calc.SetBipolarMode(false, five);
  EXPECT_EQ(calc.GetBuffer().GetCount(), 0u);
  b = sine.Next(25);
  EXPECT_EQ(calc.ProcessBlock(b.samples, b.timePoints, five)[0].size(), 5u);
  EXPECT_EQ(calc.GetBuffer().GetChannelCount(), 5u);
  EXPECT_EQ(calc.GetBuffer().GetCount(), 25u);
}

TEST_F(PSDCalculatorTest, GapLeavingLessThanOneSegmentSkipsTheStepAndGoesOn) {
  Run(6.0);
  sine_.Skip(10'000'000);
  EXPECT_TRUE(Run(0.5).empty());
  EXPECT_FALSE(Run(1.0).empty());  // one second after the gap: enough for Welch again
}

TEST(PSDCalculator, UnsupportedRatesProduceNoSpectra) {
  // Not a positive even number of hertz, or too low for the filter's band edges (up to 65 Hz).
  for (const double rate : {0.0, -250.0, 255.0, 125.5, std::nan(""), 2.0, 100.0, 128.0, 130.0}) {
    FakeEEGSource source(rate, {"A", "B"});
    PSDCalculator calc(nullptr);
    calc.Setup(source);
    SineBlocks sine(250.0, 2, 10.0, kAmplitude);
    for (int i = 0; i < 80; ++i) {
      const auto b = sine.Next(25);
      calc.ProcessBlock(b.samples, b.timePoints, source);
      EXPECT_FALSE(calc.CalculateStep().has_value()) << rate;
    }
  }
}

TEST(PSDCalculator, LowestRateAboveTheFilterEdgesIsAnalysed) {
  constexpr double kLowRate = 132.0;  // the first even rate whose Nyquist frequency lies above 65 Hz
  FakeEEGSource source(kLowRate, {"A", "B"});
  PSDCalculator calc(nullptr);
  calc.Setup(source);
  SineBlocks sine(kLowRate, 2, 10.0, kAmplitude);
  std::optional<PSDStep> step;
  for (int i = 0; i < 55 && !step; ++i) {
    const auto b = sine.Next(static_cast<std::size_t>(kLowRate / 10));
    calc.ProcessBlock(b.samples, b.timePoints, source);
    step = calc.CalculateStep();
  }
  ASSERT_TRUE(step.has_value());
  EXPECT_NEAR(PeakFrequency(step->spectra[0]), 10.0, 1e-9);
}

TEST_F(PSDCalculatorTest, CalibrationSetsTheIndividualBandsFromTheNextStepOn) {
  event::ManualQueueClock clock(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond));
  event::ScopedQueueClock monotonic(clock);
  utils::ScopedClock wall(clock);
  Run(5.0);
  std::vector<nfb::IndividualNFBOutcome> outcomes;
  calc_.onCalibrated = [&](const nfb::IndividualNFBOutcome& o) { outcomes.push_back(o); };
  calc_.GetEvaluator().StartStage({nfb::IndividualNFBType::Type1, 1.0f, {{0.0f, 1.0f}}, true});

  std::vector<PSDStep> steps;
  for (int i = 0; i < 13 && outcomes.empty(); ++i) {
    clock.Advance(utils::SecondsToTicks(0.1));
    auto s = Run(0.1);
    ASSERT_EQ(s.size(), 1u);
    steps.push_back(std::move(s[0]));
  }
  ASSERT_EQ(outcomes.size(), 1u);
  ASSERT_TRUE(std::holds_alternative<nfb::IndividualNFBData>(outcomes[0]));
  // The closing step already carries the new band table, its powers still the five bands.
  EXPECT_EQ(steps.back().bands.individualAlphaFrequency, 10.0f);
  EXPECT_FALSE(steps.back().individual.has_value());

  std::vector<IndividualPowers> reported;
  calc_.onIndividualPowers = [&](const IndividualPowers& p) { reported.push_back(p); };
  const auto next = Run(0.1);
  ASSERT_EQ(next.size(), 1u);
  ASSERT_TRUE(next[0].individual.has_value());
  const IndividualPowers& p = *next[0].individual;
  EXPECT_GT(p.lowerAlpha, 0.2);
  EXPECT_GT(p.upperAlpha, 0.2);
  // Event 10 keeps five bands: alpha and beta are the sums of their halves.
  EXPECT_NEAR(p.lowerAlpha + p.upperAlpha, next[0].relativeBandPowers[0][2], 1e-12);
  EXPECT_NEAR(p.lowerBeta + p.upperBeta, next[0].relativeBandPowers[0][4], 1e-12);
  ASSERT_EQ(next[0].bandPowers.size(), 5u);
  EXPECT_EQ(reported, std::vector<IndividualPowers>{p});

  // Every channel flagged: the previous values stay.
  calc_.SetSignalQualityParams({0.0, 1.0, 1.0, 0.0, 1e-9});
  const auto flagged = Run(0.1);
  ASSERT_EQ(flagged.size(), 1u);
  EXPECT_EQ(flagged[0].artifacts, (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(*flagged[0].individual, p);
}

TEST(ComputeRelativeBandPowers, ChannelMajorWithZeroForANonFiniteQuotient) {
  const std::vector<std::vector<double>> powers{{1.0, 0.0}, {3.0, 0.0}};
  const auto relative = ComputeRelativeBandPowers(powers);
  EXPECT_EQ(relative, (std::vector<std::vector<double>>{{0.25, 0.75}, {0.0, 0.0}}));
}

}  // namespace
}  // namespace kestrel::core
