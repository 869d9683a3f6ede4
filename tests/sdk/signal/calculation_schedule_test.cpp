/*
 * Pins down how a schedule merges the periods of its consumers: the current period is the greatest
 * common divisor of the positive ones, or 0 when there are none, and adding a consumer returns
 * true just when that period changes.
 */
#include "Source/Processors/calculation_schedule.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrel::core {
namespace {

TEST(CalculationSchedule, CombinedPeriodIsTheDivisorOfPositivePeriods) {
  struct Case {
    std::vector<std::int64_t> periods;
    std::int64_t combined;
  };
  const Case cases[] = {
      {{50, 250}, 50},   {{100, 250}, 50}, {{250, 100}, 50}, {{0}, 0},  // no period: nothing runs
      {{0, 100}, 100},                                                  // a 0 ms consumer takes no part
      {{-20, 300}, 300},
  };
  for (const auto& c : cases) {
    CalculationSchedule schedule;
    for (const auto p : c.periods) schedule.AddConsumer(p);
    EXPECT_EQ(schedule.GetCurrentPeriod(), c.combined) << ::testing::PrintToString(c.periods);
  }
}

TEST(CalculationSchedule, OnlyAChangedPeriodRestartsTheRepetition) {
  CalculationSchedule schedule;
  EXPECT_TRUE(schedule.AddConsumer(100));
  EXPECT_FALSE(schedule.AddConsumer(100));
  EXPECT_EQ(schedule.GetConsumers().at(100), 2);
  EXPECT_FALSE(schedule.AddConsumer(0));
  // 100 and 250 share 50 as their greatest divisor, so the period falls from 100 to 50.
  EXPECT_TRUE(schedule.AddConsumer(250));
  EXPECT_EQ(schedule.GetCurrentPeriod(), 50);
}

}  // namespace
}  // namespace kestrel::core
