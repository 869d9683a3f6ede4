/*
 * Pins the exact text of the upload bodies, together with the time, time zone and score helpers.
 * Bodies are compared as whole strings, so a change in key order, spacing, number format or null
 * handling fails a test even if the JSON means the same. Inputs are built from one fixed second
 * plus ticks, which keeps results independent of the clock. Generated UUIDs are the one varying
 * part and are masked or read back before the comparison. The time zone test changes the TZ
 * variable of the whole process, so a scope guard restores it after each case.
 */
#include "Source/Processors/productivity_uploads.h"

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <regex>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kestrel::productivity {
namespace {

// 2026-07-01T12:00:05Z, in summer in the northern zones.
constexpr std::int64_t kSummerSecond = 1'782'907'205;

// A tick is 100 ns, so 50'000 ticks are 5 ms and 9'999'999 are one tick short of the next second.
utils::TimePoint At(std::int64_t seconds, std::int64_t ticks = 0) {
  return utils::FromTicks(seconds * utils::kTicksPerSecond + ticks);
}

// Sets TZ for the scope and puts the previous value back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    // The value is copied before setenv runs, because the pointer from getenv may no longer be
    // valid once the environment changes.
    if (const char* previous = std::getenv("TZ")) previous_ = previous;
    setenv("TZ", zone, 1);
    // The C library's zone data follows a changed TZ reliably only after tzset, hence the call
    // here and again after restoring.
    tzset();
  }
  ~ScopedTimeZone() {
    // An unset TZ differs from an empty one, so a variable that was absent is removed again rather
    // than set to an empty text.
    if (previous_) {
      setenv("TZ", previous_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  // A copy would restore TZ a second time, possibly in the middle of another scope.
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

TEST(ProductivityUploads, TimeTexts) {
  const struct {
    utils::TimePoint time;
    const char* full;
    const char* second;
  } cases[] = {
      {At(kSummerSecond, 50'000), "2026-07-01T12:00:05.005Z", "2026-07-01T12:00:05"},
      {At(kSummerSecond, 59'999), "2026-07-01T12:00:05.005Z", "2026-07-01T12:00:05"},  // truncated
      {At(kSummerSecond, 9'999'999), "2026-07-01T12:00:05.999Z", "2026-07-01T12:00:05"},
      {At(0), "1970-01-01T00:00:00.000Z", "1970-01-01T00:00:00"},
      {At(951'782'400), "2000-02-29T00:00:00.000Z", "2000-02-29T00:00:00"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFullTime(c.time), c.full);
    EXPECT_EQ(FormatSecondTime(c.time), c.second);
  }
}

TEST(ProductivityUploads, TimeZoneOffsetIsTheStandardOffset) {
  // POSIX zone texts count hours west of Greenwich, the reverse of the ISO sign: CET-1 gives
  // +01:00 and EST5 gives -05:00. Angle brackets allow names with digits and signs.
  const struct {
    const char* zone;
    const char* offset;
  } cases[] = {
      {"UTC0", "+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "+01:00"},  // summer time is not applied
      {"EST5EDT,M3.2.0,M11.1.0", "-05:00"},
      {"<+0530>-5:30", "+05:30"},
      {"NST3:30NDT,M3.2.0,M11.1.0", "-03:30"},
      {"<+03>-3", "+03:00"},
      {"Nowhere/Unknown", "+00:00"},  // an unknown zone
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(StandardTimeZoneOffset(), c.offset) << c.zone;
  }
  // A named zone needs the system's zone database, so this check runs just where that file is
  // installed.
  if (std::filesystem::exists("/usr/share/zoneinfo/Europe/Berlin")) {
    ScopedTimeZone zone("Europe/Berlin");
    EXPECT_EQ(StandardTimeZoneOffset(), "+01:00");
  }
}

TEST(ProductivityUploads, AddSessionBodies) {
  const auto start = At(kSummerSecond, 50'000);
  nfb::IndividualNFBData data;
  data.individualFrequency = 9.5F;
  data.individualPeakFrequency = 10.25F;
  // The outcome has three forms: None gives a null success flag, a fail reason gives false, and
  // data gives true plus both frequencies. Without data the frequency keys are left out.
  const struct {
    nfb::IndividualNFBOutcome outcome;
    const char* body;
  } cases[] = {
      {nfb::CalibrationFailReason::None,
       R"({"externalSessionId":"s-1","isCalibrationSuccessful":null,"startTime":"2026-07-01T12:00:05.005Z",)"
       R"("timezoneOffset":"+01:00"})"},
      {nfb::CalibrationFailReason::PeakIsABorder,
       R"({"externalSessionId":"s-1","isCalibrationSuccessful":false,"startTime":"2026-07-01T12:00:05.005Z",)"
       R"("timezoneOffset":"+01:00"})"},
      {data, R"({"externalSessionId":"s-1","iaf":9.5,"iapf":10.25,"isCalibrationSuccessful":true,)"
             R"("startTime":"2026-07-01T12:00:05.005Z","timezoneOffset":"+01:00"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AddSessionBody("s-1", start, "+01:00", c.outcome), c.body);
  }
}

TEST(ProductivityUploads, CalibrationStatusAndEndTimeBodies) {
  nfb::IndividualNFBData data;
  data.individualFrequency = 9.5F;
  data.individualPeakFrequency = 0.1F;  // widened to double
  EXPECT_EQ(CalibrationStatusBody("s-1", data),
            R"({"externalSessionId":"s-1","iaf":9.5,"iapf":0.10000000149011612,"isCalibrationSuccessful":true})");
  // Unlike the add-session body, a failed calibration here still carries both frequencies, as 0.0.
  EXPECT_EQ(CalibrationStatusBody("s-1", nfb::CalibrationFailReason::TooManyArtifacts),
            R"({"externalSessionId":"s-1","iaf":0.0,"iapf":0.0,"isCalibrationSuccessful":false})");
  EXPECT_EQ(EndTimeBody("s-1", At(kSummerSecond, 50'000)),
            R"({"endTime":"2026-07-01T12:00:05.005Z","externalSessionId":"s-1"})");
}

TEST(ProductivityUploads, ScoreIsTheMeanInPercentRoundedHalfAwayFromZero) {
  // 0.5 over 4 steps is 12.5 percent and becomes 13, where rounding half to even would give 12;
  // 0.496 over 4 is 12.4 and becomes 12.
  const struct {
    float scoreSum;
    std::uint32_t steps;
    std::int64_t percent;
  } cases[] = {{0.5F, 4, 13}, {0.125F, 1, 13}, {0.496F, 4, 12}, {1.0F, 2, 50}, {0.0F, 3, 0}, {5.0F, 5, 100}};
  for (const auto& c : cases) {
    MinuteRecord minute;
    minute.scoreSum = c.scoreSum;
    minute.stepCount = c.steps;
    EXPECT_EQ(ScorePercent(minute), c.percent) << c.scoreSum << " / " << c.steps;
  }
}

TEST(ProductivityUploads, ScoresBodyHasOneEntryPerMinuteInOrder) {
  // The sums are divided by 4, so 2.0 appears as beta 0.5. The last time gives microTime:
  // 123'456'789 ticks are 12.3456789 s, which carries into the seconds and drops the final tenth
  // of a microsecond.
  MinuteRecord first{0.5F, 2.0F, 1.0F, 0.25F, 0.75F, 1.5F, 4, 4, 4, At(kSummerSecond), At(kSummerSecond, 123'456'789)};
  MinuteRecord second = first;
  second.scoreSum = 4.0F;
  // Moves detectedAt on by a minute while microTime stays, showing that the two come from
  // different times.
  second.closedAt = At(kSummerSecond + 60);
  const auto text = ScoresBody("s-1", {first, second});
  const std::regex uuid("[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}");
  const auto body = nlohmann::json::parse(text);
  // Stops the test before entries that may not exist are indexed.
  ASSERT_EQ(body["scores"].size(), 2U);
  const auto& entry = body["scores"][0];
  EXPECT_TRUE(std::regex_match(entry["externalUuid"].get<std::string>(), uuid));
  EXPECT_NE(entry["externalUuid"], body["scores"][1]["externalUuid"]);
  // The text apart from the new UUIDs: keys sorted, no spaces.
  const std::string withoutUuids = std::regex_replace(text, uuid, "U");
  EXPECT_EQ(
      withoutUuids,
      R"({"externalSessionId":"s-1","scores":[)"
      R"({"accumulatedFatigue":0.0625,"alpha1":0.1875,"alpha2":0.375,"beta":0.5,"detectedAt":"2026-07-01T12:00:05",)"
      R"("externalUuid":"U","microTime":1782907217345678,"score":13,"theta":0.25},)"
      R"({"accumulatedFatigue":0.0625,"alpha1":0.1875,"alpha2":0.375,"beta":0.5,"detectedAt":"2026-07-01T12:01:05",)"
      R"("externalUuid":"U","microTime":1782907217345678,"score":100,"theta":0.25}]})");
}

TEST(ProductivityUploads, StatesBodyNamesTheNonZeroStates) {
  IndexesState state;
  state.time = At(kSummerSecond, 10);
  // With neither a user state nor a stress state set there is nothing to report, so no body is
  // returned.
  EXPECT_FALSE(StatesBody("s-1", state, At(kSummerSecond + 1)));
  const struct {
    UserState state;
    StressState stress;
    const char* states;
  } cases[] = {
      {UserState::Involvement, StressState::None, R"({"Involvement":1})"},
      {UserState::Relaxation, StressState::None, R"({"Relaxation":1})"},
      {UserState::SlightFatigue, StressState::Anxiety, R"({"Anxiety":1,"SlightFatigue":1})"},
      {UserState::SevereFatigue, StressState::None, R"({"SevereFatigue":1})"},
      {UserState::ChronicFatigue, StressState::Stress, R"({"ChronicFatigue":1,"Stress":1})"},
      {UserState::None, StressState::Stress, R"({"Stress":1})"},
  };
  for (const auto& c : cases) {
    state.state = c.state;
    state.stressState = c.stress;
    // detectedAt comes from this argument, cut to whole seconds (12:00:06), while microTime comes
    // from the state's own time, where 10 ticks add 1 microsecond.
    const auto body = StatesBody("s-1", state, At(kSummerSecond + 1, 9'999'999));
    ASSERT_TRUE(body);
    const auto uuid = nlohmann::json::parse(*body)["externalUuid"].get<std::string>();
    EXPECT_EQ(uuid.size(), 36U);
    // The UUID read from the body is spliced into the expected text, so everything around it is
    // still compared exactly.
    EXPECT_EQ(*body, std::string(R"({"detectedAt":"2026-07-01T12:00:06","externalSessionId":"s-1","externalUuid":")") +
                         uuid + R"(","microTime":1782907205000001,"states":)" + c.states + "}");
  }
}

}  // namespace
}  // namespace kestrel::productivity
