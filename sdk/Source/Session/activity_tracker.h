#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <spdlog/logger.h>
#include <nlohmann/json.hpp>

#include "Include/Utils/time.h"

namespace kestrel::session {

// What the user is doing during a session: 0 nothing, 1 to 5 the client's
// activities, 6 individual alpha calibration, 7 baseline calibration.
enum class ActivityMarker : std::uint8_t {
  None = 0,
  Activity1 = 1,
  Activity2 = 2,
  Activity3 = 3,
  Activity4 = 4,
  Activity5 = 5,
  CalibrationIapf = 6,
  CalibrationBaseline = 7,
  Artifacts = 8,  // only names the artifact-mark elements of the activity file
};

// The name of a mark in "user_activity.json"; empty for 0 and unknown values.
std::string ActivityMarkerName(ActivityMarker marker);

using ActivityTransition = std::pair<utils::TimePoint, ActivityMarker>;

// A session's mark changes and per-channel artifact marks. Used on the
// session's queue only.
class ActivityTracker {
 public:
  // Starts with the single transition (time 0, mark 0).
  ActivityTracker();

  // Appends the change unless the mark is the current one; returns the mark.
  ActivityMarker Mark(utils::TimePoint time, ActivityMarker marker);
  // The mark of the last transition (0 for a finished, empty tracker).
  ActivityMarker GetCurrent() const;
  // Records an artifact of a channel; a second mark of the channel within the
  // same microsecond as its latest one is dropped.
  void MarkArtifact(std::uint32_t channel, utils::TimePoint time);
  // Closes the running interval at `end` and moves everything into the tracker
  // returned, leaving this one empty.
  ActivityTracker Finish(utils::TimePoint end);

  const std::vector<ActivityTransition>& Transitions() const { return transitions_; }
  const std::multimap<std::uint32_t, utils::TimePoint>& ArtifactMarks() const { return artifactMarks_; }

 private:
  std::vector<ActivityTransition> transitions_;
  std::multimap<std::uint32_t, utils::TimePoint> artifactMarks_;
};

// The array of "user_activity.json" built from a finished tracker: one element
// per mark that occurred (ascending), then one per channel with artifact marks.
nlohmann::json UserActivitiesToJson(const ActivityTracker& finished);

// Finishes the tracker at `end`, writes "user_activity.json" into the session
// folder (2-space indentation) and returns every transition, from (0, 0) to the
// closing (end, 0). A file that cannot be opened is logged as "File cannot be
// opened: user_activity.json"; the transitions are still returned.
std::vector<ActivityTransition> WriteUserActivity(const std::filesystem::path& sessionFolder, utils::TimePoint end,
                                                  ActivityTracker& tracker, spdlog::logger& logger);

// Writes "user_activity.json" as the session stands at `now` (a mark still
// running is closed at `now`), leaving the tracker as it is: what a session
// that is killed keeps of its activities. Written beside the file and renamed
// over it, so a reader finds the earlier text or the new one, whole. False
// (logged) when it could not be written.
bool WriteUserActivitySnapshot(const std::filesystem::path& sessionFolder, utils::TimePoint now,
                               const ActivityTracker& tracker, spdlog::logger& logger);

}  // namespace kestrel::session
