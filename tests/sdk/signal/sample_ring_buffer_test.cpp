/*
 * Checks the ring buffer that keeps the newest samples of a stream with their time points. The
 * tests size it by channel count, rate and seconds, push blocks that fill, wrap or exceed it, and
 * compare what it hands back with what went in. Indexes count from the oldest kept record, while
 * positions number the samples over the buffer's whole life. Time points go in as microseconds and
 * come out as ticks ten times finer, so expected times are ten times the pushed ones.
 */
#include "Source/Processors/sample_ring_buffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>

namespace kestrel::core {
namespace {

// Samples i with the single channel value i and time point 1000 * i microseconds.
void PushRange(SampleRingBuffer& buffer, int from, int to) {
  // The end is exclusive, and the whole range goes in as one Push, so a long range also tests a
  // single block that exceeds the capacity.
  std::vector<std::vector<float>> block;
  std::vector<std::int64_t> times;
  for (int i = from; i < to; ++i) {
    block.push_back({static_cast<float>(i)});
    times.push_back(1000LL * i);
  }
  buffer.Push(block, times);
}

std::vector<double> Values(const SampleRingBuffer& buffer) { return buffer.Extract(0, buffer.GetCount())[0]; }

TEST(SampleRingBuffer, KeepsTheNewestRecordsOldestFirst) {
  SampleRingBuffer buffer;
  buffer.Configure(1, 2.0, 2.5);  // ceil(5) records
  PushRange(buffer, 0, 3);
  EXPECT_EQ(Values(buffer), (std::vector<double>{0, 1, 2}));
  PushRange(buffer, 3, 7);
  // Seven samples went into five records, so 0 and 1 are gone.
  EXPECT_EQ(buffer.GetCount(), 5u);
  EXPECT_EQ(Values(buffer), (std::vector<double>{2, 3, 4, 5, 6}));
  EXPECT_FLOAT_EQ(buffer.GetSeconds(), 2.5f);
  EXPECT_EQ(buffer.GetNewestTime(), 6000 * 10);
  // The oldest record is now sample 2, pushed at 2000 us and read back as 20000 ticks.
  EXPECT_EQ(buffer.ExtractTimes(0, 2), (std::vector<std::int64_t>{20000, 30000}));

  PushRange(buffer, 10, 18);  // longer than the buffer: only its last records stay
  EXPECT_EQ(Values(buffer), (std::vector<double>{13, 14, 15, 16, 17}));
}

TEST(SampleRingBuffer, FindNearestPrefersTheEarlierRecordOnTies) {
  SampleRingBuffer buffer;
  buffer.Configure(1, 10.0, 1.0);
  PushRange(buffer, 0, 5);                   // 0, 1000, ..., 4000 us
  EXPECT_EQ(buffer.FindNearest(15000), 1u);  // 1500 us: between 1 and 2
  // 1600 us lies closer to 2000 than to 1000. The next two lines probe outside the stored times,
  // where the first or last record is the answer.
  EXPECT_EQ(buffer.FindNearest(16000), 2u);
  EXPECT_EQ(buffer.FindNearest(-99999), 0u);
  EXPECT_EQ(buffer.FindNearest(999999), 4u);
}

TEST(SampleRingBuffer, FindNearestIsTheClosestEarliestRecordWhetherTimesAscendOrNot) {
  // Wrapped buffers with repeated time points, ascending and (after one step
  // back) not: the nearest record is always the earliest of the closest.
  std::mt19937 rng(3);
  for (const bool stepBack : {false, true}) {
    SampleRingBuffer buffer;
    buffer.Configure(1, 10.0, 4.0);  // 40 records
    std::int64_t t = 1000;
    for (int i = 0; i < 100; ++i) {
      t += static_cast<std::int64_t>(rng() % 3) * 50;  // steps of 0, 50 or 100 us
      // Record 80 is among the 40 that stay (60 to 99), so the step back is still in the buffer
      // when it is searched.
      if (stepBack && i == 80) t -= 500;
      buffer.Push({{0.0f}}, {t});
    }
    const auto times = buffer.ExtractTimes(0, buffer.GetCount());
    for (std::int64_t ticks = times.front() - 2000; ticks <= times.back() + 2000; ticks += 170) {
      std::size_t nearest = 0;
      for (std::size_t i = 1; i < times.size(); ++i) {
        // The strict comparison keeps the earliest of equally close records, and dividing by 10
        // compares in whole microseconds.
        if (std::llabs(times[i] / 10 - ticks / 10) < std::llabs(times[nearest] / 10 - ticks / 10)) nearest = i;
      }
      EXPECT_EQ(buffer.FindNearest(ticks), nearest) << "at " << ticks << (stepBack ? " after a step back" : "");
    }
  }
}

TEST(SampleRingBuffer, PositionsNameTheSameSampleUntilItGoesAndAreNeverReused) {
  SampleRingBuffer buffer;
  buffer.Configure(1, 10.0, 1.0);  // 10 records
  PushRange(buffer, 0, 4);
  EXPECT_EQ(buffer.GetPosition(0), 0u);
  PushRange(buffer, 4, 13);  // wraps: samples 3 to 12 stay
  EXPECT_EQ(buffer.GetPosition(0), 3u);
  EXPECT_EQ(buffer.Extract(0, 1)[0][0], 3.0);
  PushRange(buffer, 13, 40);
  buffer.Push(std::vector<std::vector<float>>(25, {1.0f}),
              std::vector<std::int64_t>(25, 99));  // longer than the buffer
  // 40 + 25 samples have been pushed, so the newest is number 64. Samples of the long block that
  // never stayed in the buffer are counted too.
  EXPECT_EQ(buffer.GetPosition(9), 64u);
  buffer.Clear();
  buffer.Configure(1, 10.0, 1.0);
  PushRange(buffer, 0, 2);
  // Numbering goes on after Clear and Configure, so an old position can never name a new sample.
  EXPECT_EQ(buffer.GetPosition(0), 65u);
}

TEST(SampleRingBuffer, ExtractTakesAtLeastOneRecordAndStaysInside) {
  SampleRingBuffer buffer;
  buffer.Configure(2, 10.0, 1.0);
  buffer.Push({{1.0f, 2.0f}, {3.0f, 4.0f}, {5.0f}}, {0, 1, 2});
  const auto one = buffer.Extract(1, 1);
  EXPECT_EQ(one, (std::vector<std::vector<double>>{{3.0}, {4.0}}));
  // The end is cut back to the three records present, which leaves records 1 and 2.
  const auto clamped = buffer.Extract(1, 99);
  EXPECT_EQ(clamped, (std::vector<std::vector<double>>{{3.0, 5.0}, {4.0, 0.0}}));  // short sample padded
  EXPECT_TRUE(buffer.Extract(7, 9)[0].empty());
}

// Every window of several channels, across the ring's wrap and after short
// samples, against the samples as pushed.
TEST(SampleRingBuffer, WindowsOfEveryChannelAcrossTheWrap) {
  constexpr std::size_t kChannels = 3;
  SampleRingBuffer buffer;
  buffer.Configure(kChannels, 10.0, 0.7);  // 7 records
  std::vector<std::vector<float>> pushed;
  // Blocks of 4 in a ring of 7 make the wrap fall at a different place from one block to the next.
  for (int i = 0; i < 30; i += 4) {
    std::vector<std::vector<float>> block;
    std::vector<std::int64_t> times;
    for (int k = i; k < i + 4; ++k) {
      std::vector<float> sample;
      const std::size_t width = k % 5 == 0 ? 1 : kChannels;  // a short sample now and then
      // The value tells both channel and sample: channel 2 of sample 7 is 207.25, which a float
      // holds exactly.
      for (std::size_t c = 0; c < width; ++c) sample.push_back(static_cast<float>(100 * c + k) + 0.25f);
      // The expected copy is padded with zeros, while the block gets the sample at its short
      // width.
      sample.resize(kChannels, 0.0f);
      pushed.push_back(sample);
      block.push_back(std::vector<float>(sample.begin(), sample.begin() + static_cast<std::ptrdiff_t>(width)));
      times.push_back(k);
    }
    buffer.Push(block, times);
    const std::size_t count = buffer.GetCount();
    ASSERT_EQ(count, std::min<std::size_t>(pushed.size(), 7));
    for (std::size_t first = 0; first < count; ++first) {
      for (std::size_t end = first + 1; end <= count; ++end) {
        std::vector<std::vector<double>> expected(kChannels);
        for (std::size_t r = first; r < end; ++r) {
          // Skips the samples that have dropped out: with 12 pushed and 7 kept, record 0 is
          // pushed[5].
          for (std::size_t c = 0; c < kChannels; ++c) expected[c].push_back(pushed[pushed.size() - count + r][c]);
        }
        ASSERT_EQ(buffer.Extract(first, end), expected) << "after " << pushed.size() << ": " << first << ".." << end;
      }
    }
  }
}

TEST(SampleRingBuffer, ConfigureOnlyAfterClear) {
  SampleRingBuffer buffer;
  buffer.Push({{1.0f}}, {0});  // unconfigured: ignored
  EXPECT_EQ(buffer.GetCount(), 0u);
  buffer.Configure(1, 10.0, 1.0);
  // Has no effect, even though the buffer is still empty: the first configuration holds until
  // Clear.
  buffer.Configure(3, 10.0, 1.0);
  EXPECT_EQ(buffer.GetChannelCount(), 1u);
  PushRange(buffer, 0, 2);
  buffer.Clear();
  EXPECT_EQ(buffer.GetCount(), 0u);
  buffer.Configure(3, 10.0, 1.0);
  EXPECT_EQ(buffer.GetChannelCount(), 3u);
}

}  // namespace
}  // namespace kestrel::core
