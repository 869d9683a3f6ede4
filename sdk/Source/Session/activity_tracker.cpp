/*
 * Keeps a session's activity as a list of mark changes plus artifact times per channel, and turns
 * both into the text of "user_activity.json". Each transition lasts until the next one, so
 * intervals exist only between neighbours and a running mark must be closed by Finish before the
 * JSON is built. WriteUserActivity empties the caller's tracker for good, while the snapshot does
 * the same work on a copy so that marking can go on.
 */
#include "Source/Session/activity_tracker.h"

#include <iterator>

#include "Source/Utils/safe_file_read.h"

namespace kestrel::session {

namespace {

constexpr const char* kActivityFileName = "user_activity.json";

// Writes the text beside the file and renames it over the file: never through a link
// or into a FIFO that stands in its place, readable by the user alone.
bool WriteActivityText(const std::filesystem::path& sessionFolder, const std::string& text, spdlog::logger& logger) {
  if (utils::ReplaceFileNoFollow(sessionFolder / kActivityFileName, text)) return true;
  logger.error("File cannot be opened: {}", kActivityFileName);
  return false;
}

}  // namespace

std::string ActivityMarkerName(ActivityMarker marker) {
  switch (marker) {
    case ActivityMarker::Activity1:
    case ActivityMarker::Activity2:
    case ActivityMarker::Activity3:
    case ActivityMarker::Activity4:
    case ActivityMarker::Activity5: return std::to_string(static_cast<int>(marker));
    case ActivityMarker::CalibrationIapf: return "calibrationiapf";
    case ActivityMarker::CalibrationBaseline: return "calibrationbaseline";
    case ActivityMarker::Artifacts: return "artifacts";
    default: return {};
  }
}

ActivityTracker::ActivityTracker() { transitions_.emplace_back(utils::FromTicks(0), ActivityMarker::None); }

ActivityMarker ActivityTracker::GetCurrent() const {
  return transitions_.empty() ? ActivityMarker::None : transitions_.back().second;
}

ActivityMarker ActivityTracker::Mark(utils::TimePoint time, ActivityMarker marker) {
  // The empty check matters after Finish: GetCurrent then reports None, and a None mark would
  // otherwise be dropped instead of starting the list again.
  if (transitions_.empty() || marker != GetCurrent()) {
    transitions_.emplace_back(time, marker);
  }
  return marker;
}

void ActivityTracker::MarkArtifact(std::uint32_t channel, utils::TimePoint time) {
  const auto [first, last] = artifactMarks_.equal_range(channel);
  // Marks of one channel stay in insertion order, so the one before `last` is the newest. Only
  // that one is compared; a time equal to an older mark is still added.
  if (first != last && utils::ToMicroseconds(std::prev(last)->second) == utils::ToMicroseconds(time)) {
    return;
  }
  // The hint puts the new mark behind the channel's earlier ones, which the check above relies on.
  artifactMarks_.emplace_hint(last, channel, time);
}

ActivityTracker ActivityTracker::Finish(utils::TimePoint end) {
  if (GetCurrent() != ActivityMarker::None) {
    transitions_.emplace_back(end, ActivityMarker::None);
  }
  ActivityTracker finished;
  // Replaces the starting transition the constructor made, so the result holds just the moved
  // list.
  finished.transitions_ = std::exchange(transitions_, {});
  finished.artifactMarks_ = std::exchange(artifactMarks_, {});
  return finished;
}

nlohmann::json UserActivitiesToJson(const ActivityTracker& finished) {
  const auto& transitions = finished.Transitions();
  std::map<ActivityMarker, nlohmann::json> intervals;
  // The last transition only ends the interval before it. With (0, None), (5, Activity1), (9,
  // None) in microseconds, the single interval is 5 to 9 under "1".
  for (std::size_t i = 0; i + 1 < transitions.size(); ++i) {
    const auto [start, marker] = transitions[i];
    if (marker == ActivityMarker::None) {
      continue;
    }
    intervals[marker].push_back(
        {{"start_time", utils::ToMicroseconds(start)}, {"end_time", utils::ToMicroseconds(transitions[i + 1].first)}});
  }

  auto result = nlohmann::json::array();
  for (auto& [marker, times] : intervals) {
    result.push_back({{"activity", ActivityMarkerName(marker)}, {"times", std::move(times)}});
  }
  const auto& marks = finished.ArtifactMarks();
  for (auto it = marks.begin(); it != marks.end();) {
    const auto channel = it->first;
    auto times = nlohmann::json::array();
    // The multimap groups equal channels, so the inner loop uses up one channel and leaves `it` at
    // the next.
    for (; it != marks.end() && it->first == channel; ++it) {
      times.push_back(utils::ToMicroseconds(it->second));
    }
    result.push_back({{"activity", ActivityMarkerName(ActivityMarker::Artifacts)},
                      {"channelIndex", channel},
                      {"times", std::move(times)}});
  }
  return result;
}

std::vector<ActivityTransition> WriteUserActivity(const std::filesystem::path& sessionFolder, utils::TimePoint end,
                                                  ActivityTracker& tracker, spdlog::logger& logger) {
  auto finished = tracker.Finish(end);
  WriteActivityText(sessionFolder, UserActivitiesToJson(finished).dump(2), logger);
  return finished.Transitions();
}

bool WriteUserActivitySnapshot(const std::filesystem::path& sessionFolder, utils::TimePoint now,
                               const ActivityTracker& tracker, spdlog::logger& logger) {
  // Finish empties the tracker it is called on, so it runs on a copy.
  ActivityTracker copy = tracker;
  return WriteActivityText(sessionFolder, UserActivitiesToJson(copy.Finish(now)).dump(2), logger);
}

}  // namespace kestrel::session
