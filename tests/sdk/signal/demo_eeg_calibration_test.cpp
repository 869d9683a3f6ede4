// The EEG of the demonstration headsets passes the library's quick individual
// alpha calibration (the one the app runs): the spectral calculator with its
// artifact limits and the calibration judge over 35 s of the emulated wave,
// on a manual clock.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <variant>
#include <vector>

#include "Include/Core/queue_clock.h"
#include "Source/Processors/psd_calculator.h"
#include "devices/transport/sim/demo_headsets.h"
#include "fake_eeg_source.h"

namespace kestrel::core {
namespace demo_eeg_calibration {

using TsDevice::BLE::Sim::HeadsetConfig;

struct DemoCase {
  const char* name;
  HeadsetConfig (*config)();
  // Volts per converter count as the library's EEG source of the family reads them.
  double voltsPerCount;
};

void PrintTo(const DemoCase& c, std::ostream* out) { *out << c.name; }

class DemoEegCalibration : public ::testing::TestWithParam<DemoCase> {};

TEST_P(DemoEegCalibration, TheQuickCalibrationFindsAnIndividualAlphaPeakNearTenHertz) {
  constexpr double kRate = 250.0;
  constexpr std::size_t kBlock = 25;  // 0.1 s, as the device's blocks arrive
  event::ManualQueueClock clock(utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond));
  event::ScopedQueueClock monotonic(clock);
  utils::ScopedClock wall(clock);

  const auto config = GetParam().config();
  ASSERT_TRUE(config.eeg);
  // Raw channel order of the packets; the pairs (0, 1) and (2, 3) are the
  // headsets' bipolar derivations.
  test::FakeEEGSource source(kRate, {"A", "B", "C", "D"});
  PSDCalculator calculator(nullptr);
  calculator.Setup(source);
  calculator.SetSignalQualityParams(source.GetSignalQualityParams());

  std::uint64_t n = 0;
  const std::int64_t startUs = 1'700'000'000'000'000;
  std::vector<std::uint8_t> lastArtifacts;
  const auto feed = [&] {
    std::vector<std::vector<float>> samples;
    std::vector<std::int64_t> timePoints;
    for (std::size_t i = 0; i < kBlock; ++i, ++n) {
      std::vector<float> sample(4);
      for (std::size_t c = 0; c < 4; ++c) {
        sample[c] = static_cast<float>(config.eeg(c, n) * GetParam().voltsPerCount);
      }
      samples.push_back(std::move(sample));
      timePoints.push_back(startUs + static_cast<std::int64_t>(std::llround(static_cast<double>(n) * 1e6 / kRate)));
    }
    calculator.ProcessBlock(samples, timePoints, source);
    clock.Advance(utils::SecondsToTicks(0.1));
    if (auto step = calculator.CalculateStep()) lastArtifacts = step->artifacts;
  };
  for (int i = 0; i < 50; ++i) feed();
  EXPECT_EQ(lastArtifacts, (std::vector<std::uint8_t>{0, 0})) << "the wave trips the artifact limits";

  std::vector<nfb::IndividualNFBOutcome> outcomes;
  calculator.onCalibrated = [&](const nfb::IndividualNFBOutcome& outcome) { outcomes.push_back(outcome); };
  // The quick calibration: one eyes-closed stage of 30 s over its whole length.
  calculator.GetEvaluator().StartStage({nfb::IndividualNFBType::Type1, 30.0F, {{2.0F, 30.0F}}, true});
  for (int i = 0; i < 350 && outcomes.empty(); ++i) feed();

  ASSERT_EQ(outcomes.size(), 1U) << "no calibration result within 35 s";
  ASSERT_TRUE(std::holds_alternative<nfb::IndividualNFBData>(outcomes[0]))
      << "failed with reason " << static_cast<int>(std::get<nfb::CalibrationFailReason>(outcomes[0]));
  const auto& data = std::get<nfb::IndividualNFBData>(outcomes[0]);
  EXPECT_NEAR(data.individualPeakFrequency, 10.0F, 0.6F);
  EXPECT_GT(data.individualNormalizedPower, 0.3F);
  EXPECT_LT(data.individualNormalizedPower, 0.95F) << "not a bare sine";
  EXPECT_EQ(calculator.GetBands().individualAlphaFrequency, data.individualPeakFrequency);
}

INSTANTIATE_TEST_SUITE_P(
    Headsets, DemoEegCalibration,
    ::testing::Values(DemoCase{"Headband", &TsDevice::BLE::Sim::demoHeadbandConfig, 2.4 / 50331642.0},
                      DemoCase{"Headphones2", &TsDevice::BLE::Sim::demoHeadphonesConfig, 4.5 / 50331642.0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace demo_eeg_calibration
}  // namespace kestrel::core
