// The PPG of the demonstration headband gives the library's cardio analysis a
// heart rate near its 75 beats a minute and lets it calibrate: two minutes of
// the emulated readings, read as the library's PPG source reads them, in blocks
// of 32 samples 10 ms apart.
#include <cstdint>
#include <span>
#include <vector>

#include <gtest/gtest.h>

#include "Source/Processors/cardio_data_handler.h"
#include "devices/transport/sim/demo_headsets.h"

namespace kestrel::core::processor {
namespace demo_ppg_cardio {

TEST(DemoPpgCardio, TheCardioAnalysisFindsTheEmulatedHeartRateAndCalibrates) {
  constexpr std::int64_t kStartUs = 1'767'225'600'000'000;
  constexpr std::size_t kBlock = 32;
  constexpr std::size_t kSamples = 120 * 100;
  const TsDevice::BLE::Sim::DemoPpg ppg;
  CardioDataHandler handler(nullptr);
  float heartRate = 0.0F;
  int calibrations = 0;
  handler.onMetrics = [&](CardioDataHandler&, const cardio::CardioMetrics& metrics) { heartRate = metrics.heartRate; };
  handler.onCalibrated = [&](CardioDataHandler&) { ++calibrations; };

  std::vector<float> values;
  std::vector<std::int64_t> times;
  for (std::size_t i = 0; i < kSamples; ++i) {
    // The second reading, a signed 24-bit count of 0.4 / 8388607.
    const auto code = static_cast<std::int32_t>(ppg(i).second);
    values.push_back(static_cast<float>(code * 0.4 / 8388607.0));
    times.push_back(kStartUs + static_cast<std::int64_t>(i) * 10'000);
    if (values.size() == kBlock) {
      handler.ProcessPPG(std::span<const float>(values), std::span<const std::int64_t>(times));
      values.clear();
      times.clear();
    }
  }

  EXPECT_NEAR(heartRate, 75.0F, 3.0F);
  EXPECT_EQ(calibrations, 1);
  EXPECT_TRUE(handler.IsReady());
}

}  // namespace demo_ppg_cardio
}  // namespace kestrel::core::processor
