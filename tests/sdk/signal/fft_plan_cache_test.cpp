#include "Source/Processors/fft_plan_cache.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.h"
#include "support/wisdom_file_fixture.h"

namespace kestrel::signal_tools::detail {
namespace {

// The largest deviation of a transform of this length from its exact value on
// a cosine of 3 periods (bin 3 holds n / 2, every other bin nothing).
double CosineError(std::uint32_t length) {
  RealFFT fft(length);
  std::span<double> in = fft.Input();
  for (std::uint32_t n = 0; n < length; ++n) in[n] = std::cos(2.0 * std::numbers::pi * 3.0 * n / length);
  const auto bins = fft.Execute();
  double error = std::abs(bins[3] - std::complex<double>(length / 2.0, 0.0));
  for (std::size_t k = 0; k < bins.size(); ++k) {
    if (k != 3) error = std::max(error, std::abs(bins[k]));
  }
  return error;
}

// Threads transform a length never seen before at once: one plans it while the
// others wait for the plan, and every result is the transform's, whether it
// ran the estimated plan or the measured one that replaced it meanwhile.
TEST(RealFFT, ThreadsTransformALengthNeverSeenBefore) {
  constexpr std::uint32_t kLength = 4410;
  const auto run = [](std::vector<double>& worst) {
    for (int i = 0; i < 200; ++i) worst.push_back(CosineError(kLength));
  };
  std::vector<std::vector<double>> errors(4);
  std::vector<std::thread> threads;
  for (auto& e : errors) threads.emplace_back(run, std::ref(e));
  for (auto& t : threads) t.join();
  for (const auto& e : errors) {
    for (double v : e) ASSERT_LT(v, 1e-9);
  }
  EXPECT_TRUE(IsPlanned(kLength));
  PlanCache::Instance().WaitForMeasurements();
  EXPECT_TRUE(PlanCache::Instance().IsMeasured(kLength));
  EXPECT_LT(CosineError(kLength), 1e-9);
}

class PlanCacheWisdom : public lumaro::test::WisdomFileFixture {};

// A length without wisdom gets a plan at once and is measured behind it; a
// cache made later (the next session's set-up, the next run) plans it from the
// wisdom file without measuring.
TEST_F(PlanCacheWisdom, SecondCacheWithTheWisdomFileMeasuresNothing) {
  {
    PlanCache first(file_);
    EXPECT_NE(first.Get(1232), nullptr);
    first.WaitForMeasurements();
    EXPECT_TRUE(first.IsMeasured(1232));
    EXPECT_EQ(first.MeasuredPlanCount(), 1u);
  }
  ASSERT_TRUE(std::filesystem::exists(file_));
  ForgetWisdom();

  PlanCache second(file_);
  EXPECT_NE(second.Get(1232), nullptr);
  EXPECT_TRUE(second.IsMeasured(1232));
  second.WaitForMeasurements();
  EXPECT_EQ(second.MeasuredPlanCount(), 0u);
  // No temporary file of the rewrite is left beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_.path()), {}), 1);
}

// A fork while a length is being measured waits for the measurement: the child
// starts with no planner thread and no lock held by a thread it does not have,
// and gets its transforms from the plans the parent had.
TEST(PlanCache, ForkDuringAMeasurementLeavesBothProcessesWorking) {
  constexpr std::uint32_t kLength = 1512;
  EXPECT_LT(CosineError(kLength), 1e-9);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    ::_exit(CosineError(kLength) < 1e-9 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  PlanCache::Instance().WaitForMeasurements();
  EXPECT_TRUE(PlanCache::Instance().IsMeasured(kLength));
}

// A server that is still running when the process ends is stopped by an exit
// handler registered before the first transform was planned, so that handler
// runs after the destructors of everything made later; its sessions' transforms
// still need their plans then.
TEST(PlanCache, PlansOutliveTheExitHandlersRegisteredBeforeTheFirstTransform) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // On a thread of its own, as a session's worker is (this thread's own buffers
        // are gone by then).
        std::atexit([] {
          bool right = false;
          std::thread worker([&right] { right = CosineError(1400) < 1e-9; });
          worker.join();
          std::fprintf(stderr, right ? "transform at exit right\n" : "transform at exit wrong\n");
        });
        if (CosineError(1400) >= 1e-9) std::_Exit(2);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "transform at exit right");
}

}  // namespace
}  // namespace kestrel::signal_tools::detail
