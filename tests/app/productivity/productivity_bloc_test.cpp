// The productivity holder: its queries, the defaults of a reply, the cycle upload and
// what a failure leaves.
#include <gtest/gtest.h>

#include "app/productivity/productivity_fixture.h"

namespace lumaro::test {
namespace {

class ProductivityBlocTest : public ProductivityFixture {
 protected:
  std::vector<QString> states;
  // Declared after states, so the subscription ends before the vector it writes to is destroyed.
  // It is made while the fixture is constructed, before SetUp runs, so productivity must already
  // exist by then. The state held at that moment is not recorded, only later changes.
  Subscription recorder = productivity->onState([this](const ProductivityState& s) { states.push_back(s.toString()); });
};

TEST_F(ProductivityBlocTest, StatisticsQueriesAndTheFiguresTheyLeave) {
  struct Case {
    const char* name;
    api::WorkRestCycleStatsData reply;
    bool offlinePeriod;
    api::WorkRestCycleStatsRequest query;
    int work, rest;
    bool hasCycleToday;
  };
  // A query for today spans one local day and asks for at least 1 cycle. The offline one covers
  // seven days with today included, 8 to 14 March, and asks for at least 4.
  const std::vector<Case> cases = {
      {"defaults",
       {.workRestCount = 0},
       false,
       {"2025-03-14T00:00:00", "2025-03-14T23:59:59", 1, false},
       1200,
       300,
       false},
      {"one today",
       {.workRestCount = 1, .restDuration = 420, .workDuration = 1500},
       false,
       {"2025-03-14T00:00:00", "2025-03-14T23:59:59", 1, false},
       1500,
       420,
       true},
      {"offline period",
       {.workRestCount = 5},
       true,
       {"2025-03-08T00:00:00", "2025-03-14T23:59:59", 4, true},
       1200,
       300,
       false},
  };
  // The cases run in order on one holder, so the last one also shows that a reply without
  // durations puts the defaults back over the 1500 and 420 of the case before. Its count of 5 does
  // not set hasCycleToday, since that count is for the period and not for today.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    api->statsRequests.clear();
    loadStats(c.reply, c.offlinePeriod);
    ASSERT_EQ(api->statsRequests.size(), 1u);
    const auto& query = api->statsRequests.front();
    EXPECT_EQ(query.from, c.query.from);
    EXPECT_EQ(query.to, c.query.to);
    EXPECT_EQ(query.minimalCountForPeriod, c.query.minimalCountForPeriod);
    EXPECT_EQ(query.isOffline, c.query.isOffline);
    EXPECT_EQ(productivity->workDuration, c.work);
    EXPECT_EQ(productivity->restDuration, c.rest);
    EXPECT_EQ(productivity->workRestCount, c.reply.workRestCount);
    EXPECT_EQ(productivity->hasCycleToday, c.hasCycleToday);
    EXPECT_EQ(productivity->fatigueBefore, 0);
    EXPECT_EQ(productivity->fatigueCoefficient, 0);
  }
  // Unlike the replies above, this one carries fatigue figures, so they replace the zeros that
  // stand for absent ones.
  loadStats({.workRestCount = 2, .fatigueBefore = 1.5, .fatigueAfter = 0.5, .fatigueCoefficient = 0.01});
  EXPECT_EQ(productivity->fatigueBefore, 1.5);
  EXPECT_EQ(productivity->fatigueAfter, 0.5);
  EXPECT_EQ(productivity->fatigueCoefficient, 0.01);
}

TEST_F(ProductivityBlocTest, OfflineAvailabilityAskedTwiceGivesTwoLoadingLoadedPairs) {
  api->offlineAvailability = api::WorkRestCycleOfflineAvailabilityData{3, 5, true};
  // The two events compare equal, as the end of the test shows, yet the second is not dropped as a
  // duplicate: it sends its own request and gives its own pair of states.
  productivity->add(ProductivityGetOfflineStatsEvent{});
  productivity->add(ProductivityGetOfflineStatsEvent{});
  EXPECT_TRUE(productivity->isOfflineAvailable);
  EXPECT_EQ(states, (std::vector<QString>{"ProductivityState.loading()", "ProductivityState.loaded()",
                                          "ProductivityState.loading()", "ProductivityState.loaded()"}));
  ASSERT_EQ(api->offlineRequests.size(), 2u);
  const auto& query = api->offlineRequests.front();
  // The period is worked out as for the offline statistics: six days back from 14 March, from the
  // start of that day to the end of today.
  EXPECT_EQ(query.from, "2025-03-08T00:00:00");
  EXPECT_EQ(query.to, "2025-03-14T23:59:59");
  EXPECT_EQ(query.minimalDaysCountForPeriod, 5);
  EXPECT_EQ(query.minimalCycleDuration, 20);
  EXPECT_EQ(ProductivityEvent(ProductivityGetOfflineStatsEvent{}),
            ProductivityEvent(ProductivityGetOfflineStatsEvent{}));
}

TEST_F(ProductivityBlocTest, ACycleIsPostedWithItsDurationsAndATimeBasedUuidThenTodayIsReloaded) {
  api->stats = api::WorkRestCycleStatsData{.workRestCount = 1};
  // The event carries just the session and the two fatigue figures. The start time and both
  // durations are read from the holder's fields, which have to be set before the event is added.
  productivity->startTime = now;
  productivity->workDuration = 2281;
  productivity->restDuration = 360;
  productivity->add(ProductivityAddWorkRestCycleEvent{"s-9", 2.5, 1.25});
  ASSERT_EQ(api->cycles.size(), 1u);
  const auto& cycle = api->cycles.front();
  EXPECT_EQ(cycle.externalSessionId, "s-9");
  EXPECT_EQ(cycle.fatigueBefore, 2.5);
  EXPECT_EQ(cycle.fatigueAfter, 1.25);
  EXPECT_EQ(cycle.workDuration, 2281);
  EXPECT_EQ(cycle.restDuration, 360);
  EXPECT_EQ(cycle.startTime, "2025-03-14 06:30:00.000Z");
  // The text has 32 hex digits in groups of 8, 4, 4, 4 and 12 with four hyphens. The version digit
  // therefore stands at index 14, and the node id begins at index 24.
  ASSERT_EQ(cycle.externalUuid.size(), 36);
  EXPECT_EQ(cycle.externalUuid[14], QLatin1Char('1'));  // version 1
  // The node id is random: its multicast bit is set, which no hardware address has.
  EXPECT_TRUE(cycle.externalUuid.mid(24, 2).toInt(nullptr, 16) & 0x01);
  // An accepted upload is followed by one query for today, whose reply is what turns hasCycleToday
  // to true here.
  ASSERT_EQ(api->statsRequests.size(), 1u);
  EXPECT_EQ(api->statsRequests.front().from, "2025-03-14T00:00:00");
  EXPECT_FALSE(api->statsRequests.front().isOffline);
  EXPECT_TRUE(productivity->hasCycleToday);
  EXPECT_EQ(states.back(), "ProductivityState.loaded()");
}

TEST_F(ProductivityBlocTest, StartTimeTexts) {
  struct Case {
    app::Instant moment;
    const char* text;
  };
  // Local time is three hours ahead of UTC in these tests, so 02:00:05 on the 14th falls on the
  // 13th. The fraction has three digits when the microseconds make whole milliseconds (120000
  // gives .120) and six otherwise (120450 gives .120450).
  for (const Case& c : {Case{localInstant(2025, 3, 14, 12, 30), "2025-03-14 09:30:00.000Z"},
                        Case{localInstant(2025, 3, 14, 2, 0, 5, 120000), "2025-03-13 23:00:05.120Z"},
                        Case{localInstant(2025, 3, 14, 12, 30, 0, 120450), "2025-03-14 09:30:00.120450Z"}}) {
    EXPECT_EQ(ProductivityBloc::startTimeText(c.moment), c.text);
  }
}

// The day used to be the one of the holder's creation: after midnight a running
// application asked for yesterday's statistics.
TEST_F(ProductivityBlocTest, EveryRequestUsesTheCurrentLocalDay) {
  now = localInstant(2025, 3, 14, 23, 59);
  // The holder is made at 23:59 on the 14th and asked at 00:01 on the 15th, so a day remembered
  // from its creation would show up in the requests.
  auto bloc = std::make_shared<ProductivityBloc>(api);
  api->stats = api::WorkRestCycleStatsData{.workRestCount = 0};
  now = localInstant(2025, 3, 15, 0, 1);
  bloc->add(ProductivityGetStatsEvent{});
  api->offlineAvailability = api::WorkRestCycleOfflineAvailabilityData{0, 5, false};
  bloc->add(ProductivityGetOfflineStatsEvent{});
  EXPECT_EQ(api->statsRequests.back().from, "2025-03-15T00:00:00");
  EXPECT_EQ(api->statsRequests.back().to, "2025-03-15T23:59:59");
  // The offline period moves along with the day: six days before the 15th is the 9th.
  EXPECT_EQ(api->offlineRequests.back().from, "2025-03-09T00:00:00");
}

TEST_F(ProductivityBlocTest, AFailureStaysLoadingUntilAReplyHasFilledTheFields) {
  // No reply has been set, so the request fails. The holder stays in loading because its fields
  // have never been filled; the work duration is still 0 and must not pass for a loaded figure.
  productivity->add(ProductivityGetStatsEvent{});
  EXPECT_EQ(productivity->state(), ProductivityState::loading());
  EXPECT_EQ(productivity->workDuration, 0);
  loadStats({.workRestCount = 0});
  EXPECT_EQ(productivity->state(), ProductivityState::loaded());
  // Failures after a reply return to loaded, the fields as they were.
  api->stats.reset();
  // The same failure now ends in loaded, because the figures of the earlier reply are still there
  // to be used.
  productivity->add(ProductivityGetStatsEvent{});
  EXPECT_EQ(productivity->state(), ProductivityState::loaded());
  EXPECT_EQ(productivity->workDuration, 1200);
  // A refused upload asks for no statistics.
  api->acceptCycles = false;
  // The number of requests so far is kept because the query for today follows an accepted upload;
  // after a refused one it must not grow.
  const auto asked = api->statsRequests.size();
  productivity->add(ProductivityAddWorkRestCycleEvent{"s", 0, 0});
  EXPECT_EQ(api->statsRequests.size(), asked);
  EXPECT_EQ(productivity->state(), ProductivityState::loaded());
}

TEST_F(ProductivityBlocTest, TextForms) {
  EXPECT_EQ(toString(ProductivityGetStatsEvent{}), "ProductivityEvent.getStats(dateFrom: null)");
  // The date is printed in local time and without a Z, unlike the start time of a cycle, which is
  // converted to UTC.
  EXPECT_EQ(toString(ProductivityGetStatsEvent{localInstant(2025, 3, 8, 9, 30)}),
            "ProductivityEvent.getStats(dateFrom: 2025-03-08 09:30:00.000)");
  EXPECT_EQ(toString(ProductivityGetOfflineStatsEvent{}), "ProductivityEvent.getOfflineStats()");
  EXPECT_EQ(toString(ProductivityAddWorkRestCycleEvent{"u", 1.5, 0.25}),
            "ProductivityEvent.addWorkRestCycle(uid: u, fatigueBefore: 1.5, fatigueAfter: 0.25)");
  EXPECT_EQ(ProductivityState::initial().toString(), "ProductivityState.initial()");
  // A new holder sends no request by itself: it stays in the initial state until an event is
  // added.
  EXPECT_EQ(ProductivityBloc(api).state(), ProductivityState::initial());
}

}  // namespace
}  // namespace lumaro::test
