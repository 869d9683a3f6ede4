// The statistics holder through the real backend client against the fake backend, in
// the start-up order: last sessions, the period, the all-time averages.

#include <gtest/gtest.h>

#include "app/bloc/statistics/statistics_cubit.h"
#include "app/support/backend_fixture.h"

namespace lumaro::test {
namespace {

// Borrows signIn, api, await and backend from the shared fixture and adds nothing of its own. Its
// one test scripts the answers first, then runs three loads on one cubit, each awaited before the
// next, so every check reads the state they built up together.
class StatisticsRoad : public BackendClientTest {};

TEST_F(StatisticsRoad, TheStartUpLoadsFillTheCardValuesAndAServerErrorIsReported) {
  signIn();
  backend.Script(
      "GET", "/sessions/statistics/last-iapf-iaf",
      {{.body = R"({"success": true, "list": [{"startTime": "2026-03-09T10:00:00", "iaf": 9.6, "iapf": 10.2}]})"}});
  backend.Script(
      "GET", "/sessions/statistics/avg-iapf-iaf-by-period",
      {{.body = R"({"success": true, "list": [{"startTime": "2026-03-09T10:00:00", "iaf": 10, "iapf": 11}]})"}});
  // Two answers for one path, used up in order: the first all-time load gets the averages, the
  // repeated one gets the 502.
  backend.Script("GET", "/sessions/statistics/avg-iapf-iaf",
                 {{.body = R"({"success": true, "data": {"iaf": 9.7, "iapf": 10.4}})"}, {.status = 502, .body = "{}"}});
  auto cubit = std::make_shared<StatisticsCubit>(api());
  std::vector<StatisticsState::Kind> kinds;
  auto subscription = cubit->onState([&](const StatisticsState& state) { kinds.push_back(state.kind); });
  await<AsyncResult>([&](AsyncDone done) { cubit->getLastIapfs(done); });
  await<AsyncResult>(
      [&](AsyncDone done) { cubit->getAvgIapfStats("2026-03-04T00:00:00", "2026-03-10T23:59:59", done); });
  await<AsyncResult>([&](AsyncDone done) { cubit->getAvgIafStatsFromAllTime(done); });
  const StatisticsState& state = cubit->state();
  ASSERT_EQ(state.iAPF.size(), 1u);
  EXPECT_DOUBLE_EQ(*state.iAPF[0].iapf, 10.2);
  ASSERT_EQ(state.iAPFStats.size(), 1u);
  // Of the scripted pair, iaf 10 and iapf 11, the expected value matches the iaf.
  EXPECT_NEAR(*state.iAPFStats[0].second, 10, 1e-9);
  EXPECT_DOUBLE_EQ(state.iAFAvg, 9.7);
  EXPECT_DOUBLE_EQ(state.iAPFAvg, 10.4);
  EXPECT_EQ(kinds.back(), StatisticsState::Kind::successNfb);

  // Takes the second scripted answer. The failure may change the kind only.
  await<AsyncResult>([&](AsyncDone done) { cubit->getAvgIafStatsFromAllTime(done); });
  EXPECT_EQ(cubit->state().kind, StatisticsState::Kind::internalServerError);
  EXPECT_DOUBLE_EQ(cubit->state().iAFAvg, 9.7);  // the values stay

  // Stays false if the period request was never sent; with several such requests the last one
  // decides.
  bool sawPeriodStep = false;
  for (const auto& request : backend.Requests())
    if (request.path == "/sessions/statistics/avg-iapf-iaf-by-period")
      sawPeriodStep = request.query.find("step=day") != std::string::npos;
  EXPECT_TRUE(sawPeriodStep);
}

}  // namespace
}  // namespace lumaro::test
