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

std::vector<TimelineBar> buildBars(const std::vector<PresetModel>& presets,
                                   const std::map<std::int64_t, _StatsDouble>& minutes) {
  std::vector<TimelineBar> bars;
  std::vector<std::optional<TimelineBar>> lanes(presets.size());
  auto closeAll = [&] {
    for (auto& lane : lanes) {
      if (lane && lane->start.msecsTo(lane->end) >= 1000) bars.push_back(*lane);
      lane.reset();
    }
  };
  QString previousSession;
  for (const auto& [microTime, minute] : minutes) {
    QDateTime t = QDateTime::fromMSecsSinceEpoch(microTime / 1000);
    t.setTime(QTime(t.time().hour(), t.time().minute()));
    if (!previousSession.isEmpty() && previousSession != minute.sessionId) closeAll();
    previousSession = minute.sessionId;
    for (std::size_t i = 0; i < presets.size(); ++i) {
      const bool inRange = _isValuesInRange(presets[i], minute);
      auto& lane = lanes[i];
      if (inRange && !lane) {
        lane = TimelineBar{t, t.addMSecs(1), static_cast<int>(i), presets[i].selectedColor};
      } else if (!inRange && lane) {
        lane->end = t;
        bars.push_back(*lane);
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
