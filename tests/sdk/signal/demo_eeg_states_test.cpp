// The EEG of the demonstration headband changes its state slowly, so that a
// demonstration shows every screen move: through the spectral calculator, the
// concentration index (beta over alpha, as the productivity processor computes
// it) stays low while the wearer is relaxed at the start, rises well past the
// point where fatigue accumulates (about 0.85) with focus and falls again, and
// an electrode's lost contact is seen as an artifact now and then, never at the
// start. 1,000 s of the wave (one repetition) on a manual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "Source/Processors/productivity_data_handler.h"
#include "Source/Processors/psd_calculator.h"
#include "devices/transport/sim/demo_headsets.h"
#include "fake_eeg_source.h"

namespace kestrel::core {
namespace demo_eeg_states {

TEST(DemoEegStates, ConcentrationAndFatigueMoveWithTheWearersStateAndContactIsLostNowAndThen) {
  constexpr double kRate = 250.0;
  constexpr std::size_t kBlock = 25;  // 0.1 s, as the device's blocks arrive
  constexpr int kBlocksPerStep = 50;  // one spectral step every 5 s
  constexpr int kBlocks = 10'000;     // 1,000 s
  constexpr double kVoltsPerCount = 2.4 / 50331642.0;
  event::ManualQueueClock clock(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond));
  event::ScopedQueueClock monotonic(clock);
  utils::ScopedClock wall(clock);

  const auto config = TsDevice::BLE::Sim::demoHeadbandConfig();
  ASSERT_TRUE(config.eeg);
  test::FakeEEGSource source(kRate, {"A", "B", "C", "D"});
  PSDCalculator calculator(nullptr);
  calculator.Setup(source);
  calculator.SetSignalQualityParams(source.GetSignalQualityParams());

  std::uint64_t n = 0;
  const std::int64_t startUs = 1'700'000'000'000'000;
  double relaxedMax = 0, focusedMax = 0, lowestAfterFocus = 1e9;
  int artifactSteps = 0, artifactStepsAtStart = 0;
  for (int block = 1; block <= kBlocks; ++block) {
    std::vector<std::vector<float>> samples;
    std::vector<std::int64_t> timePoints;
    for (std::size_t i = 0; i < kBlock; ++i, ++n) {
      std::vector<float> sample(4);
      for (std::size_t c = 0; c < 4; ++c) sample[c] = static_cast<float>(config.eeg(c, n) * kVoltsPerCount);
      samples.push_back(std::move(sample));
      timePoints.push_back(startUs + static_cast<std::int64_t>(std::llround(static_cast<double>(n) * 1e6 / kRate)));
    }
    calculator.ProcessBlock(samples, timePoints, source);
    clock.Advance(utils::SecondsToTicks(0.1));
    if (block % kBlocksPerStep != 0) continue;
    auto step = calculator.CalculateStep();
    if (!step) continue;
    const double t = static_cast<double>(n) / kRate;
    const bool artifact = std::any_of(step->artifacts.begin(), step->artifacts.end(), [](auto a) { return a != 0; });
    if (artifact) {
      ++artifactSteps;
      if (t < 200) ++artifactStepsAtStart;
      continue;
    }
    // Band-major: alpha is the third band, beta the fifth; the mean over the derivations.
    double concentration = 0;
    for (std::size_t c = 0; c < step->bandPowers[2].size(); ++c)
      concentration += step->bandPowers[4][c] / step->bandPowers[2][c];
    concentration /= static_cast<double>(step->bandPowers[2].size());
    if (t > 30 && t < 150) relaxedMax = std::max(relaxedMax, concentration);
    if (t > 500 && t < 650) focusedMax = std::max(focusedMax, concentration);
    if (t > 950) lowestAfterFocus = std::min(lowestAfterFocus, concentration);
  }
  EXPECT_LT(relaxedMax, 0.3) << "relaxed at the start: alpha dominates";
  EXPECT_GT(focusedMax, 1.2) << "focused: beta over alpha beyond where fatigue accumulates";
  EXPECT_GT(processor::ProductivityDataHandler::FatigueLevel(static_cast<float>(focusedMax)), 0.2F);
  EXPECT_EQ(processor::ProductivityDataHandler::FatigueLevel(static_cast<float>(relaxedMax)), 0.0F);
  EXPECT_LT(lowestAfterFocus, 0.4) << "relaxed again before the wave repeats";
  EXPECT_GE(artifactSteps, 3) << "three lost contacts in 1,000 s";
  EXPECT_LE(artifactSteps, 15) << "lost contacts are short";
  EXPECT_EQ(artifactStepsAtStart, 0) << "the calibration at the start sees a clean signal";
}

TEST(DemoEegStates, TheStateScheduleIsRelaxedAtTheStartAndRepeatsSmoothly) {
  using TsDevice::BLE::Sim::DemoEeg;
  EXPECT_EQ(DemoEeg::focus(0), 0);
  EXPECT_EQ(DemoEeg::focus(149), 0);
  EXPECT_NEAR(DemoEeg::focus(575), 1.0, 1e-12);
  EXPECT_NEAR(DemoEeg::focus(999.999), 0.0, 1e-9);
  EXPECT_FALSE(DemoEeg::lostContact(100).has_value());
  EXPECT_EQ(DemoEeg::lostContact(302), 0u);
  EXPECT_EQ(DemoEeg::lostContact(641), 1u);
  EXPECT_EQ(DemoEeg::lostContact(905), 2u);
  EXPECT_FALSE(DemoEeg::lostContact(906.5).has_value());
}

}  // namespace demo_eeg_states
}  // namespace kestrel::core
