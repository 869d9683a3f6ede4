/*
 * Checks a sliding window of timed values from which percentiles and the standard deviation are
 * read. PushNFB refuses a value that comes less than one step after the last accepted one and,
 * once the window is full, drops the oldest. Get picks one of the stored values by rank, without
 * interpolation, and may reuse its last result for the same percentile.
 */
#include "Include/Signal/nfb_baseline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Include/Utils/time.h"

namespace kestrel::nfb {
namespace {

using utils::TimePoint;
using Baseline = NFBBaseline<TimePoint>;

// Time points well away from the epoch, so that the cache's initial time point is far in the past.
TimePoint At(double seconds) {
  return utils::FromTicks(1'700'000'000LL * utils::kTicksPerSecond) + utils::SecondsToTicks(seconds);
}

TEST(NFBBaseline, CapacityIsTheSinglePrecisionFloorOfWindowOverStep) {
  struct Case {
    float window, step;
    std::uint64_t capacity;
  };
  // A step of zero or NaN is not positive, so the window alone is rounded down; a negative window
  // gives 0 instead of wrapping round in the unsigned count.
  const Case cases[] = {
      {30.0f, 0.3f, 99},                                    // floor(99.99999), not 100
      {10.0f, 1.0f, 10}, {0.5f, 1.0f, 0}, {7.9f, 0.0f, 7},  // no positive step: the window itself
      {-3.0f, 0.0f, 0},  {5.0f, NAN, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(Baseline(c.window, c.step).Capacity(), c.capacity) << c.window << "/" << c.step;
}

TEST(NFBBaseline, PercentilesOfAFullWindow) {
  Baseline b(10.0f, 1.0f);
  for (int i = 1; i <= 10; ++i) {
    EXPECT_FALSE(b.IsFull());
    b.PushNFB(static_cast<float>(i), At(i));
  }
  EXPECT_TRUE(b.IsFull());
  // Index 50 * 10 / 100 = 5 in the sorted window, the sixth value.
  EXPECT_EQ(b.Get(50), 6.0f);
  EXPECT_EQ(b.Get(0), 1.0f);
  EXPECT_EQ(b.Get(95), 10.0f);
  EXPECT_EQ(b.Get(100), 10.0f);  // past the last index: the largest value
  EXPECT_EQ(b.Get(255), 10.0f);
}

TEST(NFBBaseline, ValuesCloserThanOneStepAreIgnored) {
  Baseline b(10.0f, 1.0f);
  b.PushNFB(1.0f, At(0.0));
  b.PushNFB(2.0f, At(0.5));
  EXPECT_EQ(b.Count(), 1u);
  // One full step after the last accepted value, at 0.0, is enough; the refused one at 0.5 does
  // not count.
  b.PushNFB(3.0f, At(1.0));
  EXPECT_EQ(b.Count(), 2u);
  EXPECT_EQ(b.Entries().back().first, 3.0f);
}

TEST(NFBBaseline, FullWindowReplacesTheOldestValue) {
  Baseline b(3.0f, 1.0f);
  const float values[] = {5.0f, 1.0f, 9.0f, 7.0f};
  for (int i = 0; i < 4; ++i) b.PushNFB(values[i], At(i));
  ASSERT_EQ(b.Count(), 3u);
  EXPECT_EQ(b.Entries().front().first, 1.0f);
  // The 5 has left; sorted, 1, 7 and 9 remain, and index 50 * 3 / 100 = 1 picks the 7.
  EXPECT_EQ(b.Get(50), 7.0f);
}

// Every percentile against the window's values sorted afresh, over a long run
// with repeated values, NaNs and values older than a step refused.
TEST(NFBBaseline, EveryPercentileMatchesTheSortedWindowThroughALongRun) {
  Baseline b(37.0f, 1.0f);
  std::uint32_t state = 12345;
  const auto next = [&] { return state = state * 1664525u + 1013904223u; };
  double at = 0.0;
  for (int i = 0; i < 400; ++i) {
    const std::uint32_t r = next();
    // Whole numbers from -8 to 8, only 17 of them for 37 places, so a full window must hold
    // repeats.
    const float value = r % 23 == 0 ? NAN : static_cast<float>(static_cast<int>(r >> 8) % 17) - 8.0f;
    at += (r >> 4) % 5 == 0 ? 0.5 : 1.0;
    b.PushNFB(value, At(at));
    std::vector<float> sorted;
    for (const auto& [v, t] : b.Entries()) sorted.push_back(v);
    // Plain < gives no valid order once NaNs are present, and std::sort requires one; this
    // comparison puts them last.
    std::sort(sorted.begin(), sorted.end(), [](float x, float y) { return std::isnan(y) ? !std::isnan(x) : x < y; });
    for (int p = 0; p <= 100; ++p) {
      const auto index = std::min<std::size_t>(static_cast<std::size_t>(p) * sorted.size() / 100, sorted.size() - 1);
      const float got = b.Get(static_cast<std::uint8_t>(p));
      if (std::isnan(sorted[index])) {
        ASSERT_TRUE(std::isnan(got)) << "push " << i << " percentile " << p;
      } else {
        ASSERT_EQ(got, sorted[index]) << "push " << i << " percentile " << p;
      }
    }
  }
  EXPECT_TRUE(b.IsFull());
}

TEST(NFBBaseline, GetIsCachedUntilANewerEntry) {
  Baseline b(10.0f, 1.0f);
  for (int i = 1; i <= 5; ++i) b.PushNFB(static_cast<float>(i), At(i));
  EXPECT_EQ(b.Get(50), 3.0f);
  // Emptying keeps the cache; refilling within a step of the cached time still hits it.
  b.Clear();
  // Clear also lifts the spacing rule: this value, 0.5 s after the last, is accepted, as Get(0)
  // shows.
  b.PushNFB(100.0f, At(5.5));
  EXPECT_EQ(b.Get(50), 3.0f);
  EXPECT_EQ(b.Get(0), 100.0f);  // another percentile recomputes
  b.PushNFB(200.0f, At(6.5));
  EXPECT_EQ(b.Get(100), 200.0f);
}

TEST(NFBBaseline, EmptyWindowGivesZeroAndNaNDeviation) {
  Baseline b(10.0f, 1.0f);
  EXPECT_EQ(b.Get(50), 0.0f);
  EXPECT_TRUE(std::isnan(b.GetStandardDeviation()));
  b.PushNFB(4.0f, At(0));
  EXPECT_EQ(b.GetStandardDeviation(), 0.0);
  b.PushNFB(8.0f, At(1));
  // The mean is 6 and both values lie 2 away: sqrt((4 + 4) / 2) = 2, divided by the count, not by
  // the count less one.
  EXPECT_DOUBLE_EQ(b.GetStandardDeviation(), 2.0);
}

TEST(NFBBaseline, ZeroCapacityHoldsNothing) {
  Baseline b(0.5f, 1.0f);
  for (int i = 0; i < 3; ++i) b.PushNFB(1.0f, At(i));
  EXPECT_EQ(b.Count(), 0u);
  // With a capacity of 0 the empty window already counts as full.
  EXPECT_TRUE(b.IsFull());
  EXPECT_EQ(b.Get(50), 0.0f);
}

TEST(NFBBaseline, NaNValuesLeaveAndSortAboveNumbers) {
  Baseline b(3.0f, 1.0f);
  b.PushNFB(NAN, At(0));
  b.PushNFB(2.0f, At(1));
  b.PushNFB(1.0f, At(2));
  EXPECT_EQ(b.Get(0), 1.0f);
  EXPECT_TRUE(std::isnan(b.Get(100)));
  b.PushNFB(3.0f, At(3));  // replaces the NaN, the oldest
  ASSERT_EQ(b.Count(), 3u);
  EXPECT_EQ(b.Get(100), 3.0f);
  EXPECT_EQ(b.Get(0), 1.0f);
}

}  // namespace
}  // namespace kestrel::nfb
