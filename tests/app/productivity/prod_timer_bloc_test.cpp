// The productivity timer on the manual clock: the phases, the fatigue windows, the rest
// rules, the notifications and the cycle reports.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "app/productivity/productivity_fixture.h"

namespace lumaro::test {
namespace {

const QString kTimeToRest = QStringLiteral("Productivity: it's time to rest!");
const QString kBackToWork = QStringLiteral("Productivity: let's get back to work!");

class ProdTimerTest : public ProductivityFixture {
 protected:
  void play() { startWorkPhase(*timer, device, productivity); }
  ProdTimerState state() const { return timer->state(); }
};

// A phase of n seconds shows its count up to n and changes on the tick after that. The work
// therefore takes 1201 ticks and the rest 301, and the whole cycle ends 1501 or so seconds on, at
// tick 1502.
TEST_F(ProdTimerTest, FirstCycleOfTheDayWorksRestsAndReportsWithTheBackendDefaults) {
  // The reply leaves out both durations, so the holder fills in 1200 and 300.
  loadStats({.workRestCount = 0});
  ASSERT_EQ(productivity->workDuration, 1200);
  ASSERT_EQ(productivity->restDuration, 300);
  play();
  EXPECT_EQ(state(), ProdTimerState::work(0));
  EXPECT_FALSE(device->isProductivityCycleActive);
  // The window for the scores before the rest opens at 1200 - 60 = 1140, so at 1139 it is still
  // shut.
  advance(1139);
  EXPECT_EQ(state(), ProdTimerState::work(1139));
  EXPECT_FALSE(device->isCollectingFatigueBefore);
  advance(1);
  EXPECT_TRUE(device->isCollectingFatigueBefore);  // the last minute of the work
  // The report carries the mean of these, (2.0 + 4.0) / 2 = 3.0.
  device->setFatigueBeforeScores({2.0, 4.0});
  advance(60);
  EXPECT_EQ(state(), ProdTimerState::work(1200));
  EXPECT_FALSE(device->isCollectingFatigueBefore);
  EXPECT_TRUE(toasts->shown.empty());
  advance(1);
  EXPECT_EQ(state(), ProdTimerState::rest(0));
  EXPECT_EQ(toastBodies(), std::vector<QString>{kTimeToRest});
  // One timer is pending, so the rest timer has replaced the work timer and does not run beside
  // it.
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
  // The second window follows the same rule as the first: 300 - 60 = 240.
  advance(240);
  EXPECT_EQ(state(), ProdTimerState::rest(240));
  EXPECT_TRUE(device->isCollectingFatigueAfter);
  device->setFatigueAfterScores({1.0});
  advance(60);
  EXPECT_FALSE(device->isCollectingFatigueAfter);
  EXPECT_TRUE(api->cycles.empty());
  // The report goes out on the tick that ends the rest, not when the count reaches 300, which is
  // why no cycle was posted a moment earlier.
  advance(1);
  EXPECT_EQ(state(), ProdTimerState::idle());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
  ASSERT_EQ(api->cycles.size(), 1u);
  const api::WorkRestCycleAddRequest& cycle = api->cycles.front();
  EXPECT_EQ(cycle.externalSessionId, "session-1");
  EXPECT_EQ(cycle.fatigueBefore, 3.0);
  EXPECT_EQ(cycle.fatigueAfter, 1.0);
  EXPECT_EQ(cycle.workDuration, 1200);
  EXPECT_EQ(cycle.restDuration, 300);
  // This is the moment the work began, in UTC, and not the time of the report about 25 minutes
  // later.
  EXPECT_EQ(cycle.startTime, "2025-03-14 06:30:00.000Z");
  EXPECT_EQ(toastBodies(), (std::vector<QString>{kTimeToRest, kBackToWork}));
  // Today's statistics are asked for again.
  EXPECT_EQ(api->statsRequests.size(), 2u);
  EXPECT_EQ(productivity->state(), ProductivityState::loaded());
}

TEST_F(ProdTimerTest, AnAdaptivePhaseEndsEarlyAndRestsByTheAccumulation) {
  struct Case {
    double accumulation;
    int endsAt;  // the count the early end reads
    int rest;
  };
  // In both cases the count and the accumulation add up to 2401 at the end: 0 + 2401 and 120 +
  // 2281. More accumulated fatigue thus ends the work sooner and lengthens the rest.
  for (const Case& c : {Case{0, 2401, 300}, Case{120, 2281, 360}}) {
    SCOPED_TRACE(c.accumulation);
    toasts->shown.clear();
    // The 1200 seconds in the reply do not end this phase: with a cycle already done today the
    // work runs on until the early end.
    loadStats({.workRestCount = 1, .restDuration = 600, .workDuration = 1200});
    ASSERT_TRUE(productivity->hasCycleToday);
    play();
    EXPECT_TRUE(device->isProductivityCycleActive);
    device->fatigueAccumulation = c.accumulation;
    advance(c.endsAt);
    EXPECT_EQ(state(), ProdTimerState::work(c.endsAt));
    advance(1);
    // The rest shows 1 at once: the ending tick steps the new rest state too.
    EXPECT_EQ(state(), ProdTimerState::rest(1));
    // The holder's durations are overwritten with what really took place, and the report at the
    // end of the rest takes them from there.
    EXPECT_EQ(productivity->workDuration, c.endsAt);
    EXPECT_EQ(productivity->restDuration, c.rest);
    EXPECT_FALSE(device->isProductivityCycleActive);
    EXPECT_EQ(device->fatigueAccumulation, 0);
    EXPECT_EQ(toastBodies(), std::vector<QString>{kTimeToRest});
    EXPECT_EQ(scheduler.pendingTimers(), 1u);
    // The rest already stands at 1, so 300 more ticks reach 301 and end it, one fewer than a rest
    // that starts at 0.
    advance(c.rest);
    EXPECT_EQ(state(), ProdTimerState::idle());
    EXPECT_EQ(api->cycles.back().workDuration, c.endsAt);
    EXPECT_EQ(api->cycles.back().restDuration, c.rest);
  }
}

TEST_F(ProdTimerTest, RestRuleOfTheLongPhase) {
  struct Case {
    double m, fb, fa, k;
    std::optional<int> rest;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 0.00390625 is 1/256, which a double holds exactly, so 512 can be compared for equality without
  // rounding trouble. A zero fb, a zero k or a NaN m gives no value at all, which the caller can
  // tell from a short rest.
  for (const Case& c :
       {Case{4, 4, 2, 0.00390625, 512}, Case{4, 4, 2, 0.01, 300}, Case{4, 4, 0, 0.001, 900},
        Case{4, 0, 2, 0.01, std::nullopt}, Case{4, 4, 2, 0, std::nullopt}, Case{nan, 4, 2, 0.01, std::nullopt}}) {
    EXPECT_EQ(ProdTimerBloc::restFromFatigue(c.m, c.fb, c.fa, c.k), c.rest) << c.m << " " << c.fb << " " << c.k;
  }
  // An empty list gives 0 and not the NaN that 0 / 0 would produce.
  EXPECT_EQ(ProdTimerBloc::mean({}), 0);
  EXPECT_EQ(ProdTimerBloc::restAfterEarlyEnd(120, 2281), 360);
  EXPECT_EQ(ProdTimerBloc::restAfterEarlyEnd(0, 2401), 300);

  // Applied at every tick of an adaptive phase; a figure that is not finite keeps the rest.
  loadStats({.workRestCount = 2,
             .restDuration = 420,
             .fatigueBefore = 4,
             .fatigueAfter = 2,
             .fatigueCoefficient = 0.00390625});
  // Together with the loaded figures these scores repeat the first case above, so a single tick is
  // enough to change the rest from 420 to 512.
  device->setFatigueBeforeScores({4.0, 4.0});
  play();
  advance(1);
  EXPECT_EQ(productivity->restDuration, 512);
  productivity->restDuration = 420;
  // With a zero coefficient the rule gives no value, so the five ticks leave 420 alone while the
  // count still moves from 1 to 6.
  productivity->fatigueCoefficient = 0;
  advance(5);
  EXPECT_EQ(productivity->restDuration, 420);
  EXPECT_EQ(state(), ProdTimerState::work(6));
}

TEST_F(ProdTimerTest, WithoutADeviceThereAreNoWindowsNoEarlyEndAndNoReport) {
  device->connected = false;
  for (bool cycleToday : {false, true}) {
    SCOPED_TRACE(cycleToday);
    toasts->shown.clear();
    loadStats({.workRestCount = cycleToday ? 1 : 0, .restDuration = 300, .workDuration = 1500});
    play();
    // Without a device there is no fatigue to end the work by. A day with an earlier cycle then
    // works a fixed 2700 seconds, whatever the reply says, and a first cycle uses the 1500 from
    // the reply.
    const int work = cycleToday ? 2700 : 1500;
    advance(work);
    EXPECT_EQ(state(), ProdTimerState::work(work));
    EXPECT_FALSE(device->isCollectingFatigueBefore);
    advance(1);
    EXPECT_EQ(state(), ProdTimerState::rest(0));
    EXPECT_EQ(toastBodies(), std::vector<QString>{kTimeToRest});
    advance(301);
    EXPECT_EQ(state(), ProdTimerState::idle());
    EXPECT_FALSE(device->isCollectingFatigueAfter);
    EXPECT_TRUE(api->cycles.empty());
    // The notice to get back to work is missing here as well: without a device the end of the rest
    // sends neither a report nor a toast.
    EXPECT_EQ(toastBodies(), std::vector<QString>{kTimeToRest});
  }
}

TEST_F(ProdTimerTest, FinishingDuringARestReportsNothing) {
  loadStats({.workRestCount = 0, .restDuration = 300, .workDuration = 100});
  play();
  // The first 101 ticks finish the 100-second work and land on rest 0; the other 120 count into
  // the rest.
  advance(101 + 120);
  ASSERT_EQ(state(), ProdTimerState::rest(120));
  toasts->shown.clear();
  finishProductivityDay(*timer, *device);
  EXPECT_EQ(state(), ProdTimerState::idle());
  // Runs well past the 180 seconds that were left of the rest, so a timer that survived the finish
  // would show itself in the state, the reports or the toasts.
  advance(600);
  EXPECT_EQ(state(), ProdTimerState::idle());
  EXPECT_TRUE(api->cycles.empty());
  EXPECT_TRUE(toasts->shown.empty());
  EXPECT_EQ(scheduler.pendingTimers(), 0u);
}

TEST_F(ProdTimerTest, TheDeviceSessionsFinishReturnsTheTimerToIdle) {
  loadStats({.workRestCount = 0});
  play();
  advance(30);
  // What the device session does when the device is lost.
  device->productivityTimer.cancel();
  // The flag hands the finish over: the device side sets it, and takeProductivityFinish brings the
  // timer to idle and clears it, so one loss is handled once.
  device->productivityFinishPending = true;
  takeProductivityFinish(*timer, *device);
  EXPECT_EQ(state(), ProdTimerState::idle());
  EXPECT_FALSE(device->productivityFinishPending);
  advance(5);
  EXPECT_EQ(state(), ProdTimerState::idle());
}

// The slot's earlier timer used to keep counting beside the new one, two steps a second.
TEST_F(ProdTimerTest, StartingATimerCancelsTheOneInTheSlot) {
  loadStats({.workRestCount = 0});
  play();
  timer->startTimer(1200, device, productivity);
  EXPECT_EQ(scheduler.pendingTimers(), 1u);
  // Two live timers would bring the count to 20 in these ten seconds.
  advance(10);
  EXPECT_EQ(state(), ProdTimerState::work(10));
}

// The open case: statistics of the offline period (a count, no cycle today) and a
// device connected afterwards used to leave BREAK without a timer.
TEST_F(ProdTimerTest, AWorkPhaseEndingNormallyWithACountStartsTheRest) {
  // The count is 3 but belongs to the offline period, so hasCycleToday stays false and the phase
  // keeps its fixed 60 seconds, ending on tick 61.
  loadStats({.workRestCount = 3, .restDuration = 300, .workDuration = 60}, /*offlinePeriod=*/true);
  ASSERT_FALSE(productivity->hasCycleToday);
  play();
  advance(61);
  EXPECT_EQ(state(), ProdTimerState::rest(0));
  EXPECT_EQ(toastBodies(), std::vector<QString>{kTimeToRest});
  advance(301);
  EXPECT_EQ(state(), ProdTimerState::idle());
  EXPECT_EQ(api->cycles.size(), 1u);
}

TEST_F(ProdTimerTest, ATickAfterAHolderIsGoneTouchesNothing) {
  loadStats({.workRestCount = 0});
  play();
  advance(3);
  // Drops the fixture's reference while the work timer is still running. The ticks that follow
  // must find the holder gone and leave the count at 3.
  productivity.reset();
  advance(3);
  EXPECT_EQ(state(), ProdTimerState::work(3));
  // The timer holder itself gone (a logout renews the holders).
  auto fresh = std::make_shared<ProductivityBloc>(api);
  // A new holder is needed because the earlier one is gone; the local variable keeps it alive, so
  // in the last step just the timer holder is missing.
  startWorkPhase(*timer, device, fresh);
  timer.reset();
  advance(3);
  EXPECT_EQ(device->isCollectingFatigueBefore, false);
}

TEST_F(ProdTimerTest, TextForms) {
  EXPECT_EQ(ProdTimerState::rest(5).toString(),
            "ProdTimerState(seconds: 5, isSecondStartOnDay: false, isSleep: true, isStarted: false)");
  EXPECT_EQ(ProdStartTimerEvent{0}.toString(), "ProdTimerEvent.startTimer(workDuration: 0)");
  EXPECT_EQ(ProdFinishTimerEvent{0}.toString(), "ProdTimerEvent.finishTimer(seconds: 0)");
  EXPECT_EQ(ProdStartTimerEvent{0}, ProdStartTimerEvent{0});
  EXPECT_NE(ProdFinishTimerEvent{0}, ProdFinishTimerEvent{1});
}

}  // namespace
}  // namespace lumaro::test
