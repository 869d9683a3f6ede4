#include "app/screens/timeline/timeline_bars.h"

#include <cmath>
#include <optional>

namespace timeline {

double valueOf(const _StatsDouble& m, TypeTracking type) {
  switch (type) {
    case TypeTracking::cognitive: return m.score;
    case TypeTracking::relaxation: return m.relaxation;
    case TypeTracking::calmness: return m.chill;
    case TypeTracking::focus: return m.focus;
    case TypeTracking::stress: return m.stress;
    case TypeTracking::anger: return m.anger;
    case TypeTracking::selfControl: return m.selfControl;
    case TypeTracking::concentration: return m.concentration;
    case TypeTracking::fatigue: return m.fatigue;
    case TypeTracking::reverseFatigue: return m.reverseFatigue;
    case TypeTracking::alfaGravity: return m.gravity;
    case TypeTracking::pulse: return m.heartRate;
  }
  return std::nan("");
}

bool _isValueInRange(const TrackingModel& tracking, const _StatsDouble& minute) {
  const double value = valueOf(minute, tracking.typeTracking);
  return value >= tracking.selectedStartValue && value <= tracking.selectedEndValue;
}

bool _isValuesInRange(const PresetModel& preset, const _StatsDouble& minute) {
  // A preset with fewer than three trackings tests those it has.
  for (std::size_t i = 0; i < preset.trackings.size() && i < 3; ++i)
    if (!_isValueInRange(preset.trackings[i], minute)) return false;
  return true;
}

namespace {

// An open bar while the minutes are walked, in milliseconds since the epoch (local
// date-times are made only for the bars that are kept: converting every minute to local
// time costs more than the whole walk).
struct OpenBar {
  std::int64_t start = 0;
  std::int64_t end = 0;
};

// The tick's minute. Every zone in use today is offset by whole minutes, so truncating
// the instant truncates its local time alike.
std::int64_t minuteOf(std::int64_t microTime) {
  const std::int64_t ms = microTime / 1000 - (microTime % 1000 < 0 ? 1 : 0);
  const std::int64_t remainder = ms % 60000;
  return ms - (remainder < 0 ? remainder + 60000 : remainder);
}

}  // namespace

std::vector<TimelineBar> buildBars(const std::vector<PresetModel>& presets,
                                   const std::map<std::int64_t, _StatsDouble>& minutes) {
  std::vector<TimelineBar> bars;
  std::vector<std::optional<OpenBar>> lanes(presets.size());
  const auto append = [&](const OpenBar& bar, std::size_t lane) {
    bars.push_back({QDateTime::fromMSecsSinceEpoch(bar.start, Qt::UTC),
                    QDateTime::fromMSecsSinceEpoch(bar.end, Qt::UTC), static_cast<int>(lane),
                    presets[lane].selectedColor});
  };
  auto closeAll = [&] {
    for (std::size_t i = 0; i < lanes.size(); ++i) {
      if (lanes[i] && lanes[i]->end - lanes[i]->start >= 1000) append(*lanes[i], i);
      lanes[i].reset();
    }
  };
  const QString* previousSession = nullptr;
  for (const auto& [microTime, minute] : minutes) {
    const std::int64_t t = minuteOf(microTime);
    if (previousSession && !previousSession->isEmpty() && *previousSession != minute.sessionId) closeAll();
    previousSession = &minute.sessionId;
    for (std::size_t i = 0; i < presets.size(); ++i) {
      const bool inRange = _isValuesInRange(presets[i], minute);
      auto& lane = lanes[i];
      if (inRange && !lane) {
        lane = OpenBar{t, t + 1};
      } else if (!inRange && lane) {
        lane->end = t;
        append(*lane, i);
        lane.reset();
      } else if (inRange && lane) {
        lane->end = t;
      }
    }
  }
  closeAll();
  return bars;
}

}  // namespace timeline
