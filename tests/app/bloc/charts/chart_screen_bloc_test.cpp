/*
 * Checks how ChartScreenBloc changes state when its handlers are called. Each time frame has a
 * state type of its own, which the tests tell apart with dynamic_cast. The low-EEG flag is kept
 * both in the state and in the bloc, and the two can differ until clearCharts() resets them.
 */
#include <gtest/gtest.h>

#include "app/bloc/charts/chart_screen_bloc.h"

namespace {

TEST(ChartScreenBlocTest, StartsAtTheOneMinuteFrameWithTheFlagDown) {
  ChartScreenBloc bloc;
  EXPECT_NE(dynamic_cast<const OneMinuteAvailableState*>(bloc.state().get()), nullptr);
  EXPECT_FALSE(bloc.eegLow());
}

TEST(ChartScreenBlocTest, EveryHandlerCallReachesTheListenersEvenTheSameKindTwice) {
  ChartScreenBloc bloc;
  std::vector<ChartStatePtr> seen;
  auto subscription = bloc.listen([&](const ChartStatePtr&, const ChartStatePtr& now) { seen.push_back(now); });
  bloc.oneMinuteHandler({});
  // Gives the same type of state as the call before, so a bloc that skipped repeats would deliver
  // five states, not six.
  bloc.oneMinuteHandler({});
  bloc.fiveMinuteHandler({});
  bloc.fifteenMinuteHandler({});
  bloc.thirtyMinuteHandler({});
  bloc.oneHourHandler({});
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_NE(dynamic_cast<const OneMinuteAvailableState*>(seen[1].get()), nullptr);
  EXPECT_NE(dynamic_cast<const FiveMinuteAvailableState*>(seen[2].get()), nullptr);
  EXPECT_NE(dynamic_cast<const FifteenMinuteAvailableState*>(seen[3].get()), nullptr);
  EXPECT_NE(dynamic_cast<const ThirtyMinuteAvailableState*>(seen[4].get()), nullptr);
  EXPECT_NE(dynamic_cast<const OneHourAvailableState*>(seen[5].get()), nullptr);
}

TEST(ChartScreenBlocTest, FrameStatesCarryNoFlagWhileTheHolderKeepsItUntilCleared) {
  ChartScreenBloc bloc;
  bloc.eegLowHandler(true);
  ASSERT_NE(dynamic_cast<const EegLowState*>(bloc.state().get()), nullptr);
  EXPECT_TRUE(bloc.state()->eegLow);
  // A frame change replaces the flagged state, so code that needs the lasting flag must ask the
  // bloc.
  bloc.oneMinuteHandler({});
  EXPECT_FALSE(bloc.state()->eegLow);
  EXPECT_TRUE(bloc.eegLow());
  bloc.clearCharts();
  EXPECT_NE(dynamic_cast<const ClearChartState*>(bloc.state().get()), nullptr);
  EXPECT_FALSE(bloc.state()->eegLow);
  EXPECT_FALSE(bloc.eegLow());
}

}  // namespace
