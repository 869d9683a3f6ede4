#include "Source/Processors/fft_plan_cache.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

namespace kestrel::signal_tools::detail {
namespace {

// Threads transform a length never seen before at once: one plans it while the
// others wait for the plan, and every result is the transform's.
TEST(RealFFT, ThreadsTransformALengthNeverSeenBefore) {
  constexpr std::uint32_t kLength = 4410;
  const auto run = [](std::vector<double>& worst) {
    for (int i = 0; i < 200; ++i) {
      RealFFT fft(kLength);
      std::span<double> in = fft.Input();
      // A cosine of 3 periods: bin 3 holds n / 2, every other bin nothing.
      for (std::uint32_t n = 0; n < kLength; ++n) in[n] = std::cos(2.0 * std::numbers::pi * 3.0 * n / kLength);
      const auto bins = fft.Execute();
      double error = std::abs(bins[3] - std::complex<double>(kLength / 2.0, 0.0));
      for (std::size_t k = 0; k < bins.size(); ++k) {
        if (k != 3) error = std::max(error, std::abs(bins[k]));
      }
      worst.push_back(error);
    }
  };
  std::vector<std::vector<double>> errors(4);
  std::vector<std::thread> threads;
  for (auto& e : errors) threads.emplace_back(run, std::ref(e));
  for (auto& t : threads) t.join();
  for (const auto& e : errors) {
    for (double v : e) ASSERT_LT(v, 1e-9);
  }
  EXPECT_TRUE(IsPlanned(kLength));
}

}  // namespace
}  // namespace kestrel::signal_tools::detail
