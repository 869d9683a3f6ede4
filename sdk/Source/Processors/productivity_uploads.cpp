/*
 * Turns session records into the JSON bodies of the platform requests, each tied to its session by
 * externalSessionId. A minute's sums become means, while states and calibration outcomes become
 * keys and flags. Times are floored to whole units and written as UTC text. Nothing is kept
 * between calls, but the score and state bodies draw new UUIDs, so building one twice gives two
 * different texts.
 */
#include "Source/Processors/productivity_uploads.h"

#include <cmath>
#include <cstdlib>
#include <ctime>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "Include/Utils/uuid.h"

namespace kestrel::productivity {
namespace {

using Json = nlohmann::json;

constexpr std::int64_t kTicksPerMillisecond = utils::kTicksPerSecond / 1000;

// Rounds towards minus infinity, where C++ division rounds towards zero: -1 over 1000 gives q = 0
// with remainder -1, and as the signs differ the result is -1. `b` must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The UTC calendar fields of a whole second since 1970.
std::tm UtcFields(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm fields{};
  gmtime_r(&t, &fields);
  return fields;
}

std::string FormatSeconds(std::int64_t seconds) {
  const auto f = UtcFields(seconds);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", f.tm_year + 1900, f.tm_mon + 1, f.tm_mday, f.tm_hour,
                     f.tm_min, f.tm_sec);
}

// The names serve as JSON keys in StatesBody; nullptr makes it leave the key out.
const char* StateName(UserState state) {
  switch (state) {
    case UserState::Involvement: return "Involvement";
    case UserState::Relaxation: return "Relaxation";
    case UserState::SlightFatigue: return "SlightFatigue";
    case UserState::SevereFatigue: return "SevereFatigue";
    case UserState::ChronicFatigue: return "ChronicFatigue";
    case UserState::None: break;
  }
  return nullptr;
}

const char* StressName(StressState state) {
  switch (state) {
    case StressState::Anxiety: return "Anxiety";
    case StressState::Stress: return "Stress";
    case StressState::None: break;
  }
  return nullptr;
}

}  // namespace

std::string FormatFullTime(utils::TimePoint time) {
  // Flooring keeps times before 1970 right: ms = -1 gives second -1 and milliseconds -1 + 1000 =
  // 999, so the text ends in 59.999Z.
  const std::int64_t ms = FloorDiv(utils::ToTicks(time), kTicksPerMillisecond);
  return fmt::format("{}.{:03}Z", FormatSeconds(FloorDiv(ms, 1000)), ms - FloorDiv(ms, 1000) * 1000);
}

std::string FormatSecondTime(utils::TimePoint time) {
  return FormatSeconds(FloorDiv(utils::ToTicks(time), utils::kTicksPerSecond));
}

std::string StandardTimeZoneOffset() {
  // tzset fills `timezone` with the standard time's seconds west of UTC; an
  // unknown zone leaves UTC.
  tzset();
  const long east = -timezone;
  // The sign is printed apart, so the division works on the absolute value: east = -12600 gives
  // 210 minutes and "-03:30".
  const long minutes = std::labs(east) / 60;
  return fmt::format("{}{:02}:{:02}", east < 0 ? '-' : '+', minutes / 60, minutes % 60);
}

std::int64_t ScorePercent(const MinuteRecord& minute) {
  // The mean score as a rounded percentage: a sum of 1.5 over 2 steps gives 75. The step count
  // must not be 0.
  return std::llround(minute.scoreSum * 100.0F / static_cast<float>(minute.stepCount));
}

std::string AddSessionBody(const std::string& sessionUuid, utils::TimePoint startTime,
                           const std::string& timezoneOffset, const nfb::IndividualNFBOutcome& outcome) {
  Json body = {
      {"externalSessionId", sessionUuid}, {"startTime", FormatFullTime(startTime)}, {"timezoneOffset", timezoneOffset}};
  if (const auto* data = std::get_if<nfb::IndividualNFBData>(&outcome)) {
    body["isCalibrationSuccessful"] = true;
    body["iaf"] = data->individualFrequency;
    body["iapf"] = data->individualPeakFrequency;
  } else {
    const auto reason = std::get<nfb::CalibrationFailReason>(outcome);
    // None is what the handler holds before an outcome arrives; it is written as null to differ
    // from a failed calibration, which is false.
    body["isCalibrationSuccessful"] = reason == nfb::CalibrationFailReason::None ? Json(nullptr) : Json(false);
  }
  return body.dump();
}

// Without data the flag is false, even for the reason None, and both frequencies are 0, whereas
// AddSessionBody leaves the frequencies out.
std::string CalibrationStatusBody(const std::string& sessionUuid, const nfb::IndividualNFBOutcome& outcome) {
  const auto* data = std::get_if<nfb::IndividualNFBData>(&outcome);
  return Json{{"externalSessionId", sessionUuid},
              {"isCalibrationSuccessful", data != nullptr},
              {"iaf", data != nullptr ? data->individualFrequency : 0.0F},
              {"iapf", data != nullptr ? data->individualPeakFrequency : 0.0F}}
      .dump();
}

std::string ScoresBody(const std::string& sessionUuid, const std::vector<MinuteRecord>& minutes) {
  auto scores = Json::array();
  for (const auto& minute : minutes) {
    const auto steps = static_cast<float>(minute.stepCount);
    const auto bandRange = static_cast<float>(minute.bandRangeCount);
    const auto bands = static_cast<float>(minute.bandCount);
    // Each mean uses the count kept for its own sums. detectedAt is when the minute was closed,
    // microTime the time of its closing step.
    scores.push_back({{"score", ScorePercent(minute)},
                      {"accumulatedFatigue", minute.fatigueSum / steps},
                      {"alpha1", minute.lowerPowerSum / bandRange},
                      {"alpha2", minute.upperPowerSum / bandRange},
                      {"beta", minute.betaSum / bands},
                      {"theta", minute.thetaSum / bands},
                      {"detectedAt", FormatSecondTime(minute.closedAt)},
                      {"microTime", utils::ToMicroseconds(minute.lastStepTime)},
                      {"externalUuid", utils::GenerateUuidString()}});
  }
  return Json{{"externalSessionId", sessionUuid}, {"scores", std::move(scores)}}.dump();
}

std::optional<std::string> StatesBody(const std::string& sessionUuid, const IndexesState& state, utils::TimePoint now) {
  auto states = Json::object();
  if (const char* name = StateName(state.state)) {
    states[name] = 1U;
  }
  if (const char* name = StressName(state.stressState)) {
    states[name] = 1U;
  }
  // With neither state named there is nothing to report, and UploadStates then posts nothing.
  if (states.empty()) {
    return std::nullopt;
  }
  // detectedAt is the `now` of the caller, microTime the state's own time.
  return Json{{"externalSessionId", sessionUuid},
              {"states", std::move(states)},
              {"detectedAt", FormatSecondTime(now)},
              {"microTime", utils::ToMicroseconds(state.time)},
              {"externalUuid", utils::GenerateUuidString()}}
      .dump();
}

std::string EndTimeBody(const std::string& sessionUuid, utils::TimePoint now) {
  return Json{{"externalSessionId", sessionUuid}, {"endTime", FormatFullTime(now)}}.dump();
}

}  // namespace kestrel::productivity
