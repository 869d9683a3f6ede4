#pragma once

// The bars of the timeline chart: one lane per tracking preset, a bar over every run of
// minutes in which all of the preset's first three trackings lie in their chosen ranges.
// Runs never cross a change of session.

#include <QColor>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <vector>

#include "app/models/tracking/tracking_models.h"

namespace timeline {

// The numbers of one stored minute (the scores and the emotion values of one tick).
struct _StatsDouble {
  double score = 0, focus = 0, chill = 0, stress = 0, selfControl = 0, anger = 0, relaxation = 0, concentration = 0,
         fatigue = 0, reverseFatigue = 0, gravity = 0, heartRate = 0;
  QString sessionId = {};
};

// The minute's value of a tracked type.
double valueOf(const _StatsDouble& minute, TypeTracking type);
// Both ends included; NaN is never in range.
bool _isValueInRange(const TrackingModel& tracking, const _StatsDouble& minute);
// The first three trackings, in order, all in range.
bool _isValuesInRange(const PresetModel& preset, const _StatsDouble& minute);

// A bar's ends are instants (held in UTC); compare or convert them as such.
struct TimelineBar {
  QDateTime start;
  QDateTime end;
  int lane = 0;
  QColor color;
};

// The bars over the minutes keyed by their tick in microseconds since the epoch, in the
// order they close (not sorted by time).
std::vector<TimelineBar> buildBars(const std::vector<PresetModel>& presets,
                                   const std::map<std::int64_t, _StatsDouble>& minutes);

}  // namespace timeline
