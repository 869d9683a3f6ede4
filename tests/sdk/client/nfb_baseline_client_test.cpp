// The exported NFBBaseline handle over the shared baseline template.
#include <chrono>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "client/nfb_baseline.h"

namespace kestrel::client {
namespace {

using Clock = std::chrono::system_clock;

const Clock::time_point kStart = Clock::time_point(std::chrono::seconds(1'700'000'000));

void PushSecondApart(NFBBaseline& baseline, const std::vector<float>& values) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    baseline.PushNFB(values[i], kStart + std::chrono::seconds(i));
  }
}

TEST(NFBBaselineClient, CapacityAndPercentileExamples) {
  // Window 30 s, step 0.3 s: floor(99.99999) = 99 entries, full exactly at the 99th.
  NFBBaseline thirty(30.0F, 0.3F);
  for (int i = 0; i < 99; ++i) {
    EXPECT_FALSE(thirty.IsFull()) << i;
    thirty.PushNFB(static_cast<float>(i), kStart + std::chrono::milliseconds(300 * i));
  }
  EXPECT_TRUE(thirty.IsFull());

  NFBBaseline ten(10.0F, 1.0F);
  PushSecondApart(ten, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
  EXPECT_TRUE(ten.IsFull());
  EXPECT_EQ(ten.Get(50), 6.0F);
  EXPECT_EQ(ten.Get(0), 1.0F);
  EXPECT_EQ(ten.Get(95), 10.0F);
  EXPECT_EQ(ten.Get(100), 10.0F);  // never past the entries

  // Capacity 3: the oldest value leaves, 1, 9, 7 stay.
  NFBBaseline three(3.0F, 1.0F);
  PushSecondApart(three, {5, 1, 9, 7});
  EXPECT_EQ(three.Get(50), 7.0F);
  EXPECT_EQ(three.Get(0), 1.0F);
}

TEST(NFBBaselineClient, ValuesCloserThanAStepAreIgnored) {
  NFBBaseline baseline(10.0F, 1.0F);
  baseline.PushNFB(1.0F, kStart);
  baseline.PushNFB(100.0F, kStart + std::chrono::milliseconds(500));
  baseline.PushNFB(3.0F, kStart + std::chrono::seconds(1));
  EXPECT_EQ(baseline.Get(0), 1.0F);
  EXPECT_EQ(baseline.Get(95), 3.0F);
}

TEST(NFBBaselineClient, StandardDeviation) {
  NFBBaseline baseline(10.0F, 1.0F);
  EXPECT_EQ(baseline.Get(50), 0.0F);
  EXPECT_TRUE(std::isnan(baseline.GetStandardDeviation()));  // 0 / 0
  baseline.PushNFB(4.0F, kStart);
  EXPECT_EQ(baseline.GetStandardDeviation(), 0.0);
  PushSecondApart(baseline, {4, 2, 4, 4, 5, 5, 7, 9});  // the first is too soon after the 4 above
  // Population standard deviation of 4, 2, 4, 4, 5, 5, 7, 9 (mean 5): 2.
  EXPECT_DOUBLE_EQ(baseline.GetStandardDeviation(), 2.0);
}

}  // namespace
}  // namespace kestrel::client
