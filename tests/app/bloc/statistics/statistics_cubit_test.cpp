// The statistics holder against a scripted REST facade: answers are held until the test
// delivers them, so loads can interleave as they do after sign-in.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <random>

#include "app/bloc/statistics/statistics_cubit.h"
#include "app/support/app_utils_time_zone.h"
#include "app/support/fakes/failing_api_service.h"
#include "app/utils/instant.h"

namespace {

using lumaro::test::FailingApiService;
using StatisticsKind = StatisticsState::Kind;
using PeriodAnswer = api::ApiResult<api::AvgiAPFiAFByPeriodResponse>;
using AllTimeAnswer = api::ApiResult<api::AvgIapfIafFromAllTimeResponse>;

// Keeps each callback in the queue of its endpoint, so a test can answer the endpoints in any
// order and calls to one endpoint in the order they were made. The two period endpoints share
// requests; the all-time call has no request object and shows up in allTime alone.
class ScriptedStatisticsApi final : public FailingApiService {
 public:
  void lastIapfIafStats(const api::PeriodRequest& request,
                        api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) override {
    requests.push_back(request);
    last.push_back(std::move(done));
  }
  void getAvgIapfStats(const api::PeriodRequest& request,
                       api::ApiCallback<api::AvgiAPFiAFByPeriodResponse> done) override {
    requests.push_back(request);
    period.push_back(std::move(done));
  }
  void getAvgIapfIafStatsFromAllTime(api::ApiCallback<api::AvgIapfIafFromAllTimeResponse> done) override {
    allTime.push_back(std::move(done));
  }
  // The queue must not be empty, as front() on an empty deque is undefined. The callback is taken
  // out before it runs, so one that starts another load can push to the same queue without
  // disturbing this answer.
  template <typename Answer, typename Queue>
  static void answer(Queue& queue, Answer answer) {
    auto done = std::move(queue.front());
    queue.pop_front();
    done(std::move(answer));
  }

  std::vector<api::PeriodRequest> requests;
  std::deque<api::ApiCallback<api::AvgiAPFiAFByPeriodResponse>> last, period;
  std::deque<api::ApiCallback<api::AvgIapfIafFromAllTimeResponse>> allTime;
};

// Note the order of the averages: iaf first, then iapf. Either may be missing.
api::AvgiAPFiAFByPeriodData record(const char* start, std::optional<double> iaf, std::optional<double> iapf) {
  api::AvgiAPFiAFByPeriodData data;
  data.startTime = QString::fromLatin1(start);
  data.iaf = iaf;
  data.iapf = iapf;
  return data;
}

// Without a status the error is a connection failure that carries no response at all; with one, it
// is a bad response holding the status and the body. The loaders treat the two differently.
api::ApiError httpFailure(std::optional<int> status, api::OrderedJson body = api::OrderedJson::object()) {
  api::HttpError http;
  http.kind = status ? api::HttpErrorKind::badResponse : api::HttpErrorKind::connectionError;
  if (status) {
    http.response = api::HttpResponse{};
    http.response->statusCode = *status;
    http.response->data = std::move(body);
  }
  return api::ApiError{api::ApiError::Kind::http, QStringLiteral("failed"), http};
}

class StatisticsCubitTest : public testing::Test {
 protected:
  StatisticsCubitTest() {
    // Fixes the clock at 23:00 UTC on 10 March 2026. It is global state, so the destructor has to
    // put an empty function back, or later tests would keep the fixed time.
    app::setWallClock(
        [] { return app::Instant(std::chrono::sys_days(std::chrono::year(2026) / 3 / 10)) + std::chrono::hours(23); });
  }
  ~StatisticsCubitTest() override { app::setWallClock({}); }

  // The engine sits behind a shared pointer so that copies of the random function go on with one
  // sequence instead of each restarting it from the seed.
  std::shared_ptr<StatisticsCubit> make(bool mock = false, std::uint64_t seed = 7) {
    auto engine = std::make_shared<std::mt19937_64>(seed);
    auto cubit = std::make_shared<StatisticsCubit>(
        api, [this] { return mockData; }, [engine] { return std::uniform_real_distribution<double>(0, 1)(*engine); });
    // Set after construction, which works because the cubit gets a function that reads the member
    // at the time of the call and not a copy of the flag.
    mockData = mock;
    subscription = cubit->onState([this](const StatisticsState& state) { seen.push_back(state); });
    return cubit;
  }
  std::vector<StatisticsKind> kinds() const {
    std::vector<StatisticsKind> out;
    for (const auto& state : seen) out.push_back(state.kind);
    return out;
  }

  // In POSIX notation the sign is reversed: -3 means three hours ahead of UTC. The fixed clock
  // therefore stands at 02:00 on 11 March locally, which sets the local date apart from the UTC
  // one.
  lumaro::test::ScopedTimeZone zone{"<+03>-3"};
  std::shared_ptr<ScriptedStatisticsApi> api = std::make_shared<ScriptedStatisticsApi>();
  bool mockData = false;
  std::vector<StatisticsState> seen;
  Subscription subscription;
  int completions = 0;
  // Expects success even after a failed load: a loader reports its failure through the state and
  // still completes normally, so whoever waits for it can proceed.
  AsyncDone counted = [this](AsyncResult result) {
    EXPECT_TRUE(result.has_value());
    ++completions;
  };
};

TEST_F(StatisticsCubitTest, LastSessionsAskSinceTheFirstDayUpToTodayInUtc) {
  auto cubit = make();
  cubit->getLastIapfs(counted);
  ASSERT_EQ(api->requests.size(), 1u);
  EXPECT_EQ(api->requests[0].from, "2023-01-01T00:00:00");
  EXPECT_EQ(api->requests[0].to, "2026-03-10T23:59:59");  // 23:00 UTC, already 11 March locally
  EXPECT_EQ(api->requests[0].limit, 7);
  api::AvgiAPFiAFByPeriodResponse answer{{record("2026-03-09T10:00:00", 10, 11)}, true};
  ScriptedStatisticsApi::answer(api->last, PeriodAnswer(answer));
  // One answer brings two states after the waiting one: plain with the new values, then
  // successNfb.
  EXPECT_EQ(kinds(), (std::vector{StatisticsKind::waitingNfb, StatisticsKind::plain, StatisticsKind::successNfb}));
  EXPECT_EQ(cubit->state().iAPF, answer.list);
  EXPECT_EQ(completions, 1);
}

// The stats act as a map from start time to the difference in percent. Four records with three
// distinct start times leave three entries. The last record repeats the first key, and its (9.5 -
// 10) / 10 * 100 = -5 replaces the earlier +10 without moving the entry to the end.
TEST_F(StatisticsCubitTest, PeriodRecordsYieldTwoStatesEachAndKeepTheirOrder) {
  auto cubit = make();
  cubit->getAvgIapfStats("2026-03-04T00:00:00", "2026-03-10T23:59:59", counted);
  EXPECT_EQ(api->requests[0].from, "2026-03-04T00:00:00");
  api::AvgiAPFiAFByPeriodResponse answer{
      {record("2026-03-05T10:00:00", 10, 11), record("2026-03-06T10:00:00", std::nullopt, 11),
       record("2026-03-07T10:00:00", 0, 9), record("2026-03-05T10:00:00", 10, 9.5)},
      true};
  ScriptedStatisticsApi::answer(api->period, PeriodAnswer(answer));
  // The third record's start time is not the first's: four records, eight states after waiting.
  EXPECT_EQ(seen.size(), 9u);
  const IapfStats& stats = cubit->state().iAPFStats;
  ASSERT_EQ(stats.size(), 3u);
  EXPECT_DOUBLE_EQ(*stats[0].second, -5.0);  // the repeated key took the last value in the first place
  // A record without iaf still gets its entry, with an empty value, so its date is not lost.
  EXPECT_FALSE(stats[1].second.has_value());
  EXPECT_TRUE(std::isinf(*stats[2].second));  // iaf 0: IEEE division, no error
  // Index 0 is the waiting state, and 1 and 2 belong to the first record, so the map holds one
  // entry by then.
  EXPECT_EQ(seen[2].iAPFStats.size(), 1u);    // each state holds the map as it then was
  EXPECT_EQ(completions, 1);
}

// States are published per record, so an empty list publishes nothing after waiting. The holder
// stays in waitingNfb, and the entry from the first load is still there.
TEST_F(StatisticsCubitTest, AnEmptyPeriodOnlyWaitsAndKeepsThePreviousMap) {
  auto cubit = make();
  cubit->getAvgIapfStats("a", "b", counted);
  ScriptedStatisticsApi::answer(
      api->period, PeriodAnswer(api::AvgiAPFiAFByPeriodResponse{{record("2026-03-05T10:00:00", 10, 12)}, true}));
  seen.clear();
  cubit->getAvgIapfStats("a", "b", counted);
  ScriptedStatisticsApi::answer(api->period, PeriodAnswer(api::AvgiAPFiAFByPeriodResponse{{}, true}));
  EXPECT_EQ(kinds(), (std::vector{StatisticsKind::waitingNfb}));
  EXPECT_EQ(cubit->state().iAPFStats.size(), 1u);
  EXPECT_EQ(completions, 2);
}

TEST_F(StatisticsCubitTest, AllTimeAveragesDefaultToZeroAndBothLoadsReachListeners) {
  auto cubit = make();
  // Each load publishes plain and then successNfb, four states in all, of which three are
  // delivered. The answer leaves iapf unset, and the state shows it as 0.
  for (int i = 0; i < 2; ++i) {
    cubit->getAvgIafStatsFromAllTime(counted);
    api::AvgIapfIafFromAllTimeResponse answer;
    answer.data.iaf = 9.5;
    answer.success = true;
    ScriptedStatisticsApi::answer(api->allTime, AllTimeAnswer(answer));
  }
  // The first new-values state equals the initial one by variant; after it every state
  // differs from the one before.
  EXPECT_EQ(kinds(), (std::vector{StatisticsKind::successNfb, StatisticsKind::plain, StatisticsKind::successNfb}));
  EXPECT_DOUBLE_EQ(cubit->state().iAFAvg, 9.5);
  EXPECT_DOUBLE_EQ(cubit->state().iAPFAvg, 0);
}

// The answers come in another order than the calls: the period load starts first and ends last.
// Each loader must build on the state current when its answer arrives; one that wrote back a state
// kept from its start would wipe out the results of the others.
TEST_F(StatisticsCubitTest, ConcurrentLoadsAddUpInTheState) {
  auto cubit = make();
  cubit->getAvgIapfStats("a", "b", counted);
  cubit->getAvgIafStatsFromAllTime(counted);
  cubit->getLastIapfs(counted);
  api::AvgIapfIafFromAllTimeResponse averages;
  // Here iapf comes first, the reverse of record(): 10.5 ends up in iAPFAvg and 9.5 in iAFAvg.
  averages.data = {10.5, 9.5};
  averages.success = true;
  ScriptedStatisticsApi::answer(api->allTime, AllTimeAnswer(averages));
  ScriptedStatisticsApi::answer(
      api->last, PeriodAnswer(api::AvgiAPFiAFByPeriodResponse{{record("2026-03-09T10:00:00", 10, 11)}, true}));
  ScriptedStatisticsApi::answer(
      api->period, PeriodAnswer(api::AvgiAPFiAFByPeriodResponse{{record("2026-03-05T10:00:00", 10, 12)}, true}));
  EXPECT_DOUBLE_EQ(cubit->state().iAFAvg, 9.5);
  EXPECT_DOUBLE_EQ(cubit->state().iAPFAvg, 10.5);
  EXPECT_EQ(cubit->state().iAPF.size(), 1u);
  EXPECT_EQ(cubit->state().iAPFStats.size(), 1u);
  EXPECT_EQ(completions, 3);
}

// Runs seven errors through three loaders. The statuses 500 to 503 share one variant without a
// checked payload. 504 is outside that range although it is a server error too, and it is handled
// like 400: exceptionNfb with the response body as its error.
TEST_F(StatisticsCubitTest, FailuresMapToTheirVariantsInEveryLoader) {
  struct Case {
    const char* name;
    api::ApiError error;
    StatisticsKind kind;
    std::optional<api::OrderedJson> payload;
  };
  const api::OrderedJson body = {{"message", "bad period"}};
  const std::vector<Case> cases = {
      {"500", httpFailure(500), StatisticsKind::internalServerError, std::nullopt},
      {"501", httpFailure(501), StatisticsKind::internalServerError, std::nullopt},
      {"502", httpFailure(502), StatisticsKind::internalServerError, std::nullopt},
      {"503", httpFailure(503), StatisticsKind::internalServerError, std::nullopt},
      {"400", httpFailure(400, body), StatisticsKind::exceptionNfb, body},
      {"504", httpFailure(504, body), StatisticsKind::exceptionNfb, body},
      {"no response", httpFailure(std::nullopt), StatisticsKind::exceptionNfb, std::nullopt},
  };
  for (const auto& c : cases) {
    for (int loader = 0; loader < 3; ++loader) {
      SCOPED_TRACE(testing::Message() << c.name << " loader " << loader);
      // The fixture lives through all 21 rounds, so the records of the round before are cleared by
      // hand. The queues need no clearing, as each round answers the one call it makes.
      seen.clear();
      completions = 0;
      auto cubit = make();
      if (loader == 0) {
        cubit->getLastIapfs(counted);
        ScriptedStatisticsApi::answer(api->last, PeriodAnswer(std::unexpected(c.error)));
      } else if (loader == 1) {
        cubit->getAvgIapfStats("a", "b", counted);
        ScriptedStatisticsApi::answer(api->period, PeriodAnswer(std::unexpected(c.error)));
      } else {
        cubit->getAvgIafStatsFromAllTime(counted);
        ScriptedStatisticsApi::answer(api->allTime, AllTimeAnswer(std::unexpected(c.error)));
      }
      ASSERT_FALSE(seen.empty());
      EXPECT_EQ(seen.back().kind, c.kind);
      if (c.payload) {
        EXPECT_EQ(seen.back().error, c.payload);
      }
      if (c.kind == StatisticsKind::exceptionNfb && !c.payload) {
        // With no response there is no body to pass on, so the error is a string instead of an
        // object.
        EXPECT_TRUE(seen.back().error->is_string());
      }
      EXPECT_EQ(completions, 1);  // the start-up load goes on
    }
  }
}

// The transport succeeded but the response says success = false. Its record is ignored, and the
// error is an empty JSON object, since there is no failed response to take a body from.
TEST_F(StatisticsCubitTest, ABackendNoIsAnExceptionWithAnEmptyMap) {
  auto cubit = make();
  cubit->getAvgIapfStats("a", "b", counted);
  ScriptedStatisticsApi::answer(
      api->period, PeriodAnswer(api::AvgiAPFiAFByPeriodResponse{{record("2026-03-05T10:00:00", 10, 12)}, false}));
  EXPECT_EQ(kinds(), (std::vector{StatisticsKind::waitingNfb, StatisticsKind::exceptionNfb}));
  EXPECT_EQ(seen.back().error, api::OrderedJson::object());
  EXPECT_TRUE(cubit->state().iAPFStats.empty());
}

TEST_F(StatisticsCubitTest, DemoModeAsksNothingAndShowsFreshRandomValues) {
  auto cubit = make(/*mock=*/true);
  cubit->getLastIapfs(counted);
  // In demo mode this load finishes without publishing a state, not even a waiting one.
  EXPECT_TRUE(seen.empty());
  cubit->getAvgIafStatsFromAllTime(counted);
  cubit->getAvgIapfStats("a", "b", counted);
  EXPECT_TRUE(api->requests.empty());
  EXPECT_TRUE(api->allTime.empty());
  EXPECT_EQ(completions, 3);
  // The second demo state equals the first by variant, so only the first is delivered.
  ASSERT_EQ(seen.size(), 1u);
  // Read from the cubit and not from seen: the period load did change the state, though its
  // listeners were not told, so the delivered state lacks the seven entries checked below.
  const StatisticsState& demo = cubit->state();
  EXPECT_EQ(demo.kind, StatisticsKind::successNfb);
  EXPECT_EQ(demo.iAFAvg, demo.iAPFAvg);
  EXPECT_GE(demo.iAFAvg, 7);
  EXPECT_LT(demo.iAFAvg, 12);
  ASSERT_EQ(demo.iAPFStats.size(), 7u);
  // The demo days are in local time and run from six days ago (i = 0) up to now (i = 6), at the
  // current time of day and not at midnight.
  const QDateTime now = app::toLocalDateTime(app::wallClockNow());
  for (int i = 0; i < 7; ++i) {
    EXPECT_EQ(demo.iAPFStats[i].first, now.addDays(i - 6));
    EXPECT_GE(*demo.iAPFStats[i].second, 0);
    EXPECT_LT(*demo.iAPFStats[i].second, 100);
  }
  // Demo mode fills the averages and the period map but leaves the list of last sessions empty.
  EXPECT_TRUE(demo.iAPF.empty());
}

}  // namespace
