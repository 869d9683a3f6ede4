#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Include/Core/individual_nfb.h"
#include "Include/Utils/time.h"
#include "Source/Processors/productivity_data_handler.h"

// The productivity processor's records for the data collector. Every body is a
// compact JSON object with its keys in ascending byte order and its floats
// widened to double; records name their session by "externalSessionId".
namespace kestrel::productivity {

// One minute of productivity scores, aggregated over its clean steps. The
// three counts grow together.
struct MinuteRecord {
  float scoreSum = 0.0F;
  float betaSum = 0.0F;
  float thetaSum = 0.0F;
  float fatigueSum = 0.0F;  // of the accumulated fatigue
  float lowerPowerSum = 0.0F;
  float upperPowerSum = 0.0F;
  std::uint32_t bandRangeCount = 0;
  std::uint32_t bandCount = 0;
  std::uint32_t stepCount = 0;
  utils::TimePoint closedAt{};
  utils::TimePoint lastStepTime{};  // of the value of the step that closed the minute
};

// "2026-07-01T12:00:05.005Z": UTC with the milliseconds of the second.
std::string FormatFullTime(utils::TimePoint time);
// "2026-07-01T12:00:05": UTC to the second.
std::string FormatSecondTime(utils::TimePoint time);
// The local zone's standard-time offset from UTC, "+03:00" or "-03:30", from the
// C library's zone data (TZ or the system's zone); daylight saving time is not
// applied. "+00:00" when the zone is unknown.
std::string StandardTimeZoneOffset();

// The mean score of a minute in percent, rounded half away from zero.
std::int64_t ScorePercent(const MinuteRecord& minute);

// "Add session": "iaf" and "iapf" only with individual NFB data;
// "isCalibrationSuccessful" null before any calibration result.
std::string AddSessionBody(const std::string& sessionUuid, utils::TimePoint startTime,
                           const std::string& timezoneOffset, const nfb::IndividualNFBOutcome& outcome);
// "Update calibration status": the two frequencies, 0 and 0 on failure.
std::string CalibrationStatusBody(const std::string& sessionUuid, const nfb::IndividualNFBOutcome& outcome);
// "Upload productivity scores": one entry per minute, in order, each with a new "externalUuid".
std::string ScoresBody(const std::string& sessionUuid, const std::vector<MinuteRecord>& minutes);
// "Upload states": nothing when neither state is set (state 0 and stress state 0).
std::optional<std::string> StatesBody(const std::string& sessionUuid, const IndexesState& state, utils::TimePoint now);
// "Update session end time".
std::string EndTimeBody(const std::string& sessionUuid, utils::TimePoint now);

}  // namespace kestrel::productivity
