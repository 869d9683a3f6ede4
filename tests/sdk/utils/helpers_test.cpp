/*
 * Checks small helpers: exceptions that carry their place and stack trace, random identifiers,
 * tick conversions and timers. Log output is caught in a string stream with a pattern of level and
 * message alone, so the first line can be compared as a whole. Time is steered by two separate
 * manual clocks, ManualClock for Now and ManualQueueClock for the timers, so no test has to sleep.
 */
#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "Include/Core/queue_clock.h"
#include "Include/Utils/exception.h"
#include "Include/Utils/time.h"
#include "Include/Utils/timer.h"
#include "Include/Utils/uuid.h"

namespace kestrel {
namespace {

// The test looks for this function's name in Where(), so the two have to change together.
[[noreturn]] void ThrowFromHere() { throw Exception("device gone"); }

TEST(Exception, CarriesMessagePlaceAndTrace) {
  try {
    ThrowFromHere();
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "device gone");
    EXPECT_NE(e.Where().find("helpers_test.cpp:"), std::string::npos);
    EXPECT_NE(e.Where().find("ThrowFromHere"), std::string::npos);
    EXPECT_FALSE(e.Trace().empty());
  }
}

TEST(Exception, LogsErrorThenTraceLines) {
  std::ostringstream out;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(out);
  spdlog::logger logger("test", sink);
  // Without this, spdlog's default level of info would drop the trace lines before they reach the
  // sink.
  logger.set_level(spdlog::level::trace);
  logger.set_pattern("%l|%v");
  LogException(logger, Exception("bad block"));
  const auto text = out.str();
  // rfind from position 0 can match only at the start, so this checks that the error line comes
  // first.
  EXPECT_EQ(text.rfind("error|Error: bad block\n", 0), 0u) << text;
  EXPECT_NE(text.find("trace|"), std::string::npos);
  EXPECT_NE(text.find(", trace: "), std::string::npos);
}

TEST(Exception, CurrentExceptionIsLoggedByItsKind) {
  // The braces take the exception's message. The text for unknown kinds has none, because a thrown
  // int brings no message.
  const ExceptionLogTexts texts{.kestrel = "K {}", .standard = "S {}", .unknown = "U"};
  const struct {
    std::function<void()> fail;
    std::string firstLine;
    bool traced;
  } cases[] = {
      {[] { throw Exception("bad block"); }, "error|K bad block\n", true},
      {[] { throw std::runtime_error("no file"); }, "error|S no file\n", false},
      {[] { throw 7; }, "error|U\n", false},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    spdlog::logger logger("test", std::make_shared<spdlog::sinks::ostream_sink_mt>(out));
    logger.set_level(spdlog::level::trace);
    logger.set_pattern("%l|%v");
    try {
      c.fail();
    } catch (...) {
      // Has to be called inside the handler, since the current exception exists only while it is
      // being handled. Only the library's own type brings a trace, hence the traced flag in the
      // table.
      LogCurrentException(logger, texts);
    }
    const auto text = out.str();
    EXPECT_EQ(text.rfind(c.firstLine, 0), 0u) << text;
    EXPECT_EQ(text.find(", trace: ") != std::string::npos, c.traced) << text;
  }
}

TEST(Uuid, IsRandomVersion4InLowerCase) {
  // The third group starts with 4, the version. The fourth starts with 8, 9, a or b, the four
  // digits whose top two bits are the variant 10.
  const std::regex shape("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    const auto id = utils::GenerateUuidString();
    ASSERT_EQ(id.size(), 36u);
    ASSERT_TRUE(std::regex_match(id, shape)) << id;
    seen.insert(id);
  }
  // The set drops duplicates, so a size of 1000 means no identifier came twice.
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Time, TicksAndMicrosecondsConvert) {
  const auto t = utils::FromTicks(123'456'789);
  EXPECT_EQ(utils::ToTicks(t), 123'456'789);
  // Ten ticks make a microsecond, and the remainder is cut: 12,345,678.9 becomes 12,345,678.
  EXPECT_EQ(utils::ToMicroseconds(t), 12'345'678);
  EXPECT_EQ(utils::ToTicks(utils::FromMicroseconds(5)), 50);
  // 0.3 has no exact binary form, yet the result must be the whole 3,000,000 and not one tick
  // less.
  EXPECT_EQ(utils::SecondsToTicks(0.3).count(), 3'000'000);
}

TEST(Time, ManualClockIsInstalledAndRemoved) {
  const auto real = utils::Now();
  {
    utils::ManualClock clock(utils::FromTicks(1000));
    utils::ScopedClock scoped(clock);
    EXPECT_EQ(utils::ToTicks(utils::Now()), 1000);
    clock.Advance(utils::Ticks{500});
    EXPECT_EQ(utils::ToTicks(utils::Now()), 1500);
  }
  // A manual clock left installed would still read 1500 ticks, far below the real time taken at
  // the start.
  EXPECT_GE(utils::Now(), real);
}

TEST(Timer, FollowsItsRunningFlag) {
  event::ManualQueueClock clock;
  event::ScopedQueueClock scoped(clock);
  utils::Timer timer;
  EXPECT_EQ(timer.Stop(), -1.0);
  timer.SetDuration(100.0);  // not running: starts it
  EXPECT_TRUE(timer.IsRunning());
  EXPECT_FALSE(timer.Expired());
  timer.SetDuration(0.0);  // running: only stored
  EXPECT_EQ(timer.Duration(), 0.0);
  EXPECT_FALSE(timer.Expired());  // strictly more than the duration
  clock.Advance(std::chrono::milliseconds(2));
  EXPECT_TRUE(timer.Expired());
  const double elapsed = timer.Stop();
  // Stop answers in seconds. The 2 ms count from the SetDuration call that started the timer; the
  // second call did not move the start.
  EXPECT_DOUBLE_EQ(elapsed, 0.002);
  EXPECT_FALSE(timer.IsRunning());
  EXPECT_EQ(timer.Stop(), -1.0);
}

TEST(Timer, ScopedTimerWritesElapsedAtTheEndOfItsScope) {
  event::ManualQueueClock clock;
  event::ScopedQueueClock scoped(clock);
  double elapsed = -1.0;
  {
    // The variable lives outside the block because the timer writes to it when it is destroyed,
    // and not before.
    utils::ScopedTimer timer(elapsed);
    clock.Advance(std::chrono::seconds(300));
    EXPECT_EQ(elapsed, -1.0);
  }
  EXPECT_DOUBLE_EQ(elapsed, 300.0);
}

TEST(Timer, RestartKeepsTheDurationAndMeasuresFromNow) {
  event::ManualQueueClock clock;
  event::ScopedQueueClock scoped(clock);
  utils::Timer timer;
  timer.Start(60.0);
  clock.Advance(std::chrono::seconds(61));
  EXPECT_TRUE(timer.Expired());
  // Moves the start to now and keeps the 60 seconds. Exactly 60 seconds later the timer has not
  // expired; one millisecond more and it has.
  timer.Restart();
  EXPECT_EQ(timer.Duration(), 60.0);
  clock.Advance(std::chrono::seconds(60));
  EXPECT_FALSE(timer.Expired());
  clock.Advance(std::chrono::milliseconds(1));
  EXPECT_TRUE(timer.Expired());
}

}  // namespace
}  // namespace kestrel
